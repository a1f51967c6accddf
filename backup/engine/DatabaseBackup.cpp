/*
 * Backs up one database from its survey. The folder is created and locked, a running manifest is
 * saved, and each table then goes through the sink of the chosen layout, which either keeps an
 * earlier result or takes a fresh dump. The views and routines are dumped by a job submitted from
 * within the table dump and collected after it. The manifest is saved before the sink closes; the
 * off-site copy and, for time points, the pruning come last. A failure before the first dump ends
 * the database through FailDatabase, while later ones are counted and the run goes on.
 */
#include "DatabaseBackup.h"

#include "ArchiveSink.h"
#include "BackupContext.h"
#include "DatabasePruning.h"
#include "DeadRunLeftovers.h"
#include "DecisionRule.h"
#include "DotPadding.h"
#include "DumpProgram.h"
#include "DumpRunner.h"
#include "FolderLock.h"
#include "FolderSink.h"
#include "LanguageTable.h"
#include "OffsiteCopy.h"
#include "QMUtility.h"
#include "RunManifest.h"
#include "RunTally.h"
#include "SchemaDump.h"
#include "ServerSettings.h"
#include "TableDumper.h"
#include "TextFormat.h"

#include <QDir>

#include <cstring>
#include <memory>

namespace qmbackup {

void DatabaseBackup::Run(const CDecisionRule& rule, const DatabaseSurvey& survey, const BackupTarget& target)
{
    const bool archives = rule.m_nArchive != 0;
    const BackupManifest::Layout layout =
        archives ? BackupManifest::Layout::TableArchives : BackupManifest::Layout::TimePoint;
    // With the root "D:/b/" and the database "shop" this is "D:/b/shop/". Archives go straight
    // into it, a time point into a folder of its own below it.
    const QString databaseFolder = target.root + rule.m_strDatabase + QLatin1Char('/');
    FolderLock lock;
    // The lock is a local of this method, so it spans dumping, copying and pruning;
    // PruneTimePoints expects its caller to hold the folder.
    if (!OpenDatabaseFolder(databaseFolder, &lock))
        return;
    // The tally is shared by all databases of the run, so only the difference tells of this one:
    // with 2 failures before and 2 at the end, an earlier database's trouble does not keep this
    // one from being pruned.
    const int failuresBefore = m_tally->OtherFailures();
    QString stamp = target.stamp;
    QString folder = databaseFolder;
    if (archives) {
        if (m_context.log)
            m_context.log->SetLogFile(databaseFolder + QStringLiteral("Log") + stamp +
                                      QStringLiteral(".log"));
    } else {
        // The stamp comes back from the creation of the folder. The manifest, the copy and the
        // pruning use that one, because target.stamp is empty in an interactive run.
        folder = OpenTimePoint(databaseFolder, target, &stamp);
        if (folder.isEmpty())
            return;
    }

    RunManifest manifest(layout, folder, rule, survey.serverVersion, stamp);
    const QList<BackupItem> items = TableItems(survey.tables, layout);
    std::unique_ptr<ItemSink> sink;
    if (archives)
        sink = std::make_unique<ArchiveSink>(m_context, m_tally, m_nDatabase, &manifest, folder);
    else
        sink = std::make_unique<FolderSink>(m_context, m_tally, m_nDatabase, rule, &manifest, folder,
                                            !target.stamp.isEmpty());
    ReportListMisses(rule.m_strDatabase, survey, layout, sink.get());
    QString reason;
    // No table is dumped until the running manifest is on disk. On failure rmdir removes the time
    // point's folder only if it is empty.
    if (!manifest.SaveRunning(items, &reason)) {
        FailDatabase(ManifestFailureText(manifest, reason));
        // Nothing was written there: no time point is left that says nothing.
        if (!archives)
            QDir().rmdir(folder);
        return;
    }

    // Only a complete archive of an earlier run stands for a table; the others are dumped.
    QList<BackupItem> toDump;
    for (const BackupItem& item : items) {
        if (!sink->Keep(item))
            toDump.append(item);
    }
    // Views and routines change without their tables: dumped on every run, beside the
    // tables, and reported after them, in their place.
    const BackupItem schemaItem = BackupItem::OfSchema(survey.tables, layout);
    // Declared ahead of DumpAll because the callback below assigns it and the result is read after
    // the tables are done.
    Job<SchemaRun> schema;
    const ManifestConsistency consistency =
        TableDumper(m_context, rule.m_strDatabase, folder)
            .DumpAll(
                toDump,
                [&sink](const BackupItem& item, const ItemResult& result) { sink->Take(item, result); },
                [&] {
                    // The job runs apart from this call, so the database name, the views and the
                    // folder are copied into it. It still uses this object and its context, which
                    // is why Run must wait for it before returning.
                    schema = m_context.jobs.Submit([this, database = rule.m_strDatabase, views = survey.views,
                                                    folder](const JobStop& stop) {
                        return DumpSchemaScript(m_context, database, views, folder,
                                                [&stop] { return stop.Requested(); });
                    });
                });
    // A set of archives can include tables kept from earlier runs, which the consistency of this
    // run's dump would not describe.
    if (!archives)
        manifest.SetConsistency(consistency);
    manifest.AddUnreached(items);

    // A job the run's stop dropped before it began left nothing.
    const SchemaRun run = schema.Wait() ? schema.Value() : SchemaRun();
    // After a stop the schema item is dropped whatever the job returned, so a dump cut short gets
    // neither a start line nor a failure report here.
    if (m_context.StopRequested()) {
        sink->Drop(schemaItem, run.result);
    } else {
        m_context.Report(PadWithDots(Tr(m_context.language, "QMBackup_Execute_Schema_Text",
                                        QStringLiteral("开始导出视图、存储过程和事件")),
                                     ProgramKind::Backup),
                         ReportColor::Black, false, true);
        if (!run.result.saved)
            DumpRunner(m_context).ReportFailure(run.output, run.result.failure);
        sink->Take(schemaItem, run.result);
    }
    // Unlike the schema item, the settings are taken after a stop too.
    sink->Take(BackupItem::OfSettings(), CopyServerSettings(m_context.mySqlBaseDir, folder));
    // Saved before packing, so that the archive carries it.
    FinishManifest(&manifest);
    sink->Close();
    const TableCounts& counts = m_tally->Database(m_nDatabase);
    // An empty folder in SavedBackup stands for the archive layout, which has no time point folder
    // to name.
    const bool copied =
        CopyOffsite(m_context, m_tally, m_nDatabase, rule,
                    SavedBackup{databaseFolder, archives ? QString() : folder, stamp, counts.saved});
    // Old time points go only after a run of the database that saved everything and whose
    // copy, when asked for, was verified; table archives have no time points.
    if (!archives && copied && !m_context.StopRequested() && counts.failed == 0 &&
        m_tally->OtherFailures() == failuresBefore)
        PruneAfterRun(m_context, m_tally, rule, databaseFolder, stamp);
}

// Gives the path with a trailing "/", which callers rely on when they append names, and sets the
// stamp to the one the folder really got.
QString DatabaseBackup::OpenTimePoint(const QString& databaseFolder, const BackupTarget& target,
                                      QString* stamp)
{
    int error = 0;
    *stamp = CreateTimePointFolder(databaseFolder,
                                   target.stamp.isEmpty() ? CQMUtility::NowStamp() : target.stamp, &error);
    // An empty stamp is the sign of failure, and the system's error number is then in `error`.
    if (stamp->isEmpty()) {
        FailDatabase(FormatText(Tr(m_context.language, "QMBackup_Execute_Folder_Text",
                                   QStringLiteral("不能创建文件夹%s：")),
                                databaseFolder) +
                     QString::fromLocal8Bit(std::strerror(error)));
        return QString();
    }
    // A task run's log lies beside the time point's folder, not inside it, and carries the same
    // stamp. An interactive run leaves the log file as it was.
    if (!target.stamp.isEmpty() && m_context.log)
        m_context.log->SetLogFile(databaseFolder + QStringLiteral("Log") + *stamp + QStringLiteral(".log"));
    return databaseFolder + *stamp + QLatin1Char('/');
}

// Only tells and counts the failure; it stops nothing, so each caller returns right after it.
void DatabaseBackup::FailDatabase(const QString& text)
{
    m_context.Report(text, ReportColor::Red, true);
    m_tally->DatabaseFailed(m_nDatabase, text);
}

bool DatabaseBackup::OpenDatabaseFolder(const QString& folder, FolderLock* lock)
{
    const LanguageTable& language = m_context.language;
    // The result is 0 on success, otherwise an error number that strerror can put into words.
    const int created = CQMUtility::CreateFolder(folder);
    if (created != 0) {
        FailDatabase(
            FormatText(Tr(language, "QMBackup_Execute_Folder_Text", QStringLiteral("不能创建文件夹%s：")),
                       folder) +
            QString::fromLocal8Bit(std::strerror(created)));
        return false;
    }
    // A stop request ends the wait too: the run is then reported as stopped.
    const bool locked =
        lock->Acquire(folder, m_context.lockWaitMs, [this] { return m_context.StopRequested(); });
    // Tested before the timeout, so that a lock file that cannot be opened is told with its own
    // error and not as another backup holding the folder.
    if (!locked && lock->OpenError() != 0) {
        FailDatabase(
            FormatText(Tr(language, "QMBackup_Execute_Folder_Text", QStringLiteral("不能创建文件夹%s：")),
                       FolderLock::LockFile(folder)) +
            QString::fromLocal8Bit(std::strerror(lock->OpenError())));
        return false;
    }
    if (!locked) {
        FailDatabase(FormatText(Tr(language, "QMBackup_Execute_Lock_Text",
                                   QStringLiteral("另一个备份正在使用文件夹%s，等待超时")),
                                folder));
        return false;
    }
    // Holding the lock, this run is the only one there: what another run left was left
    // by a run that died.
    ClearDeadRunLeftovers(folder);
    return true;
}

// A pattern without a match is only a blue note, since a pattern may rightly match nothing. A
// plain name asks for one particular table, so its absence is reported as a failure and handed to
// the sink as a failed item.
void DatabaseBackup::ReportListMisses(const QString& database, const DatabaseSurvey& survey,
                                      BackupManifest::Layout layout, ItemSink* sink)
{
    const LanguageTable& language = m_context.language;
    for (const QString& pattern : survey.unmatched)
        m_context.Report(
            FormatText(Tr(language, "QMBackup_Execute_Pattern_Text", QStringLiteral("没有与%s相符的表")),
                       pattern),
            ReportColor::Blue, true);
    for (const QString& name : survey.missing) {
        const QString reason =
            FormatText(Tr(language, "QMBackup_Execute_Missing_Text", QStringLiteral("数据库%s中没有表%s")),
                       {database, name});
        // The output is empty because no dump program ran for this table; the reason alone
        // explains the failure.
        DumpRunner(m_context).ReportFailure(QString(), reason);
        sink->Take(BackupItem::OfTable(MYSQL_TABLE{name}, layout), ItemResult::Failed(reason));
    }
}

QString DatabaseBackup::ManifestFailureText(const RunManifest& manifest, const QString& reason) const
{
    return FormatText(
               Tr(m_context.language, "QMBackup_Execute_Manifest_Text", QStringLiteral("清单文件%s写入失败")),
               manifest.Path()) +
           QStringLiteral("：") + reason;
}

// By now the tables are dumped, so a failed save is counted with Failed and does not go through
// FailDatabase, which is for a database whose backup ends early.
void DatabaseBackup::FinishManifest(RunManifest* manifest)
{
    // The version line was read with the program's help text before the first dump.
    QString reason;
    // The stop is asked for again at this moment, so one that came while the settings were being
    // copied still reaches the manifest.
    if (manifest->Save(m_context.StopRequested(), TraitsOfDumpProgram(m_context.dumpProgram).strVersion,
                       &reason))
        return;
    const QString text = ManifestFailureText(*manifest, reason);
    m_context.Report(text, ReportColor::Red, true);
    m_tally->Failed(text);
}

} // namespace qmbackup
