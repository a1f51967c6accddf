// A restore whose server freezes (SIGSTOP) in the middle of a statement fails that table
// with "服务器无响应", on the single-file path (schema items, fallbacks) and on the batch
// path alike; a statement that outlasts the timeout on a server that answers is restored.
#include "BatchRestore.h"
#include "JoiningThread.h"
#include "OaInstallation.h"
#include "PrivateServer.h"
#include "ServerWatch.h"
#include "TableRestore.h"
#include "TestFolders.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace qmrecovery;

namespace {

const QString kDatabase = QStringLiteral("stall_restore");
constexpr int kTimeoutMs = 2000;

} // namespace

class TestRecoveryStall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void frozenMidStatement_data();
    void frozenMidStatement();

private:
    PrivateServer m_server;
    QTemporaryDir m_dir;
};

void TestRecoveryStall::initTestCase()
{
    QString why;
    QVERIFY2(m_server.Start(&why), qPrintable(why));
    QVERIFY(m_dir.isValid());
}

void TestRecoveryStall::cleanup()
{
    m_server.Thaw();
}

void TestRecoveryStall::frozenMidStatement_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<bool>("freeze");
    QTest::addColumn<QString>("line");
    const QString silent = QStringLiteral("t导入失败:服务器无响应");
    const QString restored = QStringLiteral("t") + QString(39, QLatin1Char('.')) + QStringLiteral("导入成功");
    QTest::newRow("single file, frozen") << false << true << silent;
    QTest::newRow("batch, frozen") << true << true << silent;
    QTest::newRow("single file, answering") << false << false << restored;
    QTest::newRow("batch, answering") << true << false << restored;
}

void TestRecoveryStall::frozenMidStatement()
{
    QFETCH(bool, batch);
    QFETCH(bool, freeze);
    QFETCH(QString, line);

    const TestServer& server = m_server.Server();
    bool ok = false;
    server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(kDatabase), QString(),
                  &ok);
    QVERIFY(ok);
    // Another session holds the table for five seconds, so the file's first statement
    // waits on the server; a table file may only touch its own table.
    server.RunSql(QStringLiteral("CREATE TABLE t (old INT);"), kDatabase, &ok);
    QVERIFY(ok);
    JoiningThread holder([&server] {
        server.RunSql(QStringLiteral("LOCK TABLES t WRITE; DO SLEEP(5); UNLOCK TABLES;"), kDatabase);
    });
    const QDeadlineTimer held(60000);
    while (!server.Running(QStringLiteral("DO SLEEP")) && !held.hasExpired())
        QTest::qWait(50);
    const QString file = m_dir.filePath(QStringLiteral("t.sql"));
    WriteWholeFile(file, "DROP TABLE IF EXISTS `t`;\nCREATE TABLE `t` (id INT PRIMARY KEY);\n");
    const QString client = OaInstallation::FindClientProgram(QStringLiteral("mysql"));
    QVERIFY(!client.isEmpty());
    const CQMSetup setup = server.Setup(kDatabase);
    RestoreTarget target = RestoreTarget::From(setup, client, kDatabase);
    target.watch = std::make_shared<ServerWatch>(setup, ServerWatch::StopCheck(), kTimeoutMs);

    QList<ItemLine> lines;
    bool restored = false;
    JoiningThread restore([&] {
        const ReportFn report = [&lines](const QString& html, RgbValue color) {
            lines << ItemLine{html, color};
        };
        if (!batch) {
            restored = RestoreTableFile(target, file, QStringLiteral("t"), report);
            return;
        }
        BatchRestore run(
            target, m_dir.path() + QLatin1Char('/'),
            [&](int, const RestoreOutcome& result) {
                restored = result.bSucceeded;
                lines = result.lines;
            },
            [] { return false; });
        run.Run({RestoreItem{QStringLiteral("t.sql"), TableSource{false, file, QString(), QString()},
                             ScriptScope{ScriptScope::Kind::Table, "t"}}},
                1);
    });
    // Frozen while the client waits for the statement; the thread is joined before any check.
    bool reached = !freeze;
    bool frozen = false;
    if (freeze) {
        const QDeadlineTimer deadline(60000);
        while (!(reached = server.Running(QStringLiteral("DROP TABLE"))) && !deadline.hasExpired())
            QTest::qWait(50);
        frozen = reached && m_server.Freeze();
    }
    restore.join();
    m_server.Thaw();
    holder.join();
    QVERIFY(reached);
    QCOMPARE(frozen, freeze);

    QCOMPARE(restored, !freeze);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).html, line);
    QCOMPARE(lines.at(0).color, freeze ? ReportColor::Red : ReportColor::DarkGreen);
    // The file's own table only when the file ran to its end.
    QCOMPARE(server
                 .RunSql(QStringLiteral(
                             "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = '%1' "
                             "AND table_name = 't' AND column_name = 'id';")
                             .arg(kDatabase))
                 .trimmed(),
             freeze ? QStringLiteral("0") : QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestRecoveryStall)
#include "test_recovery_stall.moc"
