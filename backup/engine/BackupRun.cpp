#include "BackupWorker.h"
#include "LanguageTable.h"
#include "QMSetup.h"
#include "TextFormat.h"
#include "ZipPacker.h"

#include <QFile>
#include <QFileInfo>

namespace qmbackup {

namespace {

// A name that can stand as one file or folder name inside the backup folder.
bool IsFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

bool CExecuteThread::RunInteractive()
{
    const QString databases[] = {m_setup.m_strDBName, QStringLiteral("QM_OA_ARCHIVE"),
                                 QStringLiteral("QM_APP")};
    for (const QString& database : databases) {
        auto rule = std::make_unique<CDecisionRule>();
        rule->m_strDatabase = database;
        rule->m_nZip = m_setup.m_nZip;
        m_rules.Add(std::move(rule));
    }
    m_strBackupRoot = m_setup.m_strSavePath;
    CQMUtility::CreateFolder(m_strBackupRoot);
    return RunRules();
}

bool CExecuteThread::RunRules()
{
    if (!FindDumpProgram())
        return false;
    m_rules.CountTables(m_setup, m_language);
    const QString logFile = m_log.GetLogFile();
    for (int i = 0; i < m_rules.GetSize(); ++i) {
        CDecisionRule* rule = m_rules.GetAt(i);
        if (!IsFileName(rule->m_strDatabase)) {
            // Its folder would lie outside the backup root; none of its tables is written.
            Report(FormatText(
                       Tr(m_language, "QMBackup_Execute_Err_Text7", QStringLiteral("名称%s不能用作文件名!")),
                       rule->m_strDatabase),
                   ReportColor::Red, true);
            rule->m_nFailed += rule->m_nTableCount;
            m_rules.m_nFailedTables += rule->m_nTableCount;
        } else if (rule->m_nArchive) {
            DumpRuleToArchives(rule);
        } else {
            DumpRuleToFolder(rule);
        }
        if (StopRequested()) {
            m_log.SetLogFile(logFile);
            ReportCancelled();
            return false;
        }
    }
    m_log.SetLogFile(logFile);
    ReportSummary();
    return true;
}

bool CExecuteThread::CopyMyIni(const QString& folder)
{
    // The server's settings keep the name my.ini beside the dumps, whatever their source.
    QString source = m_strMySqlBaseDir + QStringLiteral("my.ini");
    if (!QFileInfo::exists(source)) {
        const QString fallbacks[] = {m_strMySqlBaseDir + QStringLiteral("my.cnf"),
                                     QStringLiteral("/etc/mysql/my.cnf"), QStringLiteral("/etc/my.cnf")};
        for (const QString& candidate : fallbacks) {
            if (QFileInfo::exists(candidate)) {
                source = candidate;
                break;
            }
        }
    }
    const QString target = folder + QStringLiteral("my.ini");
    // A copy kept from an earlier run is replaced only by a source that can be read.
    QFile input(source);
    bool copied = input.open(QIODevice::ReadOnly);
    if (copied) {
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            QFile::remove(target);
        copied = input.copy(target);
    }
    if (copied) {
        Report(Tr(m_language, "QMBackup_Execute_Rule_Text2", QStringLiteral("My.ini文件备份成功")),
               ReportColor::DarkGreen, false, true);
        return true;
    }
    const QString text = Tr(m_language, "QMBackup_Execute_Rule_Text3", QStringLiteral("My.ini文件备份失败"));
    Report(text, ReportColor::Red);
    SetLastError(text);
    return false;
}

void CExecuteThread::ReportRuleCounts(int total, int dumped, int failed)
{
    Report(
        FormatText(Tr(m_language, "QMBackup_Execute_End_Text1", QStringLiteral("共%d个数据库表，")), total),
        ReportColor::Blue, false, true);
    Report(FormatText(Tr(m_language, "QMBackup_Execute_End_Text2", QStringLiteral("%d个导出成功，")), dumped),
           ReportColor::DarkGreen, false, true);
    Report(FormatText(Tr(m_language, "QMBackup_Execute_End_Text3", QStringLiteral("%d个导出失败.")), failed),
           ReportColor::Red);
}

bool CExecuteThread::DumpTableSafely(CDecisionRule* rule, const MYSQL_TABLE& table, const QString& folder)
{
    if (IsFileName(table.name))
        return DumpTable(rule, table, folder);
    // The result file would land outside the dump folder: counted as failed, nothing run.
    Report(FormatText(Tr(m_language, "QMBackup_Execute_Err_Text7", QStringLiteral("名称%s不能用作文件名!")),
                      table.name),
           ReportColor::Red, true);
    CountFailedTable(rule, table);
    return false;
}

void CExecuteThread::DumpRuleToFolder(CDecisionRule* rule)
{
    QString folder = m_strBackupRoot + rule->m_strDatabase + QLatin1Char('/');
    CQMUtility::CreateFolder(folder);
    if (m_nTaskId <= 0) {
        folder += CQMUtility::NowStamp() + QLatin1Char('/');
    } else {
        m_log.SetLogFile(folder + QStringLiteral("Log") + m_strRunStamp + QStringLiteral(".log"));
        folder += m_strRunStamp + QLatin1Char('/');
    }
    CQMUtility::CreateFolder(folder);

    for (const MYSQL_TABLE& table : std::as_const(rule->m_tables)) {
        if (StopRequested())
            break;
        DumpTableSafely(rule, table, folder);
    }
    CopyMyIni(folder);
    if (rule->m_nTableCount == 0)
        Report(rule->m_strMessage, ReportColor::Red, true);
    else if (m_nTaskId > 0)
        ReportRuleCounts(rule->m_nTableCount, rule->m_nDumped, rule->m_nFailed);

    if (rule->m_nZip)
        PackDumpFolder(folder);
    else
        Report(Tr(m_language, "QMBackup_Execute_Rule_Compress_Text3", QStringLiteral("不压缩备份文件")),
               ReportColor::DarkGreen, false, true);
}

void CExecuteThread::DumpRuleToArchives(CDecisionRule* rule)
{
    const QString folder = m_strBackupRoot + rule->m_strDatabase + QLatin1Char('/');
    CQMUtility::CreateFolder(folder);
    m_log.SetLogFile(folder + QStringLiteral("Log") + m_strRunStamp + QStringLiteral(".log"));

    for (const MYSQL_TABLE& table : std::as_const(rule->m_tables)) {
        if (StopRequested())
            break;
        if (!IsFileName(table.name)) {
            DumpTableSafely(rule, table, folder);
            continue;
        }
        const QString archive = folder + table.name + QStringLiteral(".zip");
        if (QFileInfo::exists(archive) || QFileInfo(archive).isSymLink()) {
            ++rule->m_nSkipped;
            continue;
        }
        const QString result = folder + table.name + QStringLiteral(".sql");
        if (!RunChildProcess(
                BuildDumpCommand(m_strDumpProgram, m_setup, rule->m_strDatabase, table, result))) {
            CountFailedTable(rule, table);
            continue;
        }
        ZipPacker packer(m_language);
        QString message;
        if (packer.AddFile(archive, result, &message)) {
            QFile::remove(result);
        } else {
            Report(message, ReportColor::Red);
            SetLastError(message);
        }
        CountDumpedTable(rule);
    }
    CopyMyIni(folder);
    if (rule->m_nTableCount == 0) {
        Report(rule->m_strMessage, ReportColor::Red, true);
        return;
    }
    ReportRuleCounts(rule->m_nTableCount, rule->m_nDumped, rule->m_nFailed);
    Report(FormatText(Tr(m_language, "QMBackup_Execute_End_Text4", QStringLiteral("%d个已存在.")),
                      rule->m_nSkipped),
           ReportColor::DarkGreen);
}

void CExecuteThread::ReportSummary()
{
    ReportRuleCounts(m_rules.m_nTotalTables, m_rules.m_nDumpedTables, m_rules.m_nFailedTables);
}

void CExecuteThread::ReportCancelled()
{
    Report(Tr(m_language, "QMBackup_Execute_End_Text5", QStringLiteral("操作已终止")), ReportColor::Red,
           false, true);
    ReportSummary();
}

} // namespace qmbackup
