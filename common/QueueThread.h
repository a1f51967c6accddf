#pragma once

#include <QMutex>
#include <QQueue>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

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
// waits for it. WM_EXEC_QUIT ends the queue; the last thing the thread does is to set
// the exit event its owner waits for.
class CQueueThread : public QThread
{
public:
    // Any thread.
    void PostThreadMessage(int message);

protected:
    CQueueThread(AutoResetEvent& exitEvent, QObject* parent);

    // Every message but WM_EXEC_QUIT, on the worker thread.
    virtual void OnThreadMessage(int message) = 0;

private:
    void run() override;
    int TakeMessage();

    AutoResetEvent& m_exitEvent;
    QMutex m_queueLock;
    QWaitCondition m_queueChanged;
    QQueue<int> m_queue;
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
