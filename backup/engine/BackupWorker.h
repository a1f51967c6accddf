#pragma once

#include "ChildProcessRunner.h"
#include "DecisionRule.h"
#include "DumpSplitter.h"
#include "OaTaskState.h"
#include "ProgressReport.h"
#include "QMUtility.h"
#include "QueueThread.h"
#include "WorkerMessages.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class CQMSetup;
class LanguageTable;
class MySqlSession;
class ServerWatch;

namespace qmbackup {

class DumpStream;
class FolderLock;
class FolderPacker;
class RunManifest;

// One run of the dump program, as an argument list. The password travels apart and
// reaches the program through the runner's private option file.
struct DumpCommand
{
    QString program;
    QStringList arguments;
    QString password;
    // The system-versioned table whose history this dump leaves out, or empty.
    QString historyLeftOut;
    QString resultFile; // checked for completeness after the run
};

// Of a dump command's arguments, the options that shape the text it writes: without the
// connection (-h, -P, -u), --result-file, --verbose, --force and the names.
QStringList DumpOutputOptions(const QStringList& arguments);

// The dump program's options shared by every run: program, password (kept apart), the
// connection's character set, host, port and user.
DumpCommand DumpCommandBase(const QString& dumpProgram, const CQMSetup& setup);

// One run of the dump program over several tables of one engine class, writing to its
// standard output.
DumpCommand BuildBatchCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                              int engine, const QStringList& tables);

// The dump of a database's views, routines and events, made before its tables.
struct SchemaRun
{
    QString script;     // its final name
    bool saved = false; // complete under that name
    QString output;     // what the program printed
    QString reason;     // why it was not saved
};

// The backup worker: a thread with its own message queue on which every backup runs.
// WM_EXEC_START runs a backup (a task run when the task number is above 0, after which
// the worker quits by itself); WM_EXEC_QUIT ends the queue. Messages are handled in the
// order posted, so a quit posted during a run waits for the run to end; the application
// waits for the thread to end (QuitAndWait) before the process does.
class CExecuteThread : public CRunWorker<ProgressReport>
{
public:
    // Both objects belong to the application and outlive the worker; the interface
    // thread changes the settings only while no run is in progress.
    CExecuteThread(const CQMSetup& setup, const LanguageTable& language, QObject* parent = nullptr);
    ~CExecuteThread() override;

    // Called by the interface thread before the worker starts or between runs.
    void SetTaskId(int taskId) { m_nTaskId = taskId; }
    int TaskId() const { return m_nTaskId; }

    // Outcome of the last task run: "+OK" or "-ERR " and the message (written to
    // standard output when the task run ends), and the exit status that goes with it.
    QString StatusLine() const;
    int ExitStatus() const;

    // How long a run waits for another run to let a database folder go.
    static constexpr int kDefaultLockWaitMs = 10 * 60 * 1000;
    void SetLockWaitMs(int milliseconds) { m_nLockWaitMs = milliseconds; }

    // --- operations of a run, all on the worker thread ---
    RunOutcome OnStart();
    void FindMySqlBaseDir();
    bool OpenOASession(MySqlSession* session);

    int Percentage() const;
    void Report(const ProgressReport& report);
    void Report(const QString& text, RgbValue color, bool bTime = false, bool bNoBreak = false);
    void SetLastError(const QString& text) { m_strLastError = text; }

    // Runs one dump program; true only when it exited 0 within the time limit, its output
    // passed the check and its result file is complete (the progress line "开始导出…" and
    // "成功" are reported, or the program's own message and the reason in red).
    bool RunChildProcess(const DumpCommand& command);
    bool FindDumpProgram();
    static DumpCommand BuildDumpCommand(const QString& dumpProgram, const CQMSetup& setup,
                                        const QString& database, const MYSQL_TABLE& table,
                                        const QString& resultPath);
    bool DumpTable(CDecisionRule* rule, const MYSQL_TABLE& table, const QString& folder);

    // Called in table order with each table's script once it is saved under its final
    // name (folder + name + ".sql"), or with none when it failed; a table the run was
    // stopped before is not called for.
    using TableDone = std::function<void(const MYSQL_TABLE& table, const TableScript* script)>;
    // Dumps the tables into the folder, several to a dump program run where they allow
    // it, with each table's report line in table order.
    void DumpTables(const CDecisionRule& rule, const QList<MYSQL_TABLE>& tables, const QString& folder,
                    const TableDone& done);
    // How the dump program ends a whole dump of `table` with the table options, taken from
    // a dump of its structure alone; empty when it could not be had.
    // The dump stops early when `stop` says so.
    QByteArray DumpFooter(const QString& database, const MYSQL_TABLE& table, const QString& folder,
                          const ChildProcessRunner::StopCheck& stop = ChildProcessRunner::StopCheck()) const;

    // True only when every table of every rule was saved and every archive written.
    bool RunRules();
    // The rules' dumps, once the dump program was found.
    bool DumpRules();
    // "-ERR" text of a run that did not save everything: the count of failed tables and
    // the last failure, or the last failure alone.
    QString FailureText() const;
    bool RunInteractive();
    void DumpRuleToFolder(CDecisionRule* rule);
    void DumpRuleToArchives(CDecisionRule* rule);
    void ReportSummary();
    void ReportCancelled();
    // Packs the time-point folder, or finishes the packing started beside the dumps.
    bool PackDumpFolder(const QString& folder, FolderPacker* started = nullptr);

    void RunTask();
    QString ReadTaskRule(MySqlSession* session, int taskId);
    bool UpdateTaskState(MySqlSession* session, int taskId, OaTaskState state, const QString& message);

    // State of the current or last run, for the application and for tests.
    CDecisionRuleArray& Rules() { return m_rules; }
    CQMUtility& Log() { return m_log; }
    QString BackupRoot() const { return m_strBackupRoot; }
    void SetBackupRoot(const QString& root) { m_strBackupRoot = root; }
    QString DumpProgram() const { return m_strDumpProgram; }
    QString RunStamp() const { return m_strRunStamp; }
    void SetRunStamp(const QString& stamp) { m_strRunStamp = stamp; }
    QString MySqlBaseDir() const { return m_strMySqlBaseDir; }
    QString LastError() const { return m_strLastError; }

private:
    RunOutcome OnRun() override { return OnStart(); }
    void SetStatus(const QString& line);
    // Copies the server's settings beside the dumps; its line ends the row when endsRow.
    bool CopyMyIni(const QString& folder, bool endsRow);
    // One dump program run for the table, saved under its final name and hashed.
    bool SaveTableScript(const QString& database, const MYSQL_TABLE& table, const QString& folder,
                         TableScript* script);
    // A table of a stream, once the stream saved it or gave it up; false when it was not
    // saved (retried on its own when the stream failed, not when the run was stopped).
    bool TakeStreamedTable(DumpStream& stream, int index, const QString& database, const MYSQL_TABLE& table,
                           const QString& folder, bool* failureReported, TableScript* script);
    void ReportStreamFailure(const DumpStream& stream);
    QString DumpFailureReason(const ChildRunResult& result, const QString& resultFile) const;
    void ReportDumpFailure(const QString& output, const QString& reason);
    RunnerTexts DumpRunnerTexts() const;
    // A runner of the dump program with the run's texts and its watch of the server.
    ChildProcessRunner DumpRunner(ChildProcessRunner::ReportFn report) const;
    // Why a dump that did not end by itself failed: the time limit, or a silent server.
    QString UnendedDumpReason(const ChildRunResult& result) const;
    // The only places the table counters change, so that every mode counts alike. A
    // failed table is also reported as "<table>导出失败", which ends the table's row.
    void CountDumpedTable(CDecisionRule* rule);
    void CountFailedTable(CDecisionRule* rule, const MYSQL_TABLE& table);
    // A failure that is not one table's: reported, remembered, and the rule's tables not
    // yet done counted as failed.
    void FailRule(CDecisionRule* rule, const QString& text);
    // The rule's database folder, created and locked; false (reported) when neither.
    bool OpenDatabaseFolder(CDecisionRule* rule, const QString& folder, FolderLock* lock);
    // Names of the orders that are no table of the database: each a failed table with its
    // item; patterns that matched nothing: a line each.
    void ReportListMisses(CDecisionRule* rule, const QString& extension, RunManifest* manifest);
    // True when a complete archive of an earlier run stands for the table (recorded in
    // the manifest as it reads back); an incomplete one is removed.
    bool KeepTableArchive(const MYSQL_TABLE& table, const QString& folder, RunManifest* manifest);
    // Packs a saved script into the table's archive and counts the table.
    void PackTableScript(CDecisionRule* rule, const MYSQL_TABLE& table, const QString& folder,
                         const TableScript* script, RunManifest* manifest);
    // The database's views, routines and events as one more item, recorded in the manifest.
    // Hands the dump of the views, routines and events to the run's jobs.
    Job<SchemaRun> PrepareSchemaItem(const CDecisionRule& rule, const QString& folder);
    SchemaRun DumpSchemaScript(const CDecisionRule& rule, const QString& folder,
                               const ChildProcessRunner::StopCheck& stop) const;
    void DumpSchemaItem(const Job<SchemaRun>& job, const QString& folder, bool archive,
                        RunManifest* manifest);
    // Saves the manifest of a run that has begun ("running"); false (the rule failed,
    // reported) when it cannot be written.
    bool StartManifest(CDecisionRule* rule, RunManifest* manifest, const QList<MYSQL_TABLE>& tables,
                       const QString& extension);
    QString ManifestFailureText(const RunManifest& manifest, const QString& reason) const;
    // Records the settings copy and saves the manifest last; a manifest not written
    // counts as a failure of the run.
    void FinishManifest(RunManifest* manifest, const QString& folder, bool settingsCopied);
    bool RunSucceeded() const;
    void ReportRuleCounts(int total, int dumped, int failed);

    const CQMSetup& m_setup;
    const LanguageTable& m_language;

    CDecisionRuleArray m_rules;
    int m_nTaskId = 0;
    QString m_strBackupRoot;
    QString m_strDumpProgram;
    CQMUtility m_log;
    QString m_strRunStamp;
    QString m_strMySqlBaseDir;
    QString m_strLastError;
    QString m_strDumpFailure; // why the last dump failed, for its table's failure text
    int m_nOtherFailures = 0; // failures of a run that are not a table's
    int m_nLockWaitMs = kDefaultLockWaitMs;
    // Pings the server while a dump program of the run is quiet; none outside a run.
    std::shared_ptr<ServerWatch> m_watch;

    mutable QMutex m_statusLock;
    QString m_strStatusLine;
};

// Where a time-point folder is packed: the archive beside it and the work name it is
// written under first.
struct TimePointArchive
{
    QString archive;
    QString work;
};
TimePointArchive TimePointArchiveOf(const QString& folder);
// Starts packing the folder beside the dumps, as a job; none when an archive of that name
// exists.
std::unique_ptr<FolderPacker> StartPacking(const QString& folder, JobQueue& jobs);

// Writes the task status line to standard output, UTF-8, without a line break.
void WriteStatusLine(const QString& line);

} // namespace qmbackup
