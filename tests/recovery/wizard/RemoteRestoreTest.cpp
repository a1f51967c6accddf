// QMRecovery and QMBackup --verify with the backup folder on an rclone remote: an SSH
// server on 127.0.0.1 (SftpServer) holding backups that QMBackup made, in each layout.
// The programs run as children without a display, as an operator starts them.
#include "LanguageFiles.h"
#include "ProgramRun.h"
#include "SftpServer.h"
#include "TestServer.h"
#include "WizardFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// Runs the restore program, and the backup program's verify mode, as child processes against
// folders held by an SFTP server, and judges them by exit status, printed text, table checksums
// and what is left in the temp folder. The setup builds one small database, backs it up in three
// layouts, moves each backup into the server's storage folder, and records the checksums and time
// point names that the tests compare with. The tests share that database, so those that check its
// tables damage it first and never rely on the state an earlier test left. The storage folder
// stays as the setup made it.
const QString kDatabase = QStringLiteral("qm_remote_fx");
// The order matters: checksums are read by position, so index 0 is dept and index 1 is staff in
// tamperedFileRefused.
const QStringList kTables{QStringLiteral("dept"), QStringLiteral("staff")};

// The task orders of each layout QMBackup writes.
QString LayoutOrders(const QString& layout)
{
    // A name that is neither "packed" nor "archives" falls through to both flags 0, which is how
    // "folder" gets its orders.
    const QString attributes = layout == QLatin1String("packed") ? QStringLiteral("archive=\"0\" zip=\"1\"")
                               : layout == QLatin1String("archives")
                                   ? QStringLiteral("archive=\"1\" zip=\"0\"")
                                   : QStringLiteral("archive=\"0\" zip=\"0\"");
    return QStringLiteral("<backup><db name=\"%1\" %2/></backup>").arg(kDatabase, attributes);
}

// Copies a tree by cutting the source prefix off each path: with from "/s/folder" and to
// "/t/folder", "/s/folder/db/staff.sql" becomes "/t/folder" + "/db/staff.sql". The source must
// therefore come without a trailing slash, or the separator is lost. The iterator yields a folder
// before its contents, so each target folder exists before files go into it. QFile::copy does not
// overwrite, so a file already at the target makes the copy fail.
bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString target = to + it.filePath().mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(it.filePath(), target))
            return false;
    }
    return true;
}

// The one entry of a database folder whose name begins with "2": the time point.
QString TimePointEntry(const QString& databaseFolder)
{
    // Table archives have no such entry, so an empty string is a normal result here, and the setup
    // checks that only that layout gives it.
    for (const QString& entry :
         QDir(databaseFolder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry.startsWith(QLatin1Char('2')))
            return entry;
    }
    return QString();
}

// Blank lines are dropped, so index 0 is the first line with text, and empty output gives an empty
// list.
QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestRemoteRestore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsTheRemote();
    void roundTrip_data();
    void roundTrip();
    void unreachableRemoteFails();
    void tamperedFileRefused();
    void verifyRemote_data();
    void verifyRemote();

private:
    // QMRecovery (or QMBackup with `backup`) with RCLONE_CONFIG naming `server`'s remotes.
    ProgramRun Run(const QStringList& arguments, const SftpServer& server, bool backup = false) const;
    // Drops two rows and a table of the database: what the restores mend.
    void Damage();
    // Usable only once initTestCase has made the fixture. The tests compare this folder's whole
    // content, hidden entries included, with an empty list after a run.
    QString TempFolder() const { return m_fixture->Installation().ProgramFolder() + QStringLiteral("temp/"); }

    TestServer m_server;
    // Owned here: made in initTestCase and deleted in cleanupTestCase. It stays null if the setup
    // ends before making it, and deleting null does nothing.
    WizardFixture* m_fixture = nullptr;
    SftpServer m_sftp;
    // The copy of the program inside the fixture's installation, which Run starts instead of the
    // one in QM_BIN_DIR.
    QString m_recovery;
    QStringList m_before;                // the tables' checksums when backed up
    QHash<QString, QString> m_timePoint; // layout -> the time point's entry ("" for table archives)
};

void TestRemoteRestore::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
    m_fixture = new WizardFixture(m_server);
    QString why;
    QVERIFY2(m_fixture->Create({}, &why), qPrintable(why));
    m_recovery = m_fixture->Installation().ProgramFolder() + QStringLiteral("QMRecovery");
    QVERIFY(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"), m_recovery));
    QVERIFY2(m_sftp.Start(&why), qPrintable(why));

    bool ok = false;
    QString rows;
    // The department runs from 1 to 7, so each row points at one of the seven rows of dept: row 1
    // gets 1 % 7 + 1 = 2, row 7 gets 1, row 300 gets 7. The first row has no leading comma, which
    // keeps the list valid SQL.
    for (int i = 1; i <= 300; ++i)
        rows += QStringLiteral("%1(%2, '员工%2', %3)").arg(i == 1 ? "" : ",").arg(i).arg(i % 7 + 1);
    const QString out = m_server.RunSql(
        QStringLiteral(
            "DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1; "
            "CREATE TABLE dept (id INT PRIMARY KEY, name VARCHAR(40)); "
            "INSERT INTO dept VALUES (1,'研发部'),(2,'财务部'),(3,'行政部'),(4,'销售部'),(5,'采购部'),"
            "(6,'人事部'),(7,'法务部'); "
            "CREATE TABLE staff (id INT PRIMARY KEY, name VARCHAR(40), dept INT); "
            "INSERT INTO staff VALUES ")
                .arg(kDatabase) +
            rows + QLatin1Char(';'),
        QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
    // Taken before any test damages the tables; a restore counts as complete only when it brings
    // these values back.
    m_before = m_server.Checksums(kDatabase, kTables);

    // Each layout backed up by QMBackup and laid on the remote as its copy step lays it:
    // <root>/<database>/… under a root of the layout's own.
    for (const QString& layout :
         {QStringLiteral("packed"), QStringLiteral("folder"), QStringLiteral("archives")}) {
        QVERIFY2(
            m_fixture->BackupWithQMBackup(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"),
                                          LayoutOrders(layout), &why),
            qPrintable(why));
        const QString local = m_fixture->BackupFolder() + kDatabase;
        const QString remote =
            m_sftp.StorageFolder() + QLatin1Char('/') + layout + QLatin1Char('/') + kDatabase;
        // Only the parent is made, because the rename below needs it to exist but needs its own
        // target to be absent.
        QVERIFY(QDir().mkpath(QFileInfo(remote).absolutePath()));
        // Moving instead of copying also clears the database's folder out of the local backup
        // folder, so the next layout's backup does not mix with this one.
        QVERIFY(QDir().rename(local, remote));
        m_timePoint.insert(layout, TimePointEntry(remote));
        QCOMPARE(m_timePoint.value(layout).isEmpty(), layout == QLatin1String("archives"));
    }
    // A time point whose table file changed on the remote after its manifest was written.
    const QString tampered = m_sftp.StorageFolder() + QStringLiteral("/tampered/") + kDatabase;
    QVERIFY(CopyTree(m_sftp.StorageFolder() + QStringLiteral("/folder/") + kDatabase, tampered));
    const QString file =
        tampered + QLatin1Char('/') + m_timePoint.value("folder") + QStringLiteral("/staff.sql");
    QByteArray content = ReadWholeFile(file).toUtf8();
    // Without this text in the dump the replacement below would change nothing, and the tampered
    // copy would be a sound one.
    QVERIFY(content.contains("员工42"));
    // Only row 42 matches, since the ids end at 300. The new text has the same number of bytes, so
    // the file's size stays the same and only a check of its content can tell.
    WriteWholeFile(file, content.replace("员工42", "员工24"));
    // A copy under way beside the packed time point: never a time point of its own.
    WriteWholeFile(m_sftp.StorageFolder() + QStringLiteral("/packed/") + kDatabase +
                       QStringLiteral("/20990101000000.zip.partial"),
                   "half");
    // A database whose first copy is still under way: nothing else in its folder.
    const QString underWay = m_sftp.StorageFolder() + QStringLiteral("/half/") + kDatabase +
                             QStringLiteral("/20990101000000.partial/");
    QVERIFY(QDir().mkpath(underWay));
    WriteWholeFile(underWay + QStringLiteral("staff.sql"), "half");
}

void TestRemoteRestore::cleanupTestCase()
{
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(kDatabase));
    delete m_fixture;
}

// The server is a parameter so that unreachableRemoteFails can point the programs at one that has
// stopped. Its settings go into the child's environment only, on top of the headless one, and the
// test's own environment is not changed.
ProgramRun TestRemoteRestore::Run(const QStringList& arguments, const SftpServer& server, bool backup) const
{
    QProcess process;
    QProcessEnvironment env = HeadlessEnvironment();
    server.Configure(&env);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QDir::tempPath());
    process.start(backup ? m_fixture->Installation().ProgramFolder() + QStringLiteral("QMBackup")
                         : m_recovery,
                  arguments);
    return FinishProgram(process);
}

// Can run again on tables already damaged: IF EXISTS covers a dept that an earlier test left
// dropped, and deleting ids 1 and 2 twice does no harm. The table staff must exist.
void TestRemoteRestore::Damage()
{
    bool ok = false;
    m_server.RunSql(QStringLiteral("DELETE FROM staff WHERE id < 3; DROP TABLE IF EXISTS dept;"), kDatabase,
                    &ok);
    QVERIFY(ok);
    // Makes sure the damage shows in the checksums, as otherwise a restore that did nothing would
    // pass.
    QVERIFY(m_server.Checksums(kDatabase, kTables) != m_before);
}

void TestRemoteRestore::listsTheRemote()
{
    const QString root = m_sftp.SftpLocation(QStringLiteral("packed"));
    ProgramRun result = Run({QStringLiteral("--list"), QStringLiteral("--folder"), root}, m_sftp);
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QCOMPARE(Lines(result.out), QStringList{kDatabase});

    // Time points from the listing alone; the copy under way is none.
    const QStringList database{QStringLiteral("--list"), QStringLiteral("--folder"), root,
                               QStringLiteral("--database"), kDatabase};
    result = Run(database, m_sftp);
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // The whole output is compared, so an extra line for the .partial file lying in the same
    // folder would fail here.
    QCOMPARE(Lines(result.out),
             QStringList{m_timePoint.value("packed") + QStringLiteral("  远程时间点，用--time取回并校验")});

    // With --time the time point is fetched and every item checked against its manifest.
    const QString stamp = m_timePoint.value("packed").chopped(4);
    result = Run(database + QStringList{QStringLiteral("--time"), stamp}, m_sftp);
    QVERIFY2(result.status == 0, qPrintable(result.err));
    const QStringList lines = Lines(result.out);
    // value() gives an empty string past the end, so output that is too short fails the check and
    // is printed, where at() would abort the test program.
    QVERIFY2(lines.value(0).startsWith(QStringLiteral("正在从") + root), qPrintable(result.out));
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("已取回")), qPrintable(result.out));
    QVERIFY2(lines.value(2).endsWith(QStringLiteral("  完整")), qPrintable(result.out));
    QVERIFY2(lines.contains(QStringLiteral("dept")) && lines.contains(QStringLiteral("staff")),
             qPrintable(result.out));
    QCOMPARE(QDir(TempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{});

    // A folder holding only a copy under way has no backup yet, as a local one.
    for (const QString& mode : {QStringLiteral("--list"), QStringLiteral("--restore")}) {
        QStringList arguments{mode, QStringLiteral("--folder"), m_sftp.SftpLocation(QStringLiteral("half")),
                              QStringLiteral("--database"), kDatabase};
        if (mode == QLatin1String("--restore"))
            arguments << QStringLiteral("--all") << QStringLiteral("--yes");
        result = Run(arguments, m_sftp);
        // Having nothing to restore ends with 2, apart from the 1 that an unreachable remote or a
        // damaged table gives.
        QCOMPARE(result.status, 2);
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.startsWith(QStringLiteral("数据库%1还没有可恢复的备份").arg(kDatabase)),
                 qPrintable(result.err));
    }
}

void TestRemoteRestore::roundTrip_data()
{
    QTest::addColumn<QString>("layout");
    // Chooses how the same storage folder is addressed: through the SSH server, or through
    // rclone's local backend.
    QTest::addColumn<bool>("bSftp");
    QTest::newRow("time-point archive over SFTP") << "packed" << true;
    QTest::newRow("time-point folder over SFTP") << "folder" << true;
    QTest::newRow("table archives over SFTP") << "archives" << true;
    QTest::newRow("time-point archive, local backend") << "packed" << false;
}

void TestRemoteRestore::roundTrip()
{
    QFETCH(QString, layout);
    QFETCH(bool, bSftp);
    Damage();
    const QString root = bSftp ? m_sftp.SftpLocation(layout) : m_sftp.LocalLocation(layout);
    QStringList arguments{QStringLiteral("--restore"),
                          QStringLiteral("--folder"),
                          root,
                          QStringLiteral("--database"),
                          kDatabase,
                          QStringLiteral("--all"),
                          QStringLiteral("--yes")};
    const QString point = m_timePoint.value(layout);
    // Table archives have no time point, so --time is left out for them. For the others the part
    // before the first dot is passed: "20240105080000.zip" gives "20240105080000", and a folder's
    // name without a dot stays whole.
    if (!point.isEmpty())
        arguments << QStringLiteral("--time") << point.section(QLatin1Char('.'), 0, 0);

    const ProgramRun result = Run(arguments, m_sftp);
    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    QVERIFY2(result.out.contains(QStringLiteral("服务器中的数据与备份一致")), qPrintable(result.out));
    // Either wording is accepted, because one test body serves each layout and backend.
    QVERIFY2(result.out.contains(QStringLiteral("将从") + root) ||
                 result.out.contains(QStringLiteral("已取回")),
             qPrintable(result.out));
    QCOMPARE(m_server.Checksums(kDatabase, kTables), m_before);
    // The fetched copy went with the run's folder.
    QCOMPARE(QDir(TempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{});
}

void TestRemoteRestore::unreachableRemoteFails()
{
    // A server of its own, so that stopping it leaves m_sftp running for the other tests.
    SftpServer gone;
    QString why;
    QVERIFY2(gone.Start(&why), qPrintable(why));
    // The backup is really there before the server stops, so the failures below come from the lost
    // connection and not from an empty folder.
    QVERIFY(CopyTree(m_sftp.StorageFolder() + QStringLiteral("/folder"),
                     gone.StorageFolder() + QStringLiteral("/folder")));
    gone.Stop();
    Damage();
    const QStringList damaged = m_server.Checksums(kDatabase, kTables);

    const QString root = gone.SftpLocation(QStringLiteral("folder"));
    ProgramRun result = Run({QStringLiteral("--list"), QStringLiteral("--folder"), root}, gone);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.startsWith(QStringLiteral("无法读取远程备份位置") + root + QStringLiteral("：")),
             qPrintable(result.err));
    QCOMPARE(result.out, QString());

    result = Run({QStringLiteral("--restore"), QStringLiteral("--folder"), root, QStringLiteral("--database"),
                  kDatabase, QStringLiteral("--time"), m_timePoint.value("folder"), QStringLiteral("--all"),
                  QStringLiteral("--yes")},
                 gone);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.startsWith(QStringLiteral("无法读取远程备份位置")), qPrintable(result.err));
    // The tables are exactly as damaged: a restore that cannot read its source must not touch the
    // live data.
    QCOMPARE(m_server.Checksums(kDatabase, kTables), damaged);

    // Here the location is the database's folder, not the root above it, and the last argument
    // makes Run start QMBackup.
    result = Run({QStringLiteral("--verify"), root + QLatin1Char('/') + kDatabase}, gone, true);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.startsWith(QStringLiteral("无法取回") + root), qPrintable(result.err));
}

void TestRemoteRestore::tamperedFileRefused()
{
    Damage();
    const QStringList damaged = m_server.Checksums(kDatabase, kTables);

    const ProgramRun result =
        Run({QStringLiteral("--restore"), QStringLiteral("--folder"),
             m_sftp.SftpLocation(QStringLiteral("tampered")), QStringLiteral("--database"), kDatabase,
             QStringLiteral("--time"), m_timePoint.value("folder"), QStringLiteral("--all"),
             QStringLiteral("--yes")},
            m_sftp);
    // One refused table makes the whole run end with 1, even though the other one is restored.
    QCOMPARE(result.status, 1);
    QVERIFY2(result.out.contains(QStringLiteral("staff  !! 校验失败，文件已损坏")), qPrintable(result.out));
    // The intact table is restored; the changed one is never put in place of the live one.
    const QStringList after = m_server.Checksums(kDatabase, kTables);
    // Damage dropped dept, so its old checksum can only come from the restore, while staff still
    // lacks the two deleted rows.
    QCOMPARE(after.at(0), m_before.at(0));
    QCOMPARE(after.at(1), damaged.at(1));
    QCOMPARE(QDir(TempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{});
}

void TestRemoteRestore::verifyRemote_data()
{
    QTest::addColumn<QString>("relative"); // below the storage folder; %1 the time point of its layout
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary");
    QTest::newRow("time-point archive") << "packed/qm_remote_fx/%1"
                                        << "packed" << 0 << "0项损坏，0项缺失";
    QTest::newRow("time-point folder") << "folder/qm_remote_fx/%1"
                                       << "folder" << 0 << "0项损坏，0项缺失";
    QTest::newRow("database folder of table archives") << "archives/qm_remote_fx"
                                                       << "archives" << 0 << "0项损坏，0项缺失";
    // The layout is "folder" because the tampered tree is a copy of that one and carries the same
    // time point name.
    QTest::newRow("tampered time point") << "tampered/qm_remote_fx/%1"
                                         << "folder" << 1 << "1项损坏";
}

void TestRemoteRestore::verifyRemote()
{
    QFETCH(QString, relative);
    QFETCH(QString, layout);
    QFETCH(int, status);
    QFETCH(QString, summary);
    // The row for table archives has no %1 and is used as it stands, because its layout has no
    // time point to fill in.
    const QString location =
        m_sftp.SftpLocation(relative.contains("%1") ? relative.arg(m_timePoint.value(layout)) : relative);
    const ProgramRun result = Run({QStringLiteral("--verify"), location}, m_sftp, true);
    QVERIFY2(result.status == status, qPrintable(result.out + result.err));
    QVERIFY2(Lines(result.out).value(0).startsWith(QStringLiteral("正在从远程取回") + location),
             qPrintable(result.out));
    // last() needs a list that is not empty; the check of the first line above has already ended
    // the test if nothing was printed.
    QVERIFY2(Lines(result.out).last().contains(summary), qPrintable(result.out));
    // The report must not name the place where the fetched copy lay, since that path is gone once
    // the run ends.
    QVERIFY(!result.out.contains(QStringLiteral("/temp/")));
    QCOMPARE(QDir(TempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{});
}

// Starts without a GUI application object, so the test program itself needs no display either.
QTEST_GUILESS_MAIN(TestRemoteRestore)
#include "RemoteRestoreTest.moc"
