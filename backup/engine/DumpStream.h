#pragma once

#include "BackupItem.h"
#include "ChildProcessRunner.h"
#include "DumpCommand.h"
#include "DumpSplitter.h"
#include "ItemResult.h"
#include "JobQueue.h"

#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

namespace qmbackup {

// One dump program run over the items of several tables of a database, as a job of the
// run: its output is split into one script per item (work files in the folder) as it
// arrives. The worker takes one result per item, in the items' order, and commits or
// retries it. Once the run is stopped, the item the worker waits for is finished, as a
// table of its own run is, and no later one is begun.
class DumpStream
{
public:
    enum class TableState
    {
        Waiting, // its section has not begun
        Started, // its section is being written
        Saved,   // its script is complete
        Unsaved  // the run ended before the table's script was complete
    };

    // `command` names the items' tables in the items' order.
    DumpStream(DumpCommand command, QList<BackupItem> items, DumpSplitter::FooterSource footer,
               QString folder, int number, RunnerTexts texts, std::shared_ptr<ServerWatch> watch = nullptr);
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

    // Whether `item` is the one this stream hands out next; none is once each was taken.
    bool IsNext(const BackupItem& item) const;
    // Waits until the next item's state is past `state`, at most `ms`; the state then.
    // The item is the worker's current one from now on. Unsaved when the job was dropped.
    TableState WaitPast(TableState state, int ms);
    // The next item's result, once its state is Saved or Unsaved, and the one after it
    // becomes next: saved with its complete script, whose file is the caller's from now
    // on, or failed, the stream's failure telling why.
    ItemResult Take();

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
    const QList<BackupItem> m_items;
    const DumpSplitter::FooterSource m_footer;
    const QString m_folder;
    const int m_nNumber;
    const RunnerTexts m_texts;
    const std::shared_ptr<ServerWatch> m_watch;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_awaited{-1}; // the last table the worker waited for
    int m_nNext = 0;                // the item the worker takes next: its own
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
