#pragma once

#include "JobQueue.h"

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

// A worker thread with a request queue of its own. Requests are handled one after the
// other in the order asked, so a run occupies the queue and a quit asked meanwhile
// waits for it. What a run does beside the thread goes to its job queue, whose one stop
// is the run's: a stop request reaches the run and every job of it.
class CQueueThread : public QThread
{
public:
    // Any thread: asks for a run, after the requests before it; the run's identity.
    RunId RequestRun();
    // Any thread: ends the queue once the requests before it were handled.
    void RequestQuit();
    // Any thread: asks run `run` to stop. Honoured whether the run is under way or still
    // waits in the queue; a request never carries over to another run.
    void RequestStop(RunId run);
    // Any thread, signal handlers too (lock-free stores): asks the run under way and
    // every later one to stop, for a process that has been told to end.
    void Interrupt()
    {
        m_bInterrupted.store(true);
        m_jobs.Stop();
    }
    // Any thread: a run was asked for that has not ended yet.
    bool RunPending() const;
    // Not on the worker thread: ends the queue once the runs asked for have ended and
    // waits for the thread to end. A window that goes away detaches first.
    void QuitAndWait();

protected:
    // `jobThreads`: how many jobs a run of this worker has at once, at most.
    CQueueThread(int jobThreads, QObject* parent);

    // On the worker thread: the run under way (0 between runs), and whether it was
    // asked to stop.
    RunId CurrentRun() const { return m_currentRun.load(); }
    bool StopRequested() const { return m_jobs.StopRequested(); }
    // The run's jobs, stopped with it.
    JobQueue& Jobs() { return m_jobs; }

    // One run on the worker thread, announced before and after.
    virtual void OnRunStarted(RunId run) = 0;
    virtual RunOutcome OnRun() = 0;
    virtual void OnRunEnded(RunId run, RunOutcome outcome) = 0;

private:
    // A run (with its identity) or the end of the queue.
    struct Request
    {
        enum class Kind
        {
            Run,
            Quit
        };
        Kind kind;
        RunId run;
    };

    void run() override;
    Request TakeRequest();

    QMutex m_queueLock;
    QWaitCondition m_queueChanged;
    QQueue<Request> m_queue;
    RunId m_lastPosted = 0; // guarded by m_queueLock
    std::atomic<RunId> m_lastAsked{0};
    std::atomic<RunId> m_lastEnded{0};
    std::atomic<bool> m_bInterrupted{false};
    std::atomic<RunId> m_currentRun{0}; // changed under m_stopLock
    QMutex m_stopLock;
    QSet<RunId> m_stops; // runs asked to stop before they began
    JobQueue m_jobs;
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
