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

void CQueueThread::PostThreadMessage(int message)
{
    QMutexLocker locker(&m_queueLock);
    m_queue.enqueue(message);
    m_queueChanged.wakeOne();
}

int CQueueThread::TakeMessage()
{
    QMutexLocker locker(&m_queueLock);
    while (m_queue.isEmpty())
        m_queueChanged.wait(&m_queueLock);
    return m_queue.dequeue();
}

void CQueueThread::run()
{
    for (;;) {
        const int message = TakeMessage();
        if (message == WorkerMessage::WM_EXEC_QUIT)
            break;
        OnThreadMessage(message);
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
