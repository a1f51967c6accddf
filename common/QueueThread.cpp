#include "QueueThread.h"

#include "WorkerMessages.h"

#include <QCoreApplication>
#include <QMutexLocker>

CQueueThread::CQueueThread(int jobThreads, QObject* parent) : QThread(parent), m_jobs(jobThreads) {}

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
    if (run == m_currentRun.load())
        m_jobs.Stop();
    else
        m_stops.insert(run);
}

bool CQueueThread::RunPending() const
{
    return m_lastEnded.load() < m_lastAsked.load();
}

void CQueueThread::QuitAndWait()
{
    PostThreadMessage(WorkerMessage::WM_EXEC_QUIT);
    wait();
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
        {
            QMutexLocker locker(&m_stopLock);
            m_currentRun.store(message.run);
            m_jobs.Reset(m_stops.contains(message.run) || m_bInterrupted.load());
            m_stops.remove(message.run);
        }
        // An interrupt is a lock-free store and may have come between the two above.
        if (m_bInterrupted.load())
            m_jobs.Stop();
        OnRunStarted(message.run);
        const RunOutcome outcome = OnRun();
        {
            QMutexLocker locker(&m_stopLock);
            m_currentRun.store(0);
            m_stops.remove(message.run);
        }
        // Counted as ended before the window hears it, so that the window, once told,
        // finds no run pending.
        m_lastEnded.store(message.run);
        OnRunEnded(message.run, outcome);
    }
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
