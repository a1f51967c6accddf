#include "BackupWorker.h"
#include "EngineTestSupport.h"
#include "GbkText.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "RecordingWindow.h"
#include "TestFolders.h"

#include <QtTest>

using namespace qmbackup;

namespace {

// A window as the interface builds it: each report is a blocking call into the
// interface thread, which takes a moment to show the line.
class BlockingWindow : public QObject, public IReportWindow
{
public:
    void OnRunReport(RunId, int percent, const ProgressReport& report) override
    {
        QMetaObject::invokeMethod(
            this,
            [this, percent, report] {
                QThread::msleep(20);
                m_lines << QStringLiteral("%1 %2").arg(percent).arg(report.strText);
            },
            Qt::BlockingQueuedConnection);
    }
    QStringList m_lines;
};

} // namespace

class TestBackupWorker : public QObject
{
    Q_OBJECT

    // Settings whose server is unreachable: every run is quick and fully reported.
    static CQMSetup UnreachableSetup(const FakeInstallation& install)
    {
        CQMSetup setup;
        setup.m_strHost = QStringLiteral("127.0.0.1");
        setup.m_nPort = UnusedPort();
        setup.m_strSavePath = install.Root() + QStringLiteral("save/");
        return setup;
    }

private slots:
    void initTestCase()
    {
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
    }

    // Detaching the window in the middle of a run neither dead-locks nor loses the
    // rest of the run: the remaining lines go to the worker's log.
    void detachDuringRun()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        const CQMSetup setup = UnreachableSetup(install);
        BlockingWindow window;
        BackupWorker worker(setup, m_language);
        worker.SetReportWindow(&window);
        worker.start();
        worker.RequestRun();

        QElapsedTimer clock;
        clock.start();
        while (window.m_lines.size() < 2 && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(window.m_lines.size() >= 2);
        worker.SetReportWindow(nullptr);
        const int shown = window.m_lines.size();
        worker.RequestQuit();
        QVERIFY(worker.wait(60000));
        worker.wait();

        QCOMPARE(window.m_lines.size(), shown);
        QVERIFY2(window.m_lines.first().startsWith(QStringLiteral("0 数据库QM_OA连接失败! ")),
                 qPrintable(window.m_lines.first()));
        QFile log(worker.Log().DailyLogFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = GbkText::Decode(log.readAll());
        // The counts, then the failure they alone would not show.
        QVERIFY2(text.contains(QStringLiteral("] 0个导出失败.\r\n")) &&
                     text.trimmed()
                         .section(QStringLiteral("\r\n"), -1)
                         .contains(QStringLiteral("数据库QM_APP连接失败!")),
                 qPrintable(text));
    }

    // Messages are handled in order: a quit posted behind two runs waits for both.
    void queueOrder()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        const CQMSetup setup = UnreachableSetup(install);
        BlockingWindow window;
        BackupWorker worker(setup, m_language);
        worker.SetReportWindow(&window);
        worker.start();
        worker.RequestRun();
        worker.RequestRun();
        worker.RequestQuit();
        worker.RequestRun();
        QElapsedTimer clock;
        clock.start();
        while (!worker.isFinished() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(worker.wait(1000));
        QCOMPARE(window.m_lines.count(QStringLiteral("0 0个导出失败.")), 2);
    }

    // A stop names its run: asked for a run still waiting in the queue it is honoured
    // when that run begins, and it touches neither the run under way nor the next one.
    // Each run's events carry its own identity, and its end is an event of its own.
    void stopNamesItsRun()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        const CQMSetup setup = UnreachableSetup(install);
        RecordingWindow window;
        QSemaphore firstReport, release;
        bool held = false; // worker thread only
        window.SetHook([&](const RecordingWindow::Line& line) {
            if (line.run == 1 && !held) {
                held = true;
                firstReport.release();
                release.acquire();
            }
        });
        BackupWorker worker(setup, m_language);
        worker.SetReportWindow(&window);
        worker.start();
        QCOMPARE(worker.RequestRun(), 1);
        QCOMPARE(worker.RequestRun(), 2);
        QCOMPARE(worker.RequestRun(), 3);
        QVERIFY(firstReport.tryAcquire(1, 60000));
        QVERIFY(worker.RunPending());
        worker.RequestStop(2);
        release.release();
        worker.RequestQuit();
        QVERIFY(worker.wait(120000));
        worker.wait();
        QVERIFY(!worker.RunPending());

        QStringList events;
        for (const RecordingWindow::Event& event : window.Events())
            events << QStringLiteral("%1 %2").arg(event.run).arg(event.what);
        // Nothing can be reached: a run that is not stopped fails.
        QCOMPARE(events,
                 (QStringList{"1 started", "1 failed", "2 started", "2 stopped", "3 started", "3 failed"}));
        QStringList stopLines;
        for (const RecordingWindow::Line& line : window.Lines()) {
            if (line.report.strText == QStringLiteral("操作已终止"))
                stopLines << QString::number(line.run);
        }
        QCOMPARE(stopLines, QStringList{QStringLiteral("2")});
    }

    // A stop for a run that has ended is void: the next run goes its whole way.
    void stopAfterEndIsVoid()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        const CQMSetup setup = UnreachableSetup(install);
        RecordingWindow window;
        BackupWorker worker(setup, m_language);
        worker.SetReportWindow(&window);
        worker.start();
        const RunId first = worker.RequestRun();
        QTRY_VERIFY_WITH_TIMEOUT(!worker.RunPending(), 60000);
        worker.RequestStop(first);
        worker.RequestRun();
        worker.RequestQuit();
        QVERIFY(worker.wait(60000));
        worker.wait();
        QCOMPARE(window.Events().size(), 4);
        QCOMPARE(window.Events().last().what, QStringLiteral("failed"));
        for (const RecordingWindow::Line& line : window.Lines())
            QVERIFY(line.report.strText != QStringLiteral("操作已终止"));
    }

private:
    LanguageTable m_language;
};

QTEST_GUILESS_MAIN(TestBackupWorker)

#include "test_backup_worker.moc"
