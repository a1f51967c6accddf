#pragma once

#include "DatabaseBackup.h"
#include "DecisionRule.h"
#include "OaTaskState.h"
#include "ProgressReport.h"
#include "QMUtility.h"
#include "QueueThread.h"
#include "RunTally.h"

#include <QMutex>
#include <QString>

class CQMSetup;
class LanguageTable;
class MySqlSession;

namespace qmbackup {

struct BackupContext;

// The backup worker: a thread with its own request queue on which every backup runs.
// A run request runs a backup (a task run when the task number is above 0, after which
// the worker quits by itself); a quit request ends the queue. Requests are handled in the
// order asked, so a quit asked during a run waits for the run to end; the application
// waits for the thread to end (QuitAndWait) before the process does.
class BackupWorker : public CRunWorker<ProgressReport>
{
public:
    // Both objects belong to the application and outlive the worker; the interface
    // thread changes the settings only while no run is in progress.
    BackupWorker(const CQMSetup& setup, const LanguageTable& language, QObject* parent = nullptr);
    ~BackupWorker() override;

    // Called by the interface thread before the worker starts or between runs.
    void SetTaskId(int taskId) { m_nTaskId = taskId; }

    // Outcome of the last task run: "+OK" or "-ERR " and the message (written to
    // standard output when the task run ends), and the exit status that goes with it.
    QString StatusLine() const;
    int ExitStatus() const;

    // How long a run waits for another run to let a database folder go.
    static constexpr int kDefaultLockWaitMs = 10 * 60 * 1000;
    void SetLockWaitMs(int milliseconds) { m_nLockWaitMs = milliseconds; }

    // --- a run, on the worker thread ---
    // A task run: its rules read from the OA database, backed up, the task's row and the
    // status line set from the outcome.
    void RunTask();
    // Backs up the databases of Rules() into the target: surveyed, each by its rule,
    // then the summary. The run's counts and failures.
    RunTally RunRules(const BackupTarget& target);

    // The orders of the current or last run.
    CDecisionRuleArray& Rules() { return m_rules; }
    // The counts and failures of the current or last run.
    const RunTally& Tally() const { return m_tally; }
    CQMUtility& Log() { return m_log; }

private:
    RunOutcome OnRun() override;
    bool RunInteractive();
    bool OpenOASession(MySqlSession* session);
    QString ReadTaskRule(MySqlSession* session, int taskId);
    bool UpdateTaskState(MySqlSession* session, int taskId, OaTaskState state, const QString& message);
    // The databases of the rules, one after the other, once the dump program was found.
    void BackupDatabases(const BackupContext& context, const BackupTarget& target);
    void ReportSummary(const BackupContext& context);

    int Percentage() const;
    void Report(const ProgressReport& report);
    void Report(const QString& text, RgbValue color, bool bTime = false);
    void SetStatus(const QString& line);

    const CQMSetup& m_setup;
    const LanguageTable& m_language;

    CDecisionRuleArray m_rules;
    RunTally m_tally;
    int m_nTaskId = 0;
    CQMUtility m_log;
    int m_nLockWaitMs = kDefaultLockWaitMs;

    bool m_bSummary = false; // the run's summary is told: its work is over

    mutable QMutex m_statusLock;
    QString m_strStatusLine;
};

// Writes the task status line to standard output, UTF-8, without a line break.
void WriteStatusLine(const QString& line);

} // namespace qmbackup
