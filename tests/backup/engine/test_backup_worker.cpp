#include "EngineTestSupport.h"
#include "ExecuteThread.h"
#include "GbkText.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "TestFolders.h"
#include "TestMain.h"

#include <QtTest>

using namespace qmbackup;

namespace {

// A window as the interface builds it: each report is a blocking call into the
// interface thread, which takes a moment to show the line.
class BlockingWindow : public QObject, public IReportWindow
{
public:
    void OnExecProgress(int percent, const ProgressReport& report) override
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
        m_language.InitPaths();
        m_language.Load(QString());
    }

    // Detaching the window in the middle of a run neither dead-locks nor loses the
    // rest of the run: the remaining lines go to the worker's log.
    void detachDuringRun()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        const CQMSetup setup = UnreachableSetup(install);
        BlockingWindow window;
        CExecuteThread worker(setup, m_language);
        worker.SetReportWindow(&window);
        worker.start();
        worker.PostThreadMessage(WorkerMessage::WM_EXEC_START);

        QElapsedTimer clock;
        clock.start();
        while (window.m_lines.size() < 2 && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(window.m_lines.size() >= 2);
        worker.SetReportWindow(nullptr);
        const int shown = window.m_lines.size();
        worker.PostThreadMessage(WorkerMessage::WM_EXEC_QUIT);
        QVERIFY(g_eventWorkerExit.WaitFor(60000));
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
        CExecuteThread worker(setup, m_language);
        worker.SetReportWindow(&window);
        worker.start();
        worker.PostThreadMessage(WorkerMessage::WM_EXEC_START);
        worker.PostThreadMessage(WorkerMessage::WM_EXEC_START);
        worker.PostThreadMessage(WorkerMessage::WM_EXEC_QUIT);
        worker.PostThreadMessage(WorkerMessage::WM_EXEC_START);
        QElapsedTimer clock;
        clock.start();
        while (!worker.isFinished() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(g_eventWorkerExit.WaitFor(1000));
        QCOMPARE(window.m_lines.count(QStringLiteral("0 0个导出失败.")), 2);
    }

private:
    LanguageTable m_language;
};

QM_TEST_MAIN(TestBackupWorker, ProgramKind::Backup)

#include "test_backup_worker.moc"
