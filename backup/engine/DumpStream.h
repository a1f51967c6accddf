#pragma once

#include "ChildProcessRunner.h"
#include "DumpCommand.h"
#include "DumpSplitter.h"
#include "JobQueue.h"

#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

namespace qmbackup {

// One dump program run over several tables of a database, as a job of the run: its
// output is split into one script per table (work files in the folder) as it arrives.
// The worker collects the tables in its own order and commits or retries them. Once the
// run is stopped, the table the worker waits for is finished, as a table of its own run
// is, and no later one is begun.
class DumpStream
{
public:
    enum class TableState
    {
        Waiting, // its section has not begun
        Started, // its section is being written
        Saved,   // its script is complete: Script() tells where
        Unsaved  // the run ended before the table's script was complete
    };

    DumpStream(DumpCommand command, QStringList tables, DumpSplitter::FooterSource footer, QString folder,
               int number, RunnerTexts texts, std::shared_ptr<ServerWatch> watch = nullptr);
    // Stops the run if it still goes and removes every work file not taken.
    ~DumpStream();
    DumpStream(const DumpStream&) = delete;
    DumpStream& operator=(const DumpStream&) = delete;

    void Start(JobQueue& jobs);
    // The job ended (or was dropped); Result() tells how the program ended.
    bool Ended() const { return m_job.Ended(); }
    // The program's output reached its first table: everything before it, its
    // transaction too, is done.
    bool Begun() const { return m_begun.load(); }
    // Ends the run at once; tables not saved stay unsaved.
    void Stop() { m_stop = true; }

    // Waits until the table's state is past `state`, at most `ms`; the state then. The
    // table is the worker's current one from now on. Unsaved when the job was dropped.
    TableState WaitPast(int index, TableState state, int ms);
    // The complete script of a saved table; its file is the caller's from now on.
    TableScript Take(int index);

    // Once the run ended without saving every table: what the program said, how it ended
    // and, when its output could not be split, the line that stopped the split.
    ChildRunResult Result() const;
    QString SplitFailure() const;
    // The errno of a script write that failed (SplitFailure() then names the file), or 0.
    int SplitWriteError() const;
    QStringList RunnerLines() const;

private:
    void Run(const JobStop& runStop);

    const DumpCommand m_command;
    const QStringList m_tables;
    const DumpSplitter::FooterSource m_footer;
    const QString m_folder;
    const int m_nNumber;
    const RunnerTexts m_texts;
    const std::shared_ptr<ServerWatch> m_watch;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_awaited{-1}; // the last table the worker waited for
    std::atomic<bool> m_begun{false};
    Job<void> m_job;

    mutable QMutex m_lock;
    QWaitCondition m_changed;
    std::vector<TableState> m_states;
    std::vector<TableScript> m_scripts;
    ChildRunResult m_result;
    QString m_strSplitFailure;
    int m_nSplitWriteError = 0;
    QStringList m_runnerLines;
};

} // namespace qmbackup
