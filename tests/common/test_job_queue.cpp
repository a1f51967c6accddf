// A run's jobs: a stop of the run, or of one job, reaches a job whose child program is
// silent (the child is ended, not waited out) and drops a job still queued before it
// begins; a job waited for that no thread took runs on the waiting thread.
#include "ChildProcessRunner.h"
#include "JobQueue.h"
#include "TestFolders.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

Q_DECLARE_METATYPE(ChildOutcome)

namespace {

const RunnerTexts kTexts{QStringLiteral("创建管道失败"), QStringLiteral("不能复制句柄"),
                         QStringLiteral("调用MySQL程序时失败："), QStringLiteral("操作超时"), QString()};

// Whether the process still exists (a zombie counts: it was not reaped).
bool Alive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

class TestJobQueue : public QObject
{
    Q_OBJECT
private slots:
    void stopReachesJob_data();
    void stopReachesJob();
    void waitedJobRunsOnWaitingThread();
};

void TestJobQueue::stopReachesJob_data()
{
    QTest::addColumn<bool>("wholeRun"); // the run's stop, or the job's own
    QTest::addColumn<bool>("begun");    // the job runs its child, or waits for a thread

    QTest::newRow("run stopped, child silent") << true << true;
    QTest::newRow("run stopped, job queued") << true << false;
    QTest::newRow("job stopped, child silent") << false << true;
    QTest::newRow("job stopped, job queued") << false << false;
}

void TestJobQueue::stopReachesJob()
{
    QFETCH(bool, wholeRun);
    QFETCH(bool, begun);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // Prints nothing for far longer than the test's bound, like a client held by a lock.
    const QString program = dir.filePath(QStringLiteral("silent.sh"));
    WriteWholeFile(program,
                   QStringLiteral("#!/bin/sh\necho $$ > '%1.part'\nmv '%1.part' '%1'\nexec sleep 600\n")
                       .arg(pidFile)
                       .toUtf8());
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    JobQueue queue(1);
    // Holds the queue's only thread when the job is to wait for one; ends on a stop of the
    // run or when released, and says which.
    QSemaphore release;
    QSemaphore holding;
    Job<bool> holder;
    if (!begun) {
        holder = queue.Submit([&](const JobStop& stop) {
            holding.release();
            while (!stop.Requested() && !release.tryAcquire(1, 10)) {
            }
            return stop.Requested();
        });
        QVERIFY(holding.tryAcquire(1, 60000));
    }
    std::atomic<bool> bodyRan{false};
    const Job<ChildOutcome> job = queue.Submit([&](const JobStop& stop) {
        bodyRan.store(true);
        const ChildProcessRunner runner(nullptr, kTexts);
        return runner
            .Stream(
                program, {}, QString(), [](const char*, qsizetype) { return true; },
                [&stop] { return stop.Requested(); })
            .outcome;
    });
    pid_t child = 0;
    if (begun) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 60000);
        child = pid_t(ReadWholeFile(pidFile).trimmed().toInt());
        QVERIFY(child > 0);
    }

    if (wholeRun)
        queue.Stop();
    else
        job.Cancel();
    QCOMPARE(job.Wait(), begun);
    QCOMPARE(bodyRan.load(), begun);
    if (begun) {
        QCOMPARE(job.Value(), ChildOutcome::Rejected);
        QVERIFY(!Alive(child));
    } else {
        QVERIFY(!QFile::exists(pidFile));
        // Only a stop of the whole run reaches the other job.
        release.release();
        QVERIFY(holder.Wait());
        QCOMPARE(holder.Value(), wholeRun);
    }
}

void TestJobQueue::waitedJobRunsOnWaitingThread()
{
    // The queue's one thread runs the outer job, which hands in and waits for another:
    // without a thread to spare, the inner job runs on the outer one's.
    JobQueue queue(1);
    const Job<QString> outer = queue.Submit([&queue](const JobStop&) {
        const Job<QString> inner = queue.Submit([](const JobStop&) { return QStringLiteral("inner"); });
        return inner.Wait() ? QStringLiteral("outer+") + inner.Value() : QStringLiteral("dropped");
    });
    QVERIFY(outer.Wait());
    QCOMPARE(outer.Value(), QStringLiteral("outer+inner"));
}

QTEST_GUILESS_MAIN(TestJobQueue)
#include "test_job_queue.moc"
