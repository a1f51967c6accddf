#pragma once

#include <QMutex>
#include <QQueue>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Identity of a run of a worker: 1, 2, ... in the order the runs were asked for; 0 is none.
using RunId = int;

// How a run ended. Stopped: a stop request for the run was honoured.
enum class RunOutcome
{
    Succeeded,
    Failed,
    Stopped
};

// An event with automatic reset: Set wakes one waiter (or the next one to come) and
// the event is clear again.
class AutoResetEvent
{
public:
    void Set();
    void Wait();
    // False when the time passed first.
    bool WaitFor(int milliseconds);

private:
    QMutex m_lock;
    QWaitCondition m_changed;
    bool m_bSet = false;
};

// A worker thread with a message queue of its own. Messages are handled one after the
// other in the order posted, so a run occupies the queue and a quit posted meanwhile
// waits for it. WM_EXEC_START asks for a run, WM_EXEC_QUIT ends the queue; the last
// thing the thread does is to set the exit event its owner waits for.
class CQueueThread : public QThread
{
public:
    // Any thread. A WM_EXEC_START gets the identity of the run it asks for, returned
    // here; any other message returns 0.
    RunId PostThreadMessage(int message);
    // Any thread: asks run `run` to stop. Honoured whether the run is under way or still
    // waits in the queue; a request never carries over to another run.
    void RequestStop(RunId run);
    // Any thread, signal handlers too (a lock-free store): asks the run under way and
    // every later one to stop, for a process that has been told to end.
    void Interrupt() { m_bInterrupted.store(true); }
    // Any thread: a run was asked for that has not ended yet.
    bool RunPending() const;

protected:
    CQueueThread(AutoResetEvent& exitEvent, QObject* parent);

    // On the worker thread: the run under way (0 between runs), and whether it was
    // asked to stop.
    RunId CurrentRun() const { return m_currentRun; }
    bool StopRequested() const;

    // One run on the worker thread, announced before and after.
    virtual void OnRunStarted(RunId run) = 0;
    virtual RunOutcome OnRun() = 0;
    virtual void OnRunEnded(RunId run, RunOutcome outcome) = 0;

private:
    struct Message
    {
        int message;
        RunId run;
    };

    void run() override;
    Message TakeMessage();

    AutoResetEvent& m_exitEvent;
    QMutex m_queueLock;
    QWaitCondition m_queueChanged;
    QQueue<Message> m_queue;
    RunId m_lastPosted = 0; // guarded by m_queueLock
    std::atomic<RunId> m_lastAsked{0};
    std::atomic<RunId> m_lastEnded{0};
    std::atomic<bool> m_bInterrupted{false};
    RunId m_currentRun = 0; // worker thread only
    mutable QMutex m_stopLock;
    QSet<RunId> m_stops;
};

// Keeps the calling thread's queued calls served until no delivery is in flight.
void ServeQueuedCallsWhile(const std::atomic<int>& inFlight);

// Holds the window that receives a worker's report lines. The worker delivers through
// it; the interface thread attaches and detaches. A detach returns only once no report
// is on its way to the old window any more, serving the calling thread's queued calls
// meanwhile, so that a synchronous report into that thread completes instead of
// dead-locking. Reports after a detach find no window.
template <class Window> class ReportWindowSlot
{
public:
    void Set(Window* window, const QThread* worker)
    {
        m_window.store(window);
        if (!window && QThread::currentThread() != worker)
            ServeQueuedCallsWhile(m_inFlight);
    }

    // Calls deliver(window) when a window is attached; false when none is.
    template <class Call> bool Deliver(Call&& deliver)
    {
        m_inFlight.fetch_add(1);
        Window* window = m_window.load();
        if (window)
            deliver(window);
        m_inFlight.fetch_sub(1);
        return window != nullptr;
    }

private:
    std::atomic<Window*> m_window{nullptr};
    std::atomic<int> m_inFlight{0};
};
