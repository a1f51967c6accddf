// Work on a thread of its own: its owner may wait with a limit and leave work that hangs
// behind, without waiting for it; the work still ends by itself, and what it captured
// goes with it. Its value is there once it ended.
#include "OwnThread.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>

class TestOwnThread : public QObject
{
    Q_OBJECT
private slots:
    void valueOnceEnded();
    void ownerLeavesHungWork();
};

void TestOwnThread::valueOnceEnded()
{
    const Qt::HANDLE caller = QThread::currentThreadId();
    const OwnThread<Qt::HANDLE> work =
        OwnThread<Qt::HANDLE>::Start([] { return QThread::currentThreadId(); });
    QVERIFY(work.WaitFor(60 * 1000));
    QVERIFY(work.Value() != caller);
    // Ended stays ended: a second look needs no wait.
    QVERIFY(work.WaitFor(0));
    QVERIFY(!OwnThread<int>().WaitFor(0));
}

void TestOwnThread::ownerLeavesHungWork()
{
    const auto gate = std::make_shared<QSemaphore>();
    const auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = captured; // the test's hold and the work's
    QSemaphore began;
    {
        const OwnThread<void> work = OwnThread<void>::Start([gate, captured, &began] {
            began.release();
            gate->acquire();
        });
        QVERIFY(began.tryAcquire(1, 60 * 1000));
        // The work hangs: a limited wait gives up, the handle goes without joining it.
        QVERIFY(!work.WaitFor(50));
    }
    QCOMPARE(watch.use_count(), 2);
    gate->release();
    // Once the work returns, its thread lets go of what it captured.
    QTRY_VERIFY_WITH_TIMEOUT(watch.use_count() == 1, 60 * 1000);
}

QTEST_GUILESS_MAIN(TestOwnThread)
#include "test_own_thread.moc"
