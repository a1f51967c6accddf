// The proof after a restore, end to end: QMBackup backs the fixture database up as the OA's
// scheduler starts it, QMRecovery restores it on the command line against the real server,
// and each table's line says whether the server was found to hold what the backup holds.
// Faults are real programs in the installation's mysql5/bin: a client that loses rows, a
// dump program of another version; and manifests whose recorded dump options were
// planted to make the proof's dump write files or connect elsewhere.
#include "BackupManifest.h"
#include "FixtureDatabase.h"
#include "ProgramRun.h"
#include "TestFolders.h"
#include "TestServer.h"
#include "WizardFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <csignal>

namespace {

const QString kProven = QStringLiteral("导入成功，已核实");
const QString kDifferent = QStringLiteral("恢复后的数据与备份不一致");
const QString kInto = QStringLiteral("qm_proof_into");
// The folder time point made from QMBackup's archive; one of its files is then swapped.
const QString kFolderStamp = QStringLiteral("20250101000000");
// The folder time point whose manifest gets a planted dump option.
const QString kPlantedStamp = QStringLiteral("20250102000000");

void WriteScript(const QString& path, const QString& body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteWholeFile(path, body.toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestRestoreProof : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void provenOrNot_data();
    void provenOrNot();
    void stopEndsProofUnderWay_data();
    void stopEndsProofUnderWay();
    void plantedOptionsRefused_data();
    void plantedOptionsRefused();

private:
    // The table lines of a restore's output, by table name.
    QHash<QString, QString> TableLines(const QString& out) const;
    QString MySqlBin() const { return m_fixture->Installation().Root() + QStringLiteral("mysql5/bin/"); }
    // QMBackup's archive unpacked as the folder time point `stamp`; the folder's path.
    QString UnpackArchive(const QString& stamp);
    void MakeSwappedFolder();

    TestServer m_server;
    WizardFixture* m_fixture = nullptr;
    QString m_program;
    QString m_archiveStamp;
    QStringList m_tables;
    QString m_realClient;
    QString m_realDump;
};

void TestRestoreProof::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(kInto));
    m_fixture = new WizardFixture(m_server);
    QString why;
    QVERIFY2(m_fixture->Create({}, &why), qPrintable(why));
    QVERIFY2(
        m_fixture->BackupWithQMBackup(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"), &why),
        qPrintable(why));
    m_program = m_fixture->Installation().ProgramFolder() + QStringLiteral("QMRecovery");
    QVERIFY(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"), m_program));
    QVERIFY(QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList archives = QDir(m_fixture->BackupFolder() + WizardFixture::kFixture)
                                     .entryList({QStringLiteral("2*.zip")}, QDir::Files);
    QCOMPARE(archives.size(), 1);
    m_archiveStamp = archives.first().chopped(4);
    m_tables = FixtureBaseTables();
    m_realClient = QStandardPaths::findExecutable(QStringLiteral("mysql"));
    m_realDump = QStandardPaths::findExecutable(QStringLiteral("mysqldump"));
    QVERIFY(!m_realClient.isEmpty() && !m_realDump.isEmpty());
    MakeSwappedFolder();
}

void TestRestoreProof::cleanupTestCase()
{
    delete m_fixture;
}

void TestRestoreProof::cleanup()
{
    QDir(MySqlBin()).removeRecursively();
}

// A folder time point holding QMBackup's archive, with staff.sql replaced by dept.sql and
// the manifest edited to match: every check of the files passes, only the server can tell.
QString TestRestoreProof::UnpackArchive(const QString& stamp)
{
    const QString database = m_fixture->BackupFolder() + WizardFixture::kFixture + QLatin1Char('/');
    const QString folder = database + stamp;
    QDir(folder).removeRecursively();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-q"), QStringLiteral("-j"),
                 database + m_archiveStamp + QStringLiteral(".zip"), QStringLiteral("-d"), folder});
    if (!unzip.waitForFinished() || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return QString();
    return folder;
}

void TestRestoreProof::MakeSwappedFolder()
{
    const QString folder = UnpackArchive(kFolderStamp);
    QVERIFY(!folder.isEmpty());
    QVERIFY(QFile::remove(folder + QStringLiteral("/staff.sql")));
    QVERIFY(QFile::copy(folder + QStringLiteral("/dept.sql"), folder + QStringLiteral("/staff.sql")));
    BackupManifest manifest;
    QVERIFY(BackupManifest::Load(folder, &manifest));
    ManifestItem staff = *manifest.Find(QStringLiteral("staff.sql"));
    staff.sha256 = Sha256OfFile(folder + QStringLiteral("/staff.sql"), &staff.bytes);
    manifest.Put(staff);
    QVERIFY(manifest.Save(folder));
}

QHash<QString, QString> TestRestoreProof::TableLines(const QString& out) const
{
    QHash<QString, QString> lines;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        for (const QString& table : m_tables) {
            // A line names its table, never the table's file.
            if (line.startsWith(table + QStringLiteral("..")) ||
                line.startsWith(table + QStringLiteral("导")))
                lines.insert(table, line);
        }
    }
    return lines;
}

void TestRestoreProof::provenOrNot_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("stamp"); // empty: QMBackup's own archive
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::newRow("sound") << QString() << QString() << QStringList() << 0;
    QTest::newRow("client loses each file's last rows")
        << QStringLiteral("client") << QString() << QStringList() << 1;
    QTest::newRow("one table's file under another's name") << QString() << kFolderStamp << QStringList() << 1;
    QTest::newRow("dump program of another version")
        << QStringLiteral("dump") << QString() << QStringList() << 0;
    QTest::newRow("proof left out") << QStringLiteral("client") << QString() << QStringList{"--no-proof"}
                                    << 0;
    // Beside the live database: made when missing, proven the same, the original untouched.
    QTest::newRow("into another database") << QString() << QString() << QStringList{"--into", kInto} << 0;
}

void TestRestoreProof::provenOrNot()
{
    QFETCH(QString, fault);
    QFETCH(QString, stamp);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    if (fault == QLatin1String("client")) {
        // Drops the last INSERT statement of every table (the one just before ENABLE KEYS;
        // the dump program writes one row per line) and is otherwise the real client, exit
        // status included.
        WriteScript(
            MySqlBin() + QStringLiteral("mysql"),
            QStringLiteral(
                "#!/bin/sh\n"
                "case \"$*\" in *--help*) exec '%1' \"$@\";; esac\n"
                "awk '{ if (open) { stmt = stmt \"\\n\" $0; if ($0 ~ /\\);$/) { open = 0; held = 1 }; next "
                "}\n"
                "       if (held) { if (!($0 ~ /ENABLE KEYS/)) print stmt; held = 0 }\n"
                "       if ($0 ~ /^INSERT INTO/) { stmt = $0; if ($0 ~ /\\);$/) held = 1; else open = 1 }\n"
                "       else print\n"
                "       fflush() }\n"
                "     END { if (held || open) print stmt }' | '%1' \"$@\"\n")
                .arg(m_realClient));
    } else if (fault == QLatin1String("dump")) {
        WriteScript(
            MySqlBin() + QStringLiteral("mysqldump"),
            QStringLiteral("#!/bin/sh\n"
                           "case \"$*\" in *--help*) echo 'mysqldump  Ver 99.1 Distrib 99.1.1-MariaDB'; "
                           "echo --dump-history; exit 0;; esac\n"
                           "exec '%1' \"$@\"\n")
                .arg(m_realDump));
    }
    if (!fault.isEmpty())
        QVERIFY(QFileInfo(MySqlBin() + (fault == QLatin1String("client") ? QStringLiteral("mysql")
                                                                         : QStringLiteral("mysqldump")))
                    .isExecutable());
    // Each run starts from damaged tables, so that a table restored shows.
    bool ok = false;
    m_server.RunSql(QStringLiteral("SET FOREIGN_KEY_CHECKS=0; DELETE FROM staff; DELETE FROM dept;"),
                    WizardFixture::kFixture, &ok);
    QVERIFY(ok);

    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment());
    process.start(m_program, QStringList{QStringLiteral("--restore"), QStringLiteral("--database"),
                                         WizardFixture::kFixture, QStringLiteral("--time"),
                                         stamp.isEmpty() ? m_archiveStamp : stamp, QStringLiteral("--all"),
                                         QStringLiteral("--yes")} +
                                 options);
    const ProgramRun run = FinishProgram(process);
    QVERIFY2(run.status == status, qPrintable(run.out + run.err));
    const QHash<QString, QString> lines = TableLines(run.out);
    QCOMPARE(lines.size(), m_tables.size());
    const QString summary = QStringLiteral("已核实%1个数据表：服务器中的数据与备份一致。");
    if (options.contains(QStringLiteral("--into"))) {
        for (const QString& line : lines)
            QVERIFY2(line.endsWith(kProven), qPrintable(line));
        QCOMPARE(m_server.BaseTables(kInto), m_tables);
        QCOMPARE(
            m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM dept;"), WizardFixture::kFixture).trimmed(),
            QStringLiteral("0"));
        QVERIFY(m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM dept;"), kInto).trimmed().toInt() > 0);
        m_server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(kInto));
    } else if (!options.isEmpty()) {
        for (const QString& line : lines)
            QVERIFY2(line.endsWith(QStringLiteral("导入成功")), qPrintable(line));
        QVERIFY2(!run.out.contains(QStringLiteral("核实")), qPrintable(run.out));
    } else if (fault == QLatin1String("client")) {
        // Tables with rows lost their last ones; the server's copy was read back.
        for (const QString& table : {QStringLiteral("dept"), QStringLiteral("staff")})
            QVERIFY2(lines.value(table).endsWith(kDifferent), qPrintable(run.out));
    } else if (fault == QLatin1String("dump")) {
        for (const QString& line : lines)
            QVERIFY2(line.endsWith(QStringLiteral("导入成功，未核实（导出程序的版本与备份时不同）")),
                     qPrintable(line));
        QVERIFY2(run.out.contains(QStringLiteral("未核实：")), qPrintable(run.out));
    } else if (!stamp.isEmpty()) {
        // staff.sql holds dept's statements: refused before the client saw it, so dept
        // stays as its own file left it and staff was never restored.
        QVERIFY2(lines.value(QStringLiteral("staff")).startsWith(QStringLiteral("staff导入失败:")),
                 qPrintable(run.out));
        QVERIFY2(lines.value(QStringLiteral("staff"))
                     .contains(QStringLiteral("整个文件未执行：DROP TABLE IF EXISTS `dept`")),
                 qPrintable(run.out));
        QCOMPARE(
            m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM staff;"), WizardFixture::kFixture).trimmed(),
            QStringLiteral("0"));
        QVERIFY2(lines.value(QStringLiteral("dept")).endsWith(kProven), qPrintable(run.out));
    } else {
        for (const QString& line : lines)
            QVERIFY2(line.endsWith(kProven), qPrintable(line));
        QVERIFY2(run.out.contains(summary.arg(m_tables.size())), qPrintable(run.out));
    }
}

void TestRestoreProof::stopEndsProofUnderWay_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestRestoreProof::stopEndsProofUnderWay()
{
    // The dump that reads a table back prints nothing for far longer than the test waits,
    // as one held by a lock does: a stop ends it, and no table passes for proven.
    QFETCH(int, signal);
    const QString silent = m_fixture->Installation().Root() + QStringLiteral("silent");
    QFile::remove(silent);
    WriteScript(MySqlBin() + QStringLiteral("mysqldump"),
                QStringLiteral("#!/bin/sh\n"
                               "case \"$*\" in *--help*) exec '%1' \"$@\";; esac\n"
                               "echo $$ > '%2.part'; mv '%2.part' '%2'; exec sleep 600\n")
                    .arg(m_realDump, silent));
    bool ok = false;
    m_server.RunSql(QStringLiteral("SET FOREIGN_KEY_CHECKS=0; DELETE FROM staff; DELETE FROM dept;"),
                    WizardFixture::kFixture, &ok);
    QVERIFY(ok);

    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment());
    process.start(m_program, {QStringLiteral("--restore"), QStringLiteral("--database"),
                              WizardFixture::kFixture, QStringLiteral("--time"), m_archiveStamp,
                              QStringLiteral("--all"), QStringLiteral("--yes")});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(silent), 120000);
    const pid_t child = pid_t(ReadWholeFile(silent).trimmed().toInt());
    QVERIFY(child > 0);
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(120000));
    const ProgramRun run = FinishProgram(process);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(::kill(child, 0) != 0 && errno == ESRCH);
    const QHash<QString, QString> lines = TableLines(run.out);
    QVERIFY2(!lines.isEmpty(), qPrintable(run.out));
    for (const QString& line : lines)
        QVERIFY2(line.endsWith(QStringLiteral("导入成功，未核实（核实被终止）")), qPrintable(run.out));
    QVERIFY2(!run.out.contains(QStringLiteral("已核实")), qPrintable(run.out));
}

void TestRestoreProof::plantedOptionsRefused_data()
{
    // One entry added to the options the manifest records for staff; %1 is an empty folder
    // that an entry taken by the dump program would write into.
    QTest::addColumn<QString>("entry");
    QTest::newRow("result file") << QStringLiteral("--result-file=%1/cron");
    QTest::newRow("tab-separated files") << QStringLiteral("--tab=%1");
    QTest::newRow("plugin folder") << QStringLiteral("--plugin-dir=%1");
    QTest::newRow("authentication plugin") << QStringLiteral("--default-auth=%1/evil");
    QTest::newRow("another socket") << QStringLiteral("--socket=%1/other.sock");
    QTest::newRow("another host") << QStringLiteral("--host=203.0.113.7");
    QTest::newRow("option file") << QStringLiteral("--defaults-extra-file=%1/x.cnf");
    QTest::newRow("short result file") << QStringLiteral("-r%1/cron");
    QTest::newRow("glued to an allowed one") << QStringLiteral("--quick --result-file=%1/cron");
    QTest::newRow("abbreviated") << QStringLiteral("--result=%1/cron");
    // Shown on one line: its line break cannot make a line of its own.
    QTest::newRow("line break") << QStringLiteral("--tab=%1\nstaff.sql导入成功，已核实");
}

void TestRestoreProof::plantedOptionsRefused()
{
    // A manifest is outside input (a writable local folder, a remote): what it records is
    // checked against what a backup records before any of it reaches a command line. The
    // table is restored, since its file passes its own check; only its proof is refused.
    QFETCH(QString, entry);
    const QString planted = m_fixture->Installation().Root() + QStringLiteral("planted");
    QDir(planted).removeRecursively();
    QVERIFY(QDir().mkpath(planted));
    const QString hostile = QString(entry).replace(QStringLiteral("%1"), planted);
    const QString folder = UnpackArchive(kPlantedStamp);
    QVERIFY(!folder.isEmpty());
    BackupManifest manifest;
    QVERIFY(BackupManifest::Load(folder, &manifest));
    ManifestItem staff = *manifest.Find(QStringLiteral("staff.sql"));
    QVERIFY(!staff.dumpOptions.isEmpty());
    staff.dumpOptions << hostile;
    manifest.Put(staff);
    QVERIFY(manifest.Save(folder));
    bool ok = false;
    m_server.RunSql(QStringLiteral("SET FOREIGN_KEY_CHECKS=0; DELETE FROM staff; DELETE FROM dept;"),
                    WizardFixture::kFixture, &ok);
    QVERIFY(ok);

    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment());
    process.start(m_program, {QStringLiteral("--restore"), QStringLiteral("--database"),
                              WizardFixture::kFixture, QStringLiteral("--time"), kPlantedStamp,
                              QStringLiteral("--table"), QStringLiteral("staff"), QStringLiteral("--table"),
                              QStringLiteral("dept"), QStringLiteral("--yes")});
    const ProgramRun run = FinishProgram(process);
    // A table not proven is named, and the run still succeeds.
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    const QHash<QString, QString> lines = TableLines(run.out);
    const QString shown = QString(hostile).replace(QLatin1Char('\n'), QChar::ReplacementCharacter);
    QVERIFY2(
        lines.value(QStringLiteral("staff"))
            .endsWith(QStringLiteral("导入成功，未核实（备份清单中的导出选项\"%1\"不被接受）").arg(shown)),
        qPrintable(run.out));
    QVERIFY2(lines.value(QStringLiteral("dept")).endsWith(kProven), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("未核实：")), qPrintable(run.out));
    QVERIFY(QDir(planted)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                .isEmpty());
    for (const QString& table : {QStringLiteral("staff"), QStringLiteral("dept")}) {
        QVERIFY2(
            m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM %1;").arg(table), WizardFixture::kFixture)
                    .trimmed()
                    .toInt() > 0,
            qPrintable(table));
    }
}

QTEST_GUILESS_MAIN(TestRestoreProof)
#include "RestoreProofTest.moc"
