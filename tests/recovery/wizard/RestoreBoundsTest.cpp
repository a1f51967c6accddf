// What a restore may touch besides the server, with the real QMRecovery on the command
// line: files only within the backup folder, and a temp folder that a killed run does not
// leave behind for good.
#include "ProgramRun.h"
#include "RunFolder.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString kDatabase = QStringLiteral("qm_bounds");
const QString kStamp = QStringLiteral("20240105080000");

void MakeExecutable(const QString& path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The run folders under a temp folder.
QStringList RunFolders(const QString& temp)
{
    return QDir(temp).entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class TestRestoreBounds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void linksStayWithinTheBackupFolder_data();
    void linksStayWithinTheBackupFolder();
    void killedRunsFolderGoesAtNextStart();

private:
    // An installation with the real QMRecovery and Service.ini pointing at the test server.
    QString Install(FakeInstallation& install) const;
    ProgramRun Run(const QString& program, const QStringList& arguments) const;

    TestServer m_server;
    QTemporaryDir m_dir;
};

void TestRestoreBounds::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
    bool ok = false;
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(kDatabase),
                    QString(), &ok);
    QVERIFY(ok);
}

void TestRestoreBounds::cleanupTestCase()
{
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(kDatabase));
}

QString TestRestoreBounds::Install(FakeInstallation& install) const
{
    install.WriteServiceIni(m_server.host, m_server.port, m_server.user, m_server.password,
                            QStringLiteral("QM_OA"));
    const QString program = install.ProgramFolder() + QStringLiteral("QMRecovery");
    QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"), program);
    MakeExecutable(program);
    return program;
}

ProgramRun TestRestoreBounds::Run(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment());
    process.start(program, arguments);
    return FinishProgram(process);
}

void TestRestoreBounds::linksStayWithinTheBackupFolder_data()
{
    QTest::addColumn<QString>("target"); // where t.sql leads, relative to the time point
    QTest::addColumn<int>("status");
    QTest::newRow("another time point") << QStringLiteral("../20240101000000/real.sql") << 0;
    QTest::newRow("outside the backup folder") << QStringLiteral("../../../secret.sql") << 1;
    QTest::newRow("absolute, outside") << m_dir.path() + QStringLiteral("/secret.sql") << 1;
    // Not a table at all: the listing leaves it out, so the command line refuses the name.
    QTest::newRow("dangling") << QStringLiteral("../nowhere.sql") << 2;
}

void TestRestoreBounds::linksStayWithinTheBackupFolder()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    const bool restored = status == 0;
    FakeInstallation install(QStringLiteral("QMRecovery"));
    const QString program = Install(install);
    // <m_dir>/secret.sql stands for a file of the machine that only root may read.
    WriteWholeFile(m_dir.path() + QStringLiteral("/secret.sql"),
                   "CREATE TABLE leaked (a INT);\nSELECT 'root-only text';\n");
    const QString root = install.Root() + QStringLiteral("bak/");
    const QString base = root + kDatabase + QLatin1Char('/');
    QVERIFY(QDir().mkpath(base + QStringLiteral("20240101000000")));
    QVERIFY(QDir().mkpath(base + kStamp));
    WriteWholeFile(base + QStringLiteral("20240101000000/real.sql"),
                   "DROP TABLE IF EXISTS t;\nCREATE TABLE t (a INT);\nINSERT INTO t VALUES (7);\n");
    // Outside the backup folder but inside the installation: seen from the time point,
    // ../../../ is the installation's root.
    QFile::copy(m_dir.path() + QStringLiteral("/secret.sql"), install.Root() + QStringLiteral("secret.sql"));
    QVERIFY(QFile::link(target, base + kStamp + QStringLiteral("/t.sql")));
    m_server.RunSql(QStringLiteral("DROP TABLE IF EXISTS t, leaked;"), kDatabase);

    const ProgramRun run =
        Run(program, {QStringLiteral("--restore"), QStringLiteral("--folder"), root,
                      QStringLiteral("--database"), kDatabase, QStringLiteral("--time"), kStamp,
                      QStringLiteral("--table"), QStringLiteral("t"), QStringLiteral("--yes")});
    QCOMPARE(run.status, status);
    QVERIFY2(!run.out.contains(QLatin1String("root-only")), qPrintable(run.out));
    QCOMPARE(m_server.BaseTables(kDatabase), restored ? QStringList{QStringLiteral("t")} : QStringList());
    if (status == 1)
        QVERIFY2(run.out.contains(QStringLiteral("指向备份文件夹以外，不读取")), qPrintable(run.out));
    // Nor did the daily log take the file's text.
    for (const QString& log : QDir(install.Root() + QStringLiteral("logs")).entryList(QDir::Files))
        QVERIFY(!ReadWholeFile(install.Root() + QStringLiteral("logs/") + log)
                     .contains(QLatin1String("root-only")));
}

void TestRestoreBounds::killedRunsFolderGoesAtNextStart()
{
    FakeInstallation install(QStringLiteral("QMRecovery"));
    const QString program = Install(install);
    // A client that never ends: the run is killed while its extracted table waits.
    const QString pidFile = m_dir.path() + QStringLiteral("/client.pid");
    WriteWholeFile(install.ProgramFolder() + QStringLiteral("mysql"),
                   QStringLiteral("#!/bin/sh\ncase \"$*\" in *--help*) echo --sandbox; exit 0;; esac\n"
                                  "echo $$ > '%1'\nexec sleep 120\n")
                       .arg(pidFile)
                       .toUtf8());
    MakeExecutable(install.ProgramFolder() + QStringLiteral("mysql"));
    const QString root = install.Root() + QStringLiteral("bak/");
    const QString stage = m_dir.path() + QStringLiteral("/stage");
    QVERIFY(QDir().mkpath(stage));
    WriteWholeFile(stage + QStringLiteral("/big.sql"), "-- " + QByteArray(1 << 20, 'x') + '\n');
    QVERIFY(QDir().mkpath(root + kDatabase));
    QProcess zip;
    zip.setWorkingDirectory(stage);
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-q"), root + kDatabase + QLatin1Char('/') + kStamp + QStringLiteral(".zip"),
               QStringLiteral("big.sql")});
    QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);

    const QString temp = install.ProgramFolder() + QStringLiteral("temp/");
    // A restore running beside: its folder is in use and must stay.
    const qmrecovery::RunFolder live(temp);
    QVERIFY(!live.Path().isEmpty());

    QProcess restore;
    restore.setProcessEnvironment(HeadlessEnvironment());
    restore.start(program, {QStringLiteral("--restore"), QStringLiteral("--folder"), root,
                            QStringLiteral("--database"), kDatabase, QStringLiteral("--time"), kStamp,
                            QStringLiteral("--all"), QStringLiteral("--yes")});
    QVERIFY(restore.waitForStarted());
    // Until the table lies extracted in the run's folder.
    QElapsedTimer waited;
    waited.start();
    QString extracted;
    while (extracted.isEmpty() && waited.elapsed() < 60000) {
        for (const QString& folder : RunFolders(temp)) {
            if (QFileInfo::exists(temp + folder + QStringLiteral("/big.sql")))
                extracted = temp + folder;
        }
        QTest::qWait(50);
    }
    QVERIFY2(!extracted.isEmpty(), "the run never extracted its table");
    ::kill(pid_t(restore.processId()), SIGKILL);
    QVERIFY(restore.waitForFinished());
    const QByteArray clientPid = ReadWholeFile(pidFile).trimmed().toLatin1();
    if (!clientPid.isEmpty())
        ::kill(pid_t(clientPid.toInt()), SIGKILL);
    QVERIFY(QFileInfo::exists(extracted));

    // The next start of the program, for whatever it was started.
    const ProgramRun list = Run(program, {QStringLiteral("--list"), QStringLiteral("--folder"), root});
    QCOMPARE(list.status, 0);
    QVERIFY(!QFileInfo::exists(extracted));
    QCOMPARE(RunFolders(temp), QStringList{QDir(live.Path()).dirName()});
}

QTEST_GUILESS_MAIN(TestRestoreBounds)
#include "RestoreBoundsTest.moc"
