#include "QueueThread.h"

#include "WorkerMessages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>

void AutoResetEvent::Set()
{
    QMutexLocker locker(&m_lock);
    m_bSet = true;
    m_changed.wakeOne();
}

void AutoResetEvent::Wait()
{
    QMutexLocker locker(&m_lock);
    while (!m_bSet)
        m_changed.wait(&m_lock);
    m_bSet = false;
}

bool AutoResetEvent::WaitFor(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    QMutexLocker locker(&m_lock);
    while (!m_bSet) {
        if (!m_changed.wait(&m_lock, deadline))
            break;
    }
    const bool set = m_bSet;
    m_bSet = false;
    return set;
}

CQueueThread::CQueueThread(AutoResetEvent& exitEvent, QObject* parent)
    : QThread(parent), m_exitEvent(exitEvent)
{
}

RunId CQueueThread::PostThreadMessage(int message)
{
    QMutexLocker locker(&m_queueLock);
    const RunId run = message == WorkerMessage::WM_EXEC_START ? ++m_lastPosted : 0;
    if (run)
        m_lastAsked.store(run);
    m_queue.enqueue(Message{message, run});
    m_queueChanged.wakeOne();
    return run;
}

void CQueueThread::RequestStop(RunId run)
{
    if (run <= m_lastEnded.load())
        return;
    QMutexLocker locker(&m_stopLock);
    m_stops.insert(run);
}

bool CQueueThread::RunPending() const
{
    return m_lastEnded.load() < m_lastAsked.load();
}

bool CQueueThread::StopRequested() const
{
    if (m_bInterrupted.load())
        return true;
    QMutexLocker locker(&m_stopLock);
    return m_stops.contains(m_currentRun);
}

CQueueThread::Message CQueueThread::TakeMessage()
{
    QMutexLocker locker(&m_queueLock);
    while (m_queue.isEmpty())
        m_queueChanged.wait(&m_queueLock);
    return m_queue.dequeue();
}

void CQueueThread::run()
{
    for (;;) {
        const Message message = TakeMessage();
        if (message.message == WorkerMessage::WM_EXEC_QUIT)
            break;
        if (message.message != WorkerMessage::WM_EXEC_START)
            continue;
        m_currentRun = message.run;
        OnRunStarted(message.run);
        const RunOutcome outcome = OnRun();
        m_currentRun = 0;
        {
            QMutexLocker locker(&m_stopLock);
            m_stops.remove(message.run);
        }
        // Counted as ended before the window hears it, so that the window, once told,
        // finds no run pending.
        m_lastEnded.store(message.run);
        OnRunEnded(message.run, outcome);
    }
    m_exitEvent.Set();
}

void ServeQueuedCallsWhile(const std::atomic<int>& inFlight)
{
    const bool canServe = QCoreApplication::instance() && QThread::currentThread()->eventDispatcher();
    while (inFlight.load() > 0) {
        if (canServe)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        else
            QThread::msleep(1);
    }
}
