#include "RestoreWorker.h"

#include "ArchiveEntry.h"
#include "BackupCatalogue.h"
#include "BackupState.h"
#include "HtmlText.h"
#include "TableList.h"
#include "TextFormat.h"

#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>

namespace qmrecovery {

AutoResetEvent g_eventWorkerExit;

CExecuteThread::CExecuteThread(QObject* parent)
    : CRunWorker(g_eventWorkerExit, parent),
      m_report([this](const QString& html, RgbValue color) { Report(html, color); })
{
}

CExecuteThread::~CExecuteThread()
{
    wait();
}

void CExecuteThread::SetChoices(const RestoreChoices& choices)
{
    QMutexLocker locker(&m_inputLock);
    m_choices = choices;
}

void CExecuteThread::SetSettings(const CQMSetup& setup)
{
    QMutexLocker locker(&m_inputLock);
    m_setup = setup;
}

void CExecuteThread::Report(const QString& html, RgbValue color)
{
    DeliverReport(m_nPercent, ProgressReport{color, html});
    m_log.WriteLog(HtmlToPlainText(html));
}

RunOutcome CExecuteThread::OnExecStart()
{
    m_nPercent = 0;
    m_strCurrentItem.clear();
    m_nTotal = 0;
    m_nSucceeded = 0;
    m_nFailed = 0;

    RestoreChoices choices;
    CQMSetup setup;
    {
        QMutexLocker locker(&m_inputLock);
        choices = m_choices;
        setup = m_setup;
    }

    if (!FindClientProgram(m_report, &m_strClientPath))
        return RunOutcome::Failed;

    const RestoreTarget target = RestoreTarget::From(setup, m_strClientPath, choices.strDatabase);
    if (!ClientHasSandbox(target, m_report))
        return RunOutcome::Failed;
    // Archive entries are extracted into a folder of this run alone, so that two
    // restores at once never share a file; it goes with everything in it when the run
    // ends, however it ends.
    const QString tempFolder = CQMUtility::GetProgramFolder() + QStringLiteral("temp/");
    CQMUtility::CreateFolder(tempFolder);
    const QTemporaryDir runFolder(tempFolder + QStringLiteral("run-XXXXXX"));
    m_strRunFolder = runFolder.isValid() ? runFolder.path() + QLatin1Char('/') : QString();

    const QStringList items = PutSchemaLast(
        OrderTableList(choices.tables),
        ReadTimePointState(choices.strBackupFolder, choices.strDatabase, choices.strTimePoint).schemaItems);
    m_nTotal = int(items.size());
    for (int i = 0; i < m_nTotal; ++i) {
        if (StopRequested()) {
            Report(QStringLiteral("手动终止了数据库恢复操作！"), ReportColor::Red);
            ReportStopCounts(target.language);
            return RunOutcome::Stopped;
        }
        m_nPercent = 100 * (i + 1) / m_nTotal;
        RestoreItem(target, choices, items.at(i));
    }
    ReportSummary();
    return m_nFailed == 0 ? RunOutcome::Succeeded : RunOutcome::Failed;
}

void CExecuteThread::RestoreItem(const RestoreTarget& target, const RestoreChoices& choices,
                                 const QString& item)
{
    const TableSource source =
        LocateTableSource(choices.strBackupFolder, choices.strDatabase, choices.strTimePoint, item);
    bool restored;
    if (source.bArchive) {
        m_strCurrentItem = source.strEntry;
        restored = RestoreArchiveEntry(target, source.strPath, source.strEntry);
    } else {
        m_strCurrentItem = item;
        restored = RestoreTableFile(target, source.strPath, m_strCurrentItem, m_report);
    }
    if (restored)
        ++m_nSucceeded;
    else
        ++m_nFailed;
}

bool CExecuteThread::RestoreArchiveEntry(const RestoreTarget& target, const QString& archive,
                                         const QString& entry)
{
    if (m_strRunFolder.isEmpty()) {
        ReportTableFailure(m_report, m_strCurrentItem,
                           FormatText(Tr(target.language, "RECOVERY_TEMP_FOLDER_FAILED",
                                         QStringLiteral("无法创建临时文件夹%s")),
                                      {CQMUtility::GetProgramFolder() + QStringLiteral("temp/")}));
        return false;
    }
    QString extracted;
    switch (ExtractArchiveEntry(archive, entry, m_strRunFolder, &extracted)) {
    case ExtractStatus::Extracted:
        break;
    case ExtractStatus::ArchiveUnreadable:
        ReportTableFailure(m_report, m_strCurrentItem, QStringLiteral("无法打开压缩文件") + archive);
        return false;
    case ExtractStatus::EntryMissing:
        ReportTableFailure(m_report, m_strCurrentItem,
                           QStringLiteral("压缩文件%1中没有%2").arg(archive, entry));
        return false;
    case ExtractStatus::UnsafeName:
        ReportTableFailure(m_report, m_strCurrentItem,
                           QStringLiteral("拒绝解压含有上级目录或绝对路径的文件名") + entry);
        return false;
    case ExtractStatus::WriteFailed:
        ReportTableFailure(m_report, m_strCurrentItem,
                           QStringLiteral("解压缩%1到%2失败").arg(archive, m_strRunFolder + entry));
        return false;
    }
    const bool restored = RestoreTableFile(target, extracted, m_strCurrentItem, m_report);
    QFile::remove(extracted);
    return restored;
}

void CExecuteThread::ReportStopCounts(const LanguageTable& language)
{
    const int done = m_nSucceeded + m_nFailed;
    Report(HtmlEscape(
               FormatText(Tr(language, "RECOVERY_STOPPED_COUNTS",
                             QStringLiteral("共%d个文件，已恢复%d个：成功%d个，失败%d个；未恢复%d个。")),
                          {QString::number(m_nTotal), QString::number(done), QString::number(m_nSucceeded),
                           QString::number(m_nFailed), QString::number(m_nTotal - done)})),
           ReportColor::Black);
}

void CExecuteThread::ReportSummary()
{
    Report(QStringLiteral("共%1个文件，<span style='color:#007400;'>成功%2个</span>，"
                          "<span style='color:#FF0000;'>失败%3个。</span>")
               .arg(m_nTotal)
               .arg(m_nSucceeded)
               .arg(m_nFailed),
           ReportColor::Black);
}

} // namespace qmrecovery
