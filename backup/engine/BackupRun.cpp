#include "BackupWorker.h"
#include "ConnectionFailure.h"
#include "DeadRunLeftovers.h"
#include "DumpFiles.h"
#include "DumpProgram.h"
#include "FolderLock.h"
#include "FolderPacker.h"
#include "LanguageTable.h"
#include "NameInUse.h"
#include "PrivateFiles.h"
#include "QMSetup.h"
#include "RunManifest.h"
#include "ServerWatch.h"
#include "TextFormat.h"
#include "ZipPacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sys/stat.h>

namespace qmbackup {

namespace {

// A database name that can stand as one folder name inside the backup folder.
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
    // A run's failure text tells of this run only.
    m_nOtherFailures = 0;
    m_strLastError.clear();
    m_strDumpFailure.clear();
    if (SettingsUnreadable(m_setup)) {
        const QString text =
            FormatText(Tr(m_language, "QMBackup_Execute_Conn_Text", QStringLiteral("数据库%s连接失败!")),
                       m_setup.m_strDBName) +
            ConnectionFailureReason(m_setup, m_language, nullptr);
        Report(text, ReportColor::Red, true);
        SetLastError(text);
        ++m_nOtherFailures;
        return false;
    }
    if (!FindDumpProgram())
        return false;
    m_watch = std::make_shared<ServerWatch>(m_setup, [this] { return StopRequested(); });
    const bool succeeded = DumpRules();
    m_watch.reset();
    return succeeded;
}

bool CExecuteThread::DumpRules()
{
    m_rules.CountTables(m_setup, m_language);
    const QString logFile = m_log.GetLogFile();
    for (int i = 0; i < m_rules.GetSize(); ++i) {
        CDecisionRule* rule = m_rules.GetAt(i);
        if (!IsFileName(rule->m_strDatabase)) {
            // Its folder would lie outside the backup root; none of its tables is written.
            const QString text = rule->m_strDatabase.isEmpty()
                                     ? Tr(m_language, "QMBackup_Execute_NoName_Text",
                                          QStringLiteral("规则中的db元素没有数据库名称"))
                                     : FormatText(Tr(m_language, "QMBackup_Execute_Err_Text7",
                                                     QStringLiteral("名称%s不能用作文件名!")),
                                                  rule->m_strDatabase);
            Report(text, ReportColor::Red, true);
            SetLastError(text);
            rule->m_nFailed += rule->m_nTableCount;
            m_rules.m_nFailedTables += rule->m_nTableCount;
            ++m_nOtherFailures;
        } else if (!rule->m_strMessage.isEmpty()) {
            // The database could not be surveyed: no folder, no my.ini, a failed run.
            FailRule(rule, rule->m_strMessage);
        } else {
            // The rows below, up to the next database's, belong to this one.
            Report(FormatText(Tr(m_language, "QMBackup_Execute_Db_Text", QStringLiteral("数据库%s：")),
                              rule->m_strDatabase),
                   ReportColor::Blue, true);
            if (rule->m_nArchive)
                DumpRuleToArchives(rule);
            else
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
    return RunSucceeded();
}

bool CExecuteThread::RunSucceeded() const
{
    return m_rules.m_nFailedTables == 0 && m_nOtherFailures == 0 && !StopRequested();
}

QString CExecuteThread::FailureText() const
{
    if (m_rules.m_nFailedTables == 0)
        return m_strLastError;
    const QString format =
        Tr(m_language, "QMBackup_Execute_Outcome_Text", QStringLiteral("%d个表导出失败，最后一个失败：%s"));
    return FormatText(format, {QString::number(m_rules.m_nFailedTables), m_strLastError});
}

void CExecuteThread::FailRule(CDecisionRule* rule, const QString& text)
{
    Report(text, ReportColor::Red, true);
    SetLastError(text);
    ++m_nOtherFailures;
    const int left = rule->m_nTableCount - rule->m_nDumped - rule->m_nFailed - rule->m_nSkipped;
    if (left > 0) {
        rule->m_nFailed += left;
        m_rules.m_nFailedTables += left;
    }
}

bool CExecuteThread::OpenDatabaseFolder(CDecisionRule* rule, const QString& folder, FolderLock* lock)
{
    const int created = CQMUtility::CreateFolder(folder);
    if (created != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(created));
        FailRule(rule, FormatText(Tr(m_language, "QMBackup_Execute_Folder_Text",
                                     QStringLiteral("不能创建文件夹%s：")),
                                  folder) +
                           reason);
        return false;
    }
    // A stop request ends the wait too: the run is then reported as stopped.
    const bool locked = lock->Acquire(folder, m_nLockWaitMs, [this] { return StopRequested(); });
    if (!locked && lock->OpenError() != 0) {
        FailRule(rule, FormatText(Tr(m_language, "QMBackup_Execute_Folder_Text",
                                     QStringLiteral("不能创建文件夹%s：")),
                                  FolderLock::LockFile(folder)) +
                           QString::fromLocal8Bit(std::strerror(lock->OpenError())));
        return false;
    }
    if (!locked) {
        FailRule(rule, FormatText(Tr(m_language, "QMBackup_Execute_Lock_Text",
                                     QStringLiteral("另一个备份正在使用文件夹%s，等待超时")),
                                  folder));
        return false;
    }
    // Holding the lock, this run is the only one there: what another run left was left
    // by a run that died.
    ClearDeadRunLeftovers(folder);
    return true;
}

bool CExecuteThread::StartManifest(CDecisionRule* rule, RunManifest* manifest,
                                   const QList<MYSQL_TABLE>& tables, const QString& extension)
{
    QString reason;
    if (manifest->SaveRunning(tables, extension, &reason))
        return true;
    FailRule(rule, ManifestFailureText(*manifest, reason));
    return false;
}

QString CExecuteThread::ManifestFailureText(const RunManifest& manifest, const QString& reason) const
{
    return FormatText(Tr(m_language, "QMBackup_Execute_Manifest_Text", QStringLiteral("清单文件%s写入失败")),
                      manifest.Path()) +
           QStringLiteral("：") + reason;
}

bool CExecuteThread::CopyMyIni(const QString& folder, bool endsRow)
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
    // A copy kept from an earlier run is replaced only by a complete copy of a source that
    // can be read, in one step.
    const QString work = CopyWorkFile(folder);
    QFile::remove(work);
    QFile input(source);
    // A copy takes the source's mode, and the server's settings are readable by all.
    bool copied = input.open(QIODevice::ReadOnly) && input.copy(work) &&
                  ::chmod(QFile::encodeName(work).constData(), kPrivateFileMode) == 0 &&
                  CommitWorkFile(work, target);
    if (!copied)
        QFile::remove(work);
    if (copied) {
        Report(Tr(m_language, "QMBackup_Execute_Rule_Text2", QStringLiteral("My.ini文件备份成功")),
               ReportColor::DarkGreen, false, !endsRow);
        return true;
    }
    const QString text = Tr(m_language, "QMBackup_Execute_Rule_Text3", QStringLiteral("My.ini文件备份失败"));
    Report(text, ReportColor::Red, false, !endsRow);
    SetLastError(text);
    ++m_nOtherFailures;
    return false;
}

void CExecuteThread::ReportRuleCounts(int total, int dumped, int failed)
{
    Report(
        FormatText(Tr(m_language, "QMBackup_Execute_End_Text1", QStringLiteral("共%d个数据库表，")), total),
        ReportColor::Blue, false, true);
    // A count of zero is neither good nor bad news: it keeps the neutral colour.
    Report(FormatText(Tr(m_language, "QMBackup_Execute_End_Text2", QStringLiteral("%d个导出成功，")), dumped),
           dumped > 0 ? ReportColor::DarkGreen : ReportColor::Black, false, true);
    Report(FormatText(Tr(m_language, "QMBackup_Execute_End_Text3", QStringLiteral("%d个导出失败.")), failed),
           failed > 0 ? ReportColor::Red : ReportColor::Black);
}

void CExecuteThread::DumpRuleToFolder(CDecisionRule* rule)
{
    const QString databaseFolder = m_strBackupRoot + rule->m_strDatabase + QLatin1Char('/');
    FolderLock lock;
    if (!OpenDatabaseFolder(rule, databaseFolder, &lock))
        return;
    int error = 0;
    const QString stamp = CreateTimePointFolder(
        databaseFolder, m_nTaskId <= 0 ? CQMUtility::NowStamp() : m_strRunStamp, &error);
    if (m_nTaskId > 0 && !stamp.isEmpty())
        m_log.SetLogFile(databaseFolder + QStringLiteral("Log") + stamp + QStringLiteral(".log"));
    if (stamp.isEmpty()) {
        FailRule(rule, FormatText(Tr(m_language, "QMBackup_Execute_Folder_Text",
                                     QStringLiteral("不能创建文件夹%s：")),
                                  databaseFolder) +
                           QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    const QString folder = databaseFolder + stamp + QLatin1Char('/');
    RunManifest manifest(BackupManifest::Layout::TimePoint, folder, *rule, stamp);
    ReportListMisses(rule, QStringLiteral(".sql"), &manifest);
    if (!StartManifest(rule, &manifest, rule->m_tables, QStringLiteral(".sql"))) {
        // Nothing was written there: no time point is left that says nothing.
        QDir().rmdir(folder);
        return;
    }

    const Job<SchemaRun> schema = PrepareSchemaItem(*rule, folder);
    // Each saved script is packed while the next ones are dumped.
    const std::unique_ptr<FolderPacker> packer = rule->m_nZip ? StartPacking(folder, Jobs()) : nullptr;
    DumpTables(*rule, rule->m_tables, folder, [&](const MYSQL_TABLE& table, const TableScript* script) {
        const QString file = TableFile(table.name, QStringLiteral(".sql"));
        if (script) {
            CountDumpedTable(rule);
            manifest.AddSaved(ManifestItem::Kind::Table, file, table.name, *script);
            if (packer)
                packer->Add(script->path);
        } else {
            CountFailedTable(rule, table);
            manifest.AddUnsaved(ManifestItem::Kind::Table, file, table.name, ManifestItem::State::Failed);
        }
    });
    manifest.AddUnreached(rule->m_tables, QStringLiteral(".sql"));
    DumpSchemaItem(schema, folder, false, &manifest);
    // Written before packing, so that the archive carries it.
    FinishManifest(&manifest, folder, CopyMyIni(folder, false));
    if (rule->m_nTableCount > 0 && m_nTaskId > 0)
        ReportRuleCounts(rule->m_nTableCount, rule->m_nDumped, rule->m_nFailed);

    // The packing line closes the database's row.
    if (rule->m_nZip)
        PackDumpFolder(folder, packer.get());
    else
        Report(Tr(m_language, "QMBackup_Execute_Rule_Compress_Text3", QStringLiteral("不压缩备份文件")),
               ReportColor::DarkGreen);
}

void CExecuteThread::DumpRuleToArchives(CDecisionRule* rule)
{
    const QString folder = m_strBackupRoot + rule->m_strDatabase + QLatin1Char('/');
    FolderLock lock;
    if (!OpenDatabaseFolder(rule, folder, &lock))
        return;
    m_log.SetLogFile(folder + QStringLiteral("Log") + m_strRunStamp + QStringLiteral(".log"));
    RunManifest manifest(BackupManifest::Layout::TableArchives, folder, *rule, m_strRunStamp);
    ReportListMisses(rule, QStringLiteral(".zip"), &manifest);
    if (!StartManifest(rule, &manifest, rule->m_tables, QStringLiteral(".zip")))
        return;

    // Only a complete archive stands for a table; the others are dumped again.
    QList<MYSQL_TABLE> toDump;
    for (const MYSQL_TABLE& table : std::as_const(rule->m_tables)) {
        if (KeepTableArchive(table, folder, &manifest))
            ++rule->m_nSkipped;
        else
            toDump.append(table);
    }
    const Job<SchemaRun> schema = PrepareSchemaItem(*rule, folder);
    DumpTables(*rule, toDump, folder, [&](const MYSQL_TABLE& table, const TableScript* script) {
        PackTableScript(rule, table, folder, script, &manifest);
    });
    manifest.AddUnreached(rule->m_tables, QStringLiteral(".zip"));
    // Views and routines change without their tables: dumped on every run.
    DumpSchemaItem(schema, folder, true, &manifest);
    // Without tables no counts follow: the my.ini line closes the database's row.
    FinishManifest(&manifest, folder, CopyMyIni(folder, rule->m_nTableCount == 0));
    if (rule->m_nTableCount == 0)
        return;
    ReportRuleCounts(rule->m_nTableCount, rule->m_nDumped, rule->m_nFailed);
    Report(FormatText(Tr(m_language, "QMBackup_Execute_End_Text4", QStringLiteral("%d个已存在.")),
                      rule->m_nSkipped),
           ReportColor::DarkGreen);
}

void CExecuteThread::ReportListMisses(CDecisionRule* rule, const QString& extension, RunManifest* manifest)
{
    for (const QString& pattern : std::as_const(rule->m_unmatched))
        Report(FormatText(Tr(m_language, "QMBackup_Execute_Pattern_Text", QStringLiteral("没有与%s相符的表")),
                          pattern),
               ReportColor::Blue, true);
    for (const QString& name : std::as_const(rule->m_missing)) {
        ReportDumpFailure(QString(), FormatText(Tr(m_language, "QMBackup_Execute_Missing_Text",
                                                   QStringLiteral("数据库%s中没有表%s")),
                                                {rule->m_strDatabase, name}));
        manifest->AddUnsaved(ManifestItem::Kind::Table, TableFile(name, extension), name,
                             ManifestItem::State::Failed);
        CountFailedTable(rule, MYSQL_TABLE{name});
    }
}

bool CExecuteThread::KeepTableArchive(const MYSQL_TABLE& table, const QString& folder, RunManifest* manifest)
{
    const QString item = TableFile(table.name, QStringLiteral(".zip"));
    const QString archive = folder + item;
    if (!NameInUse(archive))
        return false;
    // The archive's script is read whole here anyway: an archive of a run before
    // manifests (or whose item was lost) gets an item recording what it holds, and one
    // that is not what its item records is no archive this program wrote.
    TableScript kept;
    const ManifestItem* recorded = manifest->Recorded(item);
    if (ArchiveComplete(archive, TableFile(table.name, QStringLiteral(".sql")), &kept) &&
        (!recorded || recorded->state != ManifestItem::State::Saved ||
         (recorded->bytes == kept.bytes && recorded->sha256 == kept.sha256))) {
        // The archive is the one its item describes: how it was dumped stays known.
        if (recorded && recorded->sha256 == kept.sha256)
            kept.dumpOptions = recorded->dumpOptions;
        manifest->AddSaved(ManifestItem::Kind::Table, item, table.name, kept);
        return true;
    }
    QFile::remove(archive);
    return false;
}

void CExecuteThread::PackTableScript(CDecisionRule* rule, const MYSQL_TABLE& table, const QString& folder,
                                     const TableScript* script, RunManifest* manifest)
{
    const QString item = TableFile(table.name, QStringLiteral(".zip"));
    if (!script) {
        manifest->AddUnsaved(ManifestItem::Kind::Table, item, table.name, ManifestItem::State::Failed);
        CountFailedTable(rule, table);
        return;
    }
    manifest->AddSaved(ManifestItem::Kind::Table, item, table.name, *script);
    ZipPacker packer(m_language);
    QString message;
    if (!packer.PackScript(script->path, folder + item, &message)) {
        Report(message, ReportColor::Red, false, true);
        m_strDumpFailure = message.trimmed();
        manifest->AddUnsaved(ManifestItem::Kind::Table, item, table.name, ManifestItem::State::Failed);
        CountFailedTable(rule, table);
        return;
    }
    CountDumpedTable(rule);
}

void CExecuteThread::FinishManifest(RunManifest* manifest, const QString& folder, bool settingsCopied)
{
    const QString settings = QStringLiteral("my.ini");
    if (settingsCopied)
        manifest->AddSaved(ManifestItem::Kind::Settings, settings, QString(), folder + settings);
    else
        manifest->AddUnsaved(ManifestItem::Kind::Settings, settings, QString(), ManifestItem::State::Failed);
    // The version line was read with the program's help text before the first dump.
    QString reason;
    if (manifest->Save(StopRequested(), TraitsOfDumpProgram(m_strDumpProgram).strVersion, &reason))
        return;
    const QString text = ManifestFailureText(*manifest, reason);
    Report(text, ReportColor::Red, true);
    SetLastError(text);
    ++m_nOtherFailures;
}

void CExecuteThread::ReportSummary()
{
    ReportRuleCounts(m_rules.m_nTotalTables, m_rules.m_nDumpedTables, m_rules.m_nFailedTables);
    // The counts alone would hide a database that was never reached or an archive not written.
    if (!StopRequested() && !RunSucceeded())
        Report(FailureText(), ReportColor::Red);
}

void CExecuteThread::ReportCancelled()
{
    Report(Tr(m_language, "QMBackup_Execute_End_Text5", QStringLiteral("操作已终止")), ReportColor::Red,
           false, true);
    ReportSummary();
}

} // namespace qmbackup
