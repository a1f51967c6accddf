// The server freezes (SIGSTOP) while a scheduled task dumps its tables: the task run of
// the real program ends, the table fails with "服务器无响应", and a stop (SIGTERM) is
// honoured at once instead of waiting out the read timeout; a dump that is quiet while the
// server answers is waited for. Each row has a private server.
#include "GbkText.h"
#include "PrivateServer.h"
#include "TaskFixture.h"
#include "TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

const QString kOa = QStringLiteral("stall_oa");
const QString kData = QStringLiteral("stall_data");

// The task's log lines so far (the run's log in the database folder).
QString TaskLog(const QString& databaseFolder)
{
    QString text;
    for (const QString& log : QDir(databaseFolder).entryList({QStringLiteral("Log*.log")}, QDir::Files))
        text += ReadGbk(databaseFolder + log);
    return text;
}

} // namespace

class TestBackupStall : public QObject
{
    Q_OBJECT
private slots:
    void frozenMidDump_data();
    void frozenMidDump();
};

void TestBackupStall::frozenMidDump_data()
{
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<bool>("freeze");
    QTest::addColumn<bool>("terminate");
    QTest::addColumn<QString>("status"); // standard output starts so
    // The table waits out the (shortened) read timeout, then fails; the task row is left
    // to the server, which is frozen when the run ends.
    QTest::newRow("frozen") << 3 << true << false << "-ERR ";
    // A stop does not wait for the timeout (far longer than the test's bound) to give the
    // stalled table up; the server is thawed once it has, so the run can record its end.
    QTest::newRow("frozen, then SIGTERM") << 600 << true << true << "-ERR 操作已终止";
    // The dump program is quiet for twice the timeout while the server answers: waited for.
    QTest::newRow("quiet dump, server answering") << 3 << false << false << "+OK";
}

void TestBackupStall::frozenMidDump()
{
    QFETCH(int, timeoutSeconds);
    QFETCH(bool, freeze);
    QFETCH(bool, terminate);
    QFETCH(QString, status);

    PrivateServer frozen;
    QString why;
    QVERIFY2(frozen.Start(&why), qPrintable(why));
    const TestServer& server = frozen.Server();
    OaTaskTables oa(server, kOa);
    QVERIFY2(oa.Create(), qPrintable(oa.LastError()));
    bool ok = false;
    server.RunSql(QStringLiteral("CREATE DATABASE %1; USE %1; CREATE TABLE a (id INT PRIMARY KEY, v TEXT);"
                                 "CREATE TABLE b (id INT PRIMARY KEY, v TEXT);"
                                 "INSERT INTO a VALUES (1, 'x'), (2, 'y'); INSERT INTO b VALUES (1, 'z');")
                      .arg(kData),
                  QString(), &ok);
    QVERIFY(ok);

    TaskInstallation install;
    QVERIFY(install.IsValid());
    install.WriteServiceIni(server, kOa);
    const QString hot = install.Root() + QStringLiteral("hot/");
    QVERIFY2(oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(oa.LastError()));
    QVERIFY2(oa.InsertTask(1, QStringLiteral(R"(<r><db name="%1"/></r>)").arg(kData)),
             qPrintable(oa.LastError()));
    // A table dump marks its start and waits for the word to go on, so the server is
    // frozen after the run has begun and before the dump program reaches it.
    const QString mark = install.Root() + QStringLiteral("started");
    const QString go = install.Root() + QStringLiteral("go");
    const QString dump = install.Root() + QStringLiteral("mysql5/bin/mysqldump");
    QDir().mkpath(install.Root() + QStringLiteral("mysql5/bin"));
    WriteWholeFile(dump, QStringLiteral("#!/bin/sh\ncase \" $* \" in *' --add-drop-table '*)\n"
                                        "  touch '%1'\n  while [ ! -e '%2' ]; do sleep 0.1; done;;\nesac\n"
                                        "exec '%3' \"$@\"\n")
                             .arg(mark, go, RealDump())
                             .toUtf8());
    QVERIFY(QFile::setPermissions(dump, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    qputenv("QM_READ_TIMEOUT", QByteArray::number(timeoutSeconds));
    QProcess process;
    StartProgram(process, install, {QStringLiteral("1")});
    qunsetenv("QM_READ_TIMEOUT");
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 60000);
    if (freeze)
        QVERIFY(frozen.Freeze());
    else
        QTest::qWait(2 * timeoutSeconds * 1000);
    WriteWholeFile(go, QByteArray());
    if (terminate) {
        process.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(
            TaskLog(hot + kData + QLatin1Char('/')).contains(QStringLiteral("服务器无响应")), 60000);
        QVERIFY(frozen.Thaw());
    }
    const ProgramRun result = FinishProgram(process);
    frozen.Thaw();

    QVERIFY2(result.out.startsWith(status), qPrintable(result.out));
    QCOMPARE(result.status, freeze ? 1 : 0);
    const QString log = TaskLog(hot + kData + QLatin1Char('/'));
    QCOMPARE(log.contains(QStringLiteral("服务器无响应")), freeze);
    if (terminate)
        QCOMPARE(oa.TaskRow(1), (QStringList{QStringLiteral("2"), QStringLiteral("操作已终止")}));
    else if (freeze)
        QVERIFY2(result.out.contains(QStringLiteral("导出失败：服务器无响应")), qPrintable(result.out));
    else
        QCOMPARE(oa.TaskRow(1).value(0), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestBackupStall)
#include "test_backup_stall.moc"
