#pragma once

#include "QueueThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

// The protocol between a window and its worker. The window asks for a run and gets the
// run's identity back; the worker announces that run's start, its report lines (with
// the percentage done) and its end, each tagged with the identity. A window shows only
// the run it started and leaves its state only on that run's end event, so a line or
// the end of an earlier, stopped run can never pass for the current one.

// The window of a worker whose report lines are of type Report. All three calls come on
// the worker's thread, which waits until each returns; a report lives only for the call.
template <class Report> class IRunWindow
{
public:
    virtual ~IRunWindow() = default;
    virtual void OnRunStarted(RunId run) { Q_UNUSED(run); }
    virtual void OnRunReport(RunId run, int percent, const Report& report) = 0;
    virtual void OnRunEnded(RunId run, RunOutcome outcome)
    {
        Q_UNUSED(run);
        Q_UNUSED(outcome);
    }
};

// A queue worker that tells its window about each run.
template <class Report> class CRunWorker : public CQueueThread
{
public:
    using Window = IRunWindow<Report>;

    // The window that receives the events, or none. Detaching (nullptr) returns only
    // when no event is being delivered to the old window any more; meanwhile the
    // calling thread keeps serving the calls queued into it, so an event on its way
    // completes instead of dead-locking.
    void SetReportWindow(Window* window) { m_window.Set(window, this); }

protected:
    using CQueueThread::CQueueThread;

    // One report line of the current run; false when no window took it.
    bool DeliverReport(int percent, const Report& report)
    {
        const RunId run = CurrentRun();
        return m_window.Deliver([&](Window* window) { window->OnRunReport(run, percent, report); });
    }

private:
    void OnRunStarted(RunId run) override
    {
        m_window.Deliver([run](Window* window) { window->OnRunStarted(run); });
    }
    void OnRunEnded(RunId run, RunOutcome outcome) override
    {
        m_window.Deliver([run, outcome](Window* window) { window->OnRunEnded(run, outcome); });
    }

    ReportWindowSlot<Window> m_window;
};

// Runs `call` on the thread of `target`, waiting for it: directly when already there.
template <class Call> void CallAndWait(QObject* target, Call&& call)
{
    if (QThread::currentThread() == target->thread())
        call();
    else
        QMetaObject::invokeMethod(target, std::forward<Call>(call), Qt::BlockingQueuedConnection);
}
