#pragma once

#include "BackupWorker.h"
#include "LanguageTable.h"
#include "QMSetup.h"

#include <QStringList>

#include <memory>

namespace qmbackup {

// Task number of a command line (the arguments after the program name): the leading
// decimal digits of the first argument; 0 (interactive mode) when there is no argument
// or it does not begin with a positive number. Further arguments are ignored.
int TaskIdFromArguments(const QStringList& arguments);

// The program's title, shown in the windows' title band.
QString ProgramTitle(const LanguageTable& table);

// The application object of QMBackup: settings, language table and the one worker.
//
// Task mode (RunTaskMode): no window; the worker runs the task and ends by itself.
// Interactive mode, in this order: single-instance check, Setup().ReadAll(),
// StartWorker(), the main window (StartRun / CancelRun for each run), and once the
// window has closed QuitWorkerAndWait() before the window object goes away.
class CQMBackupApp
{
public:
    CQMBackupApp();
    ~CQMBackupApp();
    CQMBackupApp(const CQMBackupApp&) = delete;
    CQMBackupApp& operator=(const CQMBackupApp&) = delete;

    // Language paths and the choice stored in setting.ini of the program folder.
    void LoadLanguage();

    LanguageTable& Language() { return m_language; }
    const LanguageTable& Language() const { return m_language; }
    // The settings the worker and the settings dialog share.
    CQMSetup& Setup() { return m_setup; }
    const CQMSetup& Setup() const { return m_setup; }
    // The task number of the command line; 0 for the interactive mode.
    int TaskId() const { return m_nTaskId; }
    void SetTaskId(int taskId) { m_nTaskId = taskId; }

    // Creates the worker with TaskId() and starts its thread; nothing is posted yet.
    void StartWorker();
    BackupWorker* Worker() const { return m_pWorker.get(); }

    // Interactive run: makes `window` the report window and asks the worker for a run.
    // Returns the run's identity, 0 without a worker.
    RunId StartRun(IReportWindow* window);
    // Asks run `run` to stop after the table under way.
    void CancelRun(RunId run);
    // A run was started that has not ended yet: the settings are not to be changed.
    bool RunPending() const;
    // Detaches the report window, asks the worker to quit and waits without a time limit
    // until the worker has ended (a run in progress runs to its end first).
    void QuitWorkerAndWait();

    // The whole task run; returns the process exit status (0 after "+OK", 1 after "-ERR").
    // Needs a QCoreApplication, never a QApplication.
    int RunTaskMode();

private:
    LanguageTable m_language;
    int m_nTaskId = 0;
    CQMSetup m_setup;
    // Declared last: the worker holds references to the settings and the language table.
    std::unique_ptr<BackupWorker> m_pWorker;
};

} // namespace qmbackup
