#pragma once

#include "DecisionRule.h"
#include "ProgressReport.h"
#include "QMUtility.h"
#include "QueueThread.h"
#include "WorkerMessages.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class CQMSetup;
class LanguageTable;
class MySqlSession;

namespace qmbackup {

// Set by the worker as the very last thing its thread does; the application waits for
// it, without a time limit, before the process ends.
extern AutoResetEvent g_eventWorkerExit;

// One run of the dump program, as an argument list. The password travels apart and
// reaches the program through the runner's private option file.
struct DumpCommand
{
    QString program;
    QStringList arguments;
    QString password;
};

// The backup worker: a thread with its own message queue on which every backup runs.
// WM_EXEC_START runs a backup (a task run when the task number is above 0, after which
// the worker quits by itself); WM_EXEC_QUIT ends the queue. Messages are handled in the
// order posted, so a quit posted during a run waits for the run to end. The last thing
// the thread does is to set g_eventWorkerExit.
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

    // --- operations of a run, all on the worker thread ---
    RunOutcome OnStart();
    void FindMySqlBaseDir();
    bool OpenOASession(MySqlSession* session);

    int Percentage() const;
    void Report(const ProgressReport& report);
    void Report(const QString& text, RgbValue color, bool bTime = false, bool bNoBreak = false);
    void SetLastError(const QString& text) { m_strLastError = text; }

    // Runs one dump program; true when the run counts as a success (the progress
    // line "开始导出…" and "成功", or the runner's failure lines, are reported).
    bool RunChildProcess(const DumpCommand& command);
    bool FindDumpProgram();
    static DumpCommand BuildDumpCommand(const QString& dumpProgram, const CQMSetup& setup,
                                        const QString& database, const MYSQL_TABLE& table,
                                        const QString& resultPath);
    bool DumpTable(CDecisionRule* rule, const MYSQL_TABLE& table, const QString& folder);

    bool RunRules();
    bool RunInteractive();
    void DumpRuleToFolder(CDecisionRule* rule);
    void DumpRuleToArchives(CDecisionRule* rule);
    void ReportSummary();
    void ReportCancelled();
    bool PackDumpFolder(const QString& folder);

    void RunTask();
    QString ReadTaskRule(MySqlSession* session, int taskId);
    bool UpdateTaskState(MySqlSession* session, int taskId, int flag, const QString& message);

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
    bool CopyMyIni(const QString& folder);
    bool DumpTableSafely(CDecisionRule* rule, const MYSQL_TABLE& table, const QString& folder);
    // The only places the table counters change, so that every mode counts alike. A
    // failed table is also reported as "<table>导出失败" on the current row.
    void CountDumpedTable(CDecisionRule* rule);
    void CountFailedTable(CDecisionRule* rule, const MYSQL_TABLE& table);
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

    mutable QMutex m_statusLock;
    QString m_strStatusLine;
};

// Writes the task status line to standard output, UTF-8, without a line break.
void WriteStatusLine(const QString& line);

} // namespace qmbackup
