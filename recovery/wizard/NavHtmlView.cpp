#include "NavHtmlView.h"

#include "BackupCatalogue.h"
#include "FolderPicker.h"
#include "PageText.h"
#include "QMRecoveryApp.h"

#include <QDateTime>

namespace qmrecovery {

CNavHtmlView::CNavHtmlView(CQMRecoveryApp& app, QWidget* parent) : CNoxHtmlView(parent), m_app(app)
{
    m_folderPicker = [this](const QString& start) {
        CFolderPicker picker(&m_app.m_language);
        picker.m_pOwner = window();
        return picker.Browse(start);
    };
    SetExternal(new CNavExternal(this));
}

void CNavHtmlView::OnInitialUpdate()
{
    m_nContextMenuMode = 0;
    NavigateResource();
}

void CNavHtmlView::OnDocumentComplete()
{
    CNoxHtmlView::OnDocumentComplete();
    ShowExplainPage();
}

void CNavHtmlView::ShowBody(const QString& html)
{
    SetInnerHtml(QStringLiteral("NAV_BODY"), html);
}

void CNavHtmlView::ShowExplainPage()
{
    ShowBody(NavPages::ExplainPage(m_app.m_language));
}

void CNavHtmlView::ShowFolderPage()
{
    ShowBody(NavPages::FolderPage(m_app.m_language, m_app.m_strBackupFolder, m_app.m_strSaveFolder));
}

void CNavHtmlView::ShowDatabasePage()
{
    ShowBody(NavPages::DatabasePage(m_app.m_language, ListDatabases(m_app.m_strBackupFolder),
                                    m_app.m_strDatabase));
    if (!m_app.m_strDatabase.isEmpty())
        ShowTimePoints();
}

void CNavHtmlView::ShowTimePoints()
{
    const QStringList timePoints = ListTimePoints(m_app.m_strBackupFolder, m_app.m_strDatabase);
    SetInnerHtml(QStringLiteral("center_right"), NavPages::TimePointColumn(timePoints, m_app.m_strTimePoint));
    if (timePoints.isEmpty())
        m_app.m_strTimePoint = kNoTimePoint;
}

void CNavHtmlView::ShowTablesPage()
{
    const QStringList tables = ListTables(m_app.m_strBackupFolder, m_app.m_strDatabase, m_app.m_strTimePoint);
    ShowBody(NavPages::TablesPage(m_app.m_language, tables));
    CallScript(QStringLiteral("SetSelectedTables"), {m_app.m_strTables});
}

void CNavHtmlView::ShowConfirmPage()
{
    const VerifyQuestion question =
        NavPages::DrawQuestion(static_cast<unsigned int>(QDateTime::currentSecsSinceEpoch()));
    m_nVerifyAnswer = question.answer;
    ShowBody(NavPages::ConfirmPage(m_app.m_language, m_app.m_strDatabase, m_app.m_strTimePoint,
                                   m_app.m_strTables, question));
}

void CNavHtmlView::ShowProgressPage()
{
    ShowBody(NavPages::ProgressPage(m_app.m_language));
}

QString CNavHtmlView::TimePointLabel(const QString& entry)
{
    return qmrecovery::TimePointLabel(entry);
}

QString CNavHtmlView::TableLabel(const QString& item)
{
    return qmrecovery::TableLabel(item);
}

QStringList CNavHtmlView::SplitTableList(const QString& list)
{
    return NavPages::SplitTableList(list);
}

void CNavHtmlView::SelectFolder(const QString& ignored)
{
    Q_UNUSED(ignored);
    const QString folder = m_folderPicker(m_app.m_strBackupFolder);
    if (folder.isEmpty())
        return;
    SetElementValue(QStringLiteral("textPath"), folder);
    SetFolderPath(folder);
}

void CNavHtmlView::SetFolderPath(const QString& typed)
{
    const QString folder = typed.isEmpty() ? QString() : CQMUtility::WithTrailingSeparator(typed);
    if (folder != m_app.m_strBackupFolder) {
        m_app.m_strBackupFolder = folder;
        m_app.m_strDatabase.clear();
        m_app.m_strTimePoint.clear();
        m_app.m_strTables.clear();
    }
    emit NavUpdate();
}

void CNavHtmlView::SelectDatabase(const QString& database)
{
    if (database != m_app.m_strDatabase) {
        m_app.m_strDatabase = database;
        m_app.m_strTimePoint.clear();
        m_app.m_strTables.clear();
    }
    emit NavUpdate();
    ShowTimePoints();
}

void CNavHtmlView::SelectTimer(const QString& timePoint)
{
    if (timePoint != m_app.m_strTimePoint) {
        m_app.m_strTimePoint = timePoint;
        m_app.m_strTables.clear();
    }
    emit NavUpdate();
}

void CNavHtmlView::SelectTable(const QString& tables)
{
    if (tables != m_app.m_strTables)
        m_app.m_strTables = tables;
    emit NavUpdate();
}

void CNavHtmlView::SetVerifyValue(const QString& typed)
{
    m_app.m_bVerified = LeadingInteger(typed) == m_nVerifyAnswer ? 1 : 0;
    // Wrong once the typed digits can no longer become the answer; a first digit of a
    // two-digit answer is not yet wrong.
    const QString digits = typed.trimmed();
    const bool wrong =
        !digits.isEmpty() && !m_app.m_bVerified && !QString::number(m_nVerifyAnswer).startsWith(digits);
    CallScript(QStringLiteral("ShowHint"),
               {QStringLiteral("verifyHint"), wrong ? QStringLiteral("true") : QStringLiteral("false")});
    emit NavUpdate();
}

void CNavHtmlView::OnPrev(const QString& ignored)
{
    Q_UNUSED(ignored);
    emit PrevCommand();
}

void CNavHtmlView::OnNext(const QString& ignored)
{
    Q_UNUSED(ignored);
    emit NextCommand();
}

} // namespace qmrecovery
