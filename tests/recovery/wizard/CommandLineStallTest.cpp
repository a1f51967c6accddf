// QMRecovery on the command line while its server freezes (SIGSTOP) in the middle of a
// table: the table fails with "服务器无响应" and the run ends; a stop (SIGTERM) ends it
// without waiting out the read timeout; a long statement on a server that answers is not
// cut off. Each row has a private server.
#include "JoiningThread.h"
#include "PrivateServer.h"
#include "ProgramKind.h"
#include "ProgramRun.h"
#include "TestFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <thread>

namespace {

const QString kDatabase = QStringLiteral("stall_db");

} // namespace

class TestCommandLineStall : public QObject
{
    Q_OBJECT
private slots:
    void serverStopsAnswering_data();
    void serverStopsAnswering();
};

void TestCommandLineStall::serverStopsAnswering_data()
{
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<bool>("freeze");
    QTest::addColumn<bool>("terminate");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines"); // standard output, line by line

    const QString silent = QStringLiteral("导入失败:服务器无响应");
    QTest::newRow("frozen mid-table")
        << 3 << true << false << 1
        << QStringList{QStringLiteral("b") + silent, QStringLiteral("a") + silent,
                       QStringLiteral("共2个文件，成功0个，失败2个。")};
    // The timeout is far beyond the bound the test waits for the program.
    QTest::newRow("frozen mid-table, then SIGTERM")
        << 600 << true << true << 1
        << QStringList{QStringLiteral("b") + silent, QStringLiteral("手动终止了数据库恢复操作！"),
                       QStringLiteral("共2个文件，已恢复1个：成功0个，失败1个；未恢复1个。")};
    // The statement outlasts the timeout while the server answers the pings (the proof is
    // left out: these files have no manifest, which the proof's own tests cover).
    QTest::newRow("long statement, server answering")
        << 3 << false << false << 0
        << QStringList{QStringLiteral("b") + QString(39, QLatin1Char('.')) + QStringLiteral("导入成功"),
                       QStringLiteral("a") + QString(39, QLatin1Char('.')) + QStringLiteral("导入成功"),
                       QStringLiteral("共2个文件，成功2个，失败0个。")};
}

void TestCommandLineStall::serverStopsAnswering()
{
    QFETCH(int, timeoutSeconds);
    QFETCH(bool, freeze);
    QFETCH(bool, terminate);
    QFETCH(int, status);
    QFETCH(QStringList, lines);

    PrivateServer server;
    QString why;
    QVERIFY2(server.Start(&why), qPrintable(why));
    const TestServer& live = server.Server();
    bool ok = false;
    live.RunSql(QStringLiteral("CREATE DATABASE %1;").arg(kDatabase), QString(), &ok);
    QVERIFY(ok);

    FakeInstallation install(QStringLiteral("QMRecovery"));
    QVERIFY(install.IsValid());
    install.WriteServiceIni(live.host, live.port, live.user, live.password, QStringLiteral("mysql"));
    const QString program = install.ProgramFolder() + QStringLiteral("QMRecovery");
    QVERIFY(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = install.Root() + QStringLiteral("bak/");
    QDir().mkpath(folder + kDatabase);
    // Tables are restored in reverse order of names: b first. Another session holds b for
    // six seconds, so b's file waits on the server (a table file touches only its table).
    WriteWholeFile(
        folder + kDatabase + QStringLiteral("/b.sql"),
        "DROP TABLE IF EXISTS `b`;\nCREATE TABLE `b` (id INT PRIMARY KEY);\nINSERT INTO `b` VALUES (1);\n");
    WriteWholeFile(folder + kDatabase + QStringLiteral("/a.sql"),
                   "CREATE TABLE `a` (id INT PRIMARY KEY);\nINSERT INTO `a` VALUES (2);\n");
    live.RunSql(QStringLiteral("CREATE TABLE b (old INT);"), kDatabase, &ok);
    QVERIFY(ok);
    JoiningThread holder([&live] {
        live.RunSql(QStringLiteral("LOCK TABLES b WRITE; DO SLEEP(6); UNLOCK TABLES;"), kDatabase);
    });
    QTRY_VERIFY_WITH_TIMEOUT(live.Running(QStringLiteral("DO SLEEP")), 60000);

    QProcessEnvironment environment = HeadlessEnvironment();
    environment.insert(QStringLiteral("QM_READ_TIMEOUT"), QString::number(timeoutSeconds));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::tempPath());
    process.start(program, {QStringLiteral("--restore"), QStringLiteral("--folder"), folder,
                            QStringLiteral("--database"), kDatabase, QStringLiteral("--all"),
                            QStringLiteral("--yes"), QStringLiteral("--no-proof")});
    QVERIFY(process.waitForStarted());
    if (freeze) {
        // Frozen while the client waits for the first table's statement.
        QTRY_VERIFY_WITH_TIMEOUT(live.Running(QStringLiteral("DROP TABLE")), 60000);
        QVERIFY(server.Freeze());
    }
    if (terminate)
        process.terminate();
    const bool ended = process.waitForFinished(terminate ? 60000 : 600000);
    server.Thaw();
    holder.join();
    QVERIFY(ended);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
    // Nothing of the frozen run reached the server (b is still the other session's); the
    // answered one restored both tables.
    const QStringList tables = live.BaseTables(kDatabase);
    QCOMPARE(tables, freeze ? QStringList{QStringLiteral("b")}
                            : (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(live.RunSql(QStringLiteral(
                             "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = '%1' "
                             "AND table_name = 'b' AND column_name = 'id';")
                             .arg(kDatabase))
                 .trimmed(),
             freeze ? QStringLiteral("0") : QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestCommandLineStall)
#include "CommandLineStallTest.moc"
