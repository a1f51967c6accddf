#pragma once

#include <QMutex>
#include <QWaitCondition>

namespace qmbackup {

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

// Set by the worker as the very last thing its thread does; the application waits for
// it, without a time limit, before the process ends.
extern AutoResetEvent g_eventWorkerExit;

} // namespace qmbackup
