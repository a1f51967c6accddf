// Work started off the interface thread answers on it, and never into a receiver that
// went away meanwhile.
#include "BackgroundCall.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

// Each test runs on the main thread, which also owns the receivers. Answers and deliveries
// therefore wait in that thread's event queue until the test lets it run.
class TestBackgroundCall : public QObject
{
    Q_OBJECT
private slots:
    void workRunsAsideAndAnswersOnReceiversThread();
    void answerDroppedWhenReceiverIsGone();
    void deliveriesArriveInOrderWhileReceiverLives();
};

void TestBackgroundCall::workRunsAsideAndAnswersOnReceiversThread()
{
    QObject receiver;
    // Atomic because the working thread writes it while this thread may read it. `thenThread` and
    // `answer` need no such care, as only the answer writes them, on this thread.
    std::atomic<QThread*> workThread{nullptr};
    QThread* thenThread = nullptr;
    int result = 0;
    int answer = 0;
    BackgroundCall::Start(
        [&] {
            workThread.store(QThread::currentThread());
            result = 42;
        },
        &receiver,
        [&] {
            thenThread = QThread::currentThread();
            answer = result;
        });
    // QTRY_VERIFY keeps processing events while it waits. A plain loop here would block the very
    // queue the answer comes through.
    QTRY_VERIFY(thenThread != nullptr);
    QVERIFY(workThread.load() != nullptr);
    QVERIFY(workThread.load() != QThread::currentThread());
    QCOMPARE(thenThread, QThread::currentThread());
    QCOMPARE(answer, 42);
}

// The receiver goes while the work still runs: neither the answer nor a delivery
// reaches it.
void TestBackgroundCall::answerDroppedWhenReceiverIsGone()
{
    auto receiver = std::make_unique<QObject>();
    const QPointer<QObject> target(receiver.get());
    // Holds the work back until the receiver has been destroyed, so the order is fixed and not
    // left to timing.
    QSemaphore go;
    std::atomic<QThread*> workThread{nullptr};
    bool answered = false;
    bool delivered = false;
    // The handle is kept so that the test can wait for the end of the work; no answer will come to
    // tell it.
    const OwnThread<void> call = BackgroundCall::Start(
        [&] {
            workThread.store(QThread::currentThread());
            go.acquire();
            BackgroundCall::Deliver(target, [&delivered](QObject*) { delivered = true; });
        },
        receiver.get(), [&answered] { answered = true; });
    // Makes sure the work has begun before the receiver goes, so this tests a loss during the work
    // and not before it.
    QTRY_VERIFY(workThread.load() != nullptr);
    receiver.reset();
    go.release();
    // Once the work ended, the answer and the delivery, had they been sent, wait in the queue.
    QVERIFY(call.WaitFor(10000));
    QCoreApplication::processEvents();
    QVERIFY(!answered);
    QVERIFY(!delivered);
}

void TestBackgroundCall::deliveriesArriveInOrderWhileReceiverLives()
{
    QObject receiver;
    const QPointer<QObject> target(&receiver);
    QList<int> seen;
    QList<QThread*> threads;
    bool ended = false;
    BackgroundCall::Start(
        [target, &seen, &threads] {
            // `i` is captured by value, so each delivery carries its own number even though the
            // loop is over by the time it runs.
            for (int i = 1; i <= 5; ++i)
                BackgroundCall::Deliver(target, [i, &seen, &threads](QObject*) {
                    seen << i;
                    threads << QThread::currentThread();
                });
        },
        &receiver, [&ended] { ended = true; });
    QTRY_VERIFY(ended);
    QCoreApplication::processEvents();
    QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5}));
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestBackgroundCall)
#include "test_background_call.moc"
