// A child program that prints nothing while its server is frozen (SIGSTOP) is given up
// once the server leaves the watch's pings unanswered; one that is quiet while the server
// answers is left to finish. Each row runs a real child against a private server.
#include "ChildProcessRunner.h"
#include "PrivateServer.h"
#include "QMUtility.h"
#include "ServerWatch.h"
#include "TestFolders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ChildOutcome)

namespace {

const RunnerTexts kTexts{QStringLiteral("创建管道失败"), QStringLiteral("不能复制句柄"),
                         QStringLiteral("调用MySQL程序时失败："), QStringLiteral("操作超时"),
                         QStringLiteral("服务器无响应")};
// Bounds every row: a child the watch failed to give up ends as TimedOut, not as a hang.
constexpr int kRowLimitMs = 120000;

// A port that accepts connections (the kernel completes them) and never answers.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

bool IsAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

} // namespace

class TestServerWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void quietChild_data();
    void quietChild();

private:
    PrivateServer m_server;
    QTemporaryDir m_dir;
};

void TestServerWatch::initTestCase()
{
    QString why;
    QVERIFY2(m_server.Start(&why), qPrintable(why));
    QVERIFY(m_dir.isValid());
}

void TestServerWatch::cleanup()
{
    m_server.Thaw();
}

void TestServerWatch::quietChild_data()
{
    QTest::addColumn<QString>("child");    // "fake": a shell that sleeps; else the client's name
    QTest::addColumn<int>("sleepSeconds"); // how long the fake child sleeps, printing nothing
    QTest::addColumn<QString>("server");   // "frozen", "live", "refusing" (wrong password), "listener"
    QTest::addColumn<bool>("stopRequested");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<ChildOutcome>("outcome");

    const auto silent = ChildOutcome::ServerSilent;
    const auto ended = ChildOutcome::Ended;
    QTest::newRow("quiet child, frozen server")
        << "fake" << 600 << "frozen" << false << 2000 << false << silent;
    QTest::newRow("quiet child, frozen server, streamed")
        << "fake" << 600 << "frozen" << false << 2000 << true << silent;
    QTest::newRow("quiet child, listener that never answers")
        << "fake" << 600 << "listener" << false << 2000 << false << silent;
    QTest::newRow("mysql client, frozen server")
        << "mysql" << 0 << "frozen" << false << 2000 << false << silent;
    QTest::newRow("mysqldump, frozen server, streamed")
        << "mysqldump" << 0 << "frozen" << false << 2000 << true << silent;
    // Quiet for longer than the timeout, while the server answers: not cut off.
    QTest::newRow("quiet child, live server") << "fake" << 5 << "live" << false << 2000 << false << ended;
    QTest::newRow("quiet child, live server, streamed")
        << "fake" << 5 << "live" << false << 2000 << true << ended;
    // A refused login is an answer too.
    QTest::newRow("quiet child, server refusing the login")
        << "fake" << 5 << "refusing" << false << 2000 << false << ended;
    // A stop gives a stalled child a moment only, however long the timeout.
    QTest::newRow("stop, frozen server") << "fake" << 600 << "frozen" << true << 600000 << false << silent;
    QTest::newRow("stop, frozen server, streamed")
        << "fake" << 600 << "frozen" << true << 600000 << true << silent;
    // A working child still finishes after a stop.
    QTest::newRow("stop, live server") << "fake" << 5 << "live" << true << 600000 << false << ended;
}

void TestServerWatch::quietChild()
{
    QFETCH(QString, child);
    QFETCH(int, sleepSeconds);
    QFETCH(QString, server);
    QFETCH(bool, stopRequested);
    QFETCH(int, timeoutMs);
    QFETCH(bool, stream);
    QFETCH(ChildOutcome, outcome);

    const TestServer& live = m_server.Server();
    CQMSetup setup = live.Setup(QStringLiteral("mysql"));
    SilentListener listener;
    if (server == QLatin1String("refusing"))
        setup.m_strPassword += QStringLiteral("-wrong");
    if (server == QLatin1String("listener")) {
        QVERIFY(listener.Port() > 0);
        setup.m_nPort = listener.Port();
    }
    const auto watch = std::make_shared<ServerWatch>(
        setup, [stopRequested] { return stopRequested; }, timeoutMs);

    const QString pidFile = m_dir.filePath(QStringLiteral("child.pid"));
    QFile::remove(pidFile);
    QString program;
    QStringList arguments;
    if (child == QLatin1String("fake")) {
        program = m_dir.filePath(QStringLiteral("quiet.sh"));
        WriteWholeFile(program, QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep %2\n")
                                    .arg(pidFile)
                                    .arg(sleepSeconds)
                                    .toUtf8());
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else {
        program = child;
        arguments << QStringLiteral("--host=") + live.host << QStringLiteral("--port=%1").arg(live.port)
                  << QStringLiteral("--user=") + live.user;
        if (child == QLatin1String("mysql"))
            arguments << QStringLiteral("-e") << QStringLiteral("SELECT 1");
        else
            arguments << QStringLiteral("--") << QStringLiteral("mysql") << QStringLiteral("db");
    }
    if (server == QLatin1String("frozen"))
        QVERIFY(m_server.Freeze());

    QList<RunnerLine> lines;
    ChildProcessRunner runner([&lines](const RunnerLine& line) { lines << line; }, kTexts);
    runner.SetLimits(ChildLimits{kRowLimitMs, kRowLimitMs});
    runner.SetServerWatch(watch);
    const ChildRunResult result =
        stream ? runner.Stream(program, arguments, live.password, [](const char*, qsizetype) { return true; })
               : runner.Run(program, arguments, live.password);
    m_server.Thaw();

    QCOMPARE(result.outcome, outcome);
    if (outcome == ChildOutcome::ServerSilent) {
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).text, QStringLiteral("服务器无响应"));
        QCOMPARE(lines.at(0).color, ReportColor::Red);
    } else {
        QVERIFY2(result.ExitedCleanly(), qPrintable(result.output));
        QCOMPARE(lines.size(), 0);
    }
    // The child given up is gone with its group.
    if (child == QLatin1String("fake")) {
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        QVERIFY(!IsAlive(pid.readAll().trimmed().toLongLong()));
    }
}

QTEST_GUILESS_MAIN(TestServerWatch)
#include "test_server_watch.moc"
