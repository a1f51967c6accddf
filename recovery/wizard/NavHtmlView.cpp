#include "NavHtmlView.h"

#include "BackupCatalogue.h"
#include "FolderPicker.h"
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
    ShowBody(NavPages::FolderPage(m_app.m_language, m_app.Selection().Folder(), m_app.m_strSaveFolder));
}

void CNavHtmlView::ShowDatabasePage()
{
    const WizardSelection& selection = m_app.Selection();
    ShowBody(
        NavPages::DatabasePage(m_app.m_language, ListDatabases(selection.Folder()), selection.Database()));
    if (!selection.Database().isEmpty())
        ShowTimePoints();
}

void CNavHtmlView::ShowTimePoints()
{
    WizardSelection& selection = m_app.Selection();
    const QStringList timePoints = ListTimePoints(selection.Folder(), selection.Database());
    SetInnerHtml(QStringLiteral("center_right"),
                 NavPages::TimePointColumn(timePoints, selection.TimePoint()));
    if (timePoints.isEmpty())
        selection.SetTimePoint(kNoTimePoint);
}

void CNavHtmlView::ShowTablesPage()
{
    const WizardSelection& selection = m_app.Selection();
    const QStringList tables = ListTables(selection.Folder(), selection.Database(), selection.TimePoint());
    ShowBody(NavPages::TablesPage(m_app.m_language, tables));
    CallScript(QStringLiteral("SetSelectedTables"), {NavPages::PageList(selection.Tables())});
}

void CNavHtmlView::ShowConfirmPage()
{
    const VerifyQuestion question =
        NavPages::DrawQuestion(static_cast<unsigned int>(QDateTime::currentSecsSinceEpoch()));
    WizardSelection& selection = m_app.Selection();
    selection.NewQuestion(question.answer);
    ShowBody(NavPages::ConfirmPage(m_app.m_language, selection.Database(), selection.TimePoint(),
                                   selection.Tables(), question));
}

void CNavHtmlView::ShowProgressPage()
{
    ShowBody(NavPages::ProgressPage(m_app.m_language));
}

void CNavHtmlView::SelectFolder(const QString& ignored)
{
    Q_UNUSED(ignored);
    const QString folder = m_folderPicker(m_app.Selection().Folder());
    if (folder.isEmpty())
        return;
    SetElementValue(QStringLiteral("textPath"), folder);
    SetFolderPath(folder);
}

void CNavHtmlView::SetFolderPath(const QString& typed)
{
    m_app.Selection().SetFolder(typed.isEmpty() ? QString() : CQMUtility::WithTrailingSeparator(typed));
    emit NavUpdate();
}

void CNavHtmlView::SelectDatabase(const QString& database)
{
    WizardSelection& selection = m_app.Selection();
    if (!ListDatabases(selection.Folder()).contains(database))
        return;
    selection.SetDatabase(database);
    emit NavUpdate();
    ShowTimePoints();
}

void CNavHtmlView::SelectTimer(const QString& timePoint)
{
    WizardSelection& selection = m_app.Selection();
    if (!ListTimePoints(selection.Folder(), selection.Database()).contains(timePoint))
        return;
    selection.SetTimePoint(timePoint);
    emit NavUpdate();
}

void CNavHtmlView::SelectTable(const QString& tables)
{
    WizardSelection& selection = m_app.Selection();
    const QStringList offered = ListTables(selection.Folder(), selection.Database(), selection.TimePoint());
    QStringList chosen;
    for (const QString& item : NavPages::ParsePageList(tables)) {
        if (!offered.contains(item))
            return;
        chosen << item;
    }
    selection.SetTables(chosen);
    emit NavUpdate();
}

void CNavHtmlView::SetVerifyValue(const QString& typed)
{
    WizardSelection& selection = m_app.Selection();
    selection.CheckAnswer(typed);
    // Wrong once the typed digits can no longer become the answer; a first digit of a
    // two-digit answer is not yet wrong.
    const QString digits = typed.trimmed();
    const bool wrong =
        !digits.isEmpty() && !selection.Verified() && !QString::number(selection.Answer()).startsWith(digits);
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
