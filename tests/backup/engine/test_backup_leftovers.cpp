// What a backup leaves on disk when things go wrong, and who may read what it leaves: a
// run killed mid-dump, a disk that fills while the manifest is written, and the modes
// of everything the programs write. Each fault is injected for real into the real
// programs, started as the OA's scheduler starts them.
#include "BackupManifest.h"
#include "EngineTestSupport.h"
#include "TaskFixture.h"
#include "TestFolders.h"

#include "ProgramKind.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

const QString kOa = QStringLiteral("h19_left_oa");
const QString kDb = QStringLiteral("h19_left_a");
const QString kWide = QStringLiteral("h19_left_wide");
constexpr qint64 kPage = 4096;

// The dump program the task finds first, <installation>/mysql5/bin/mysqldump.
void WriteDumpProgram(const TaskInstallation& install, const QString& body)
{
    const QString folder = install.Root() + QStringLiteral("mysql5/bin/");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("mysqldump");
    WriteWholeFile(file, (QStringLiteral("#!/bin/sh\n") + body).toUtf8());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Dumps of one table (each has its result file) run as they are; a dump of several
// tables at once sends the start of its output, says so and then hangs, holding its
// pipe open, as a dump does while the server is slow.
void WriteHangingDump(const TaskInstallation& install, const QString& pids)
{
    WriteDumpProgram(install, QStringLiteral("case \"$*\" in *--result-file=*) exec '%1' \"$@\";; esac\n"
                                             "'%1' \"$@\" | head -c 6000\n"
                                             "echo $$ >> '%2'\n"
                                             "exec sleep 600\n")
                                  .arg(RealDump(), pids));
}

// The dumps the hanging dump program left sleeping, ended with the test.
class SleepingDumps
{
public:
    explicit SleepingDumps(QString pids) : m_pids(std::move(pids)) {}
    ~SleepingDumps() { KillAll(); }
    SleepingDumps(const SleepingDumps&) = delete;
    SleepingDumps& operator=(const SleepingDumps&) = delete;

    int Count() const { return int(Lines().size()); }
    void KillAll() const
    {
        for (const QString& pid : Lines())
            if (pid.toInt() > 0)
                ::kill(pid.toInt(), SIGKILL);
    }

private:
    QStringList Lines() const { return ReadWholeFile(m_pids).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    const QString m_pids;
};

// Every name below `folder` that holds a work name of a run.
QStringList WorkFilesBelow(const QString& folder)
{
    QStringList work;
    for (const QString& name : FilesBelow(folder))
        if (QFileInfo(name).fileName().startsWith(QLatin1String(".qmbackup-")))
            work << name;
    return work;
}

QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 Pages(qint64 bytes)
{
    return (bytes + kPage - 1) / kPage;
}

qint64 UsedPages(const QString& mountPoint)
{
    struct statvfs fs = {};
    if (::statvfs(QFile::encodeName(mountPoint).constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_blocks - fs.f_bfree) * qint64(fs.f_frsize) / kPage;
}

// A tmpfs of `pages` pages on the folder, unmounted when the object goes.
class SmallDisk
{
public:
    SmallDisk(const QString& folder, qint64 pages) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(pages * kPage);
        m_mounted =
            ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount(QFile::encodeName(m_folder).constData());
    }
    bool Mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Files that other users could read, write or enter, or that the group could write.
QStringList OpenToOthers(const QString& folder)
{
    QStringList open;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info = {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        const mode_t allowed = S_ISDIR(info.st_mode) ? 0750 : 0640;
        if ((info.st_mode & 07777 & ~allowed) != 0)
            open << QStringLiteral("%1 %2").arg(path).arg(info.st_mode & 07777, 0, 8);
    }
    return open;
}

// The programs start with a umask that hides nothing while this lives.
class OpenUmask
{
public:
    OpenUmask() : m_saved(::umask(0)) {}
    ~OpenUmask() { ::umask(m_saved); }
    OpenUmask(const OpenUmask&) = delete;
    OpenUmask& operator=(const OpenUmask&) = delete;

private:
    mode_t m_saved;
};

} // namespace

class TestBackupLeftovers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        QString tables;
        for (int i = 0; i < 300; ++i)
            tables += QStringLiteral("CREATE TABLE %1.t%2 (id INT PRIMARY KEY);")
                          .arg(kWide)
                          .arg(i, 3, 10, QLatin1Char('0'));
        bool ok = false;
        const QString out = m_server.RunSql(QStringLiteral(R"SQL(
DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8;
CREATE TABLE %1.big (id INT PRIMARY KEY, t TEXT) ENGINE=InnoDB;
INSERT INTO %1.big SELECT seq, REPEAT(MD5(seq), 8) FROM %1.seq_1_to_5000;
CREATE TABLE %1.small (id INT, note TEXT) ENGINE=MyISAM;
INSERT INTO %1.small VALUES (1, '审批通过');
DROP DATABASE IF EXISTS %2; CREATE DATABASE %2;
)SQL")
                                                    .arg(kDb, kWide) +
                                                tables,
                                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    void init() { QVERIFY2(m_oa.Create(), qPrintable(m_oa.LastError())); }

    // A run killed mid-dump leaves work files and a time point whose manifest says the
    // run has not ended; the next run of the database removes the work files and marks
    // that time point interrupted, which the restore's listing shows as 不完整.
    void killedRunThenCleanRun_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::newRow("time-point folder") << "";
        QTest::newRow("time-point archive") << R"(zip="1")";
        QTest::newRow("table archives") << R"(archive="1")";
    }
    void killedRunThenCleanRun()
    {
        QFETCH(QString, attributes);
        const bool archives = attributes.contains(QLatin1String("archive"));
        TaskInstallation install;
        QVERIFY(install.IsValid());
        QVERIFY(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"),
                            install.Root() + QStringLiteral("bin/QMRecovery")));
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        const QString pids = install.Root() + QStringLiteral("dump.pids");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(7, QStringLiteral(R"(<r><db name="%1" %2/></r>)").arg(kDb, attributes)),
                 qPrintable(m_oa.LastError()));
        WriteHangingDump(install, pids);
        const SleepingDumps sleeping(pids);

        QProcess killed;
        StartProgram(killed, install, {QStringLiteral("7")});
        const QString folder = hot + kDb + QLatin1Char('/');
        // A dump of several tables has sent what it will send and hangs.
        QTRY_VERIFY_WITH_TIMEOUT(sleeping.Count() > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!WorkFilesBelow(folder).isEmpty(), 30000);
        killed.kill();
        QVERIFY(killed.waitForFinished(30000));
        sleeping.KillAll();
        QVERIFY(!WorkFilesBelow(folder).isEmpty());

        // The killed run's manifest says so, whatever the layout.
        QString point;
        if (!archives) {
            const QStringList points = QDir(folder).entryList({QStringLiteral("2*")}, QDir::Dirs);
            QCOMPARE(points.size(), 1);
            point = points.first();
        }
        BackupManifest manifest;
        QVERIFY(BackupManifest::Load(folder + point, &manifest));
        QCOMPARE(manifest.outcome, BackupManifest::Outcome::Running);

        // The next run, with a dump program that works: nothing left behind.
        WriteDumpProgram(install, QStringLiteral("exec '%1' \"$@\"\n").arg(RealDump()));
        const ProgramRun clean = RunProgram(install, {QStringLiteral("7")});
        QCOMPARE(clean.out, QStringLiteral("+OK"));
        QCOMPARE(WorkFilesBelow(hot), QStringList());
        QVERIFY(BackupManifest::Load(folder, &manifest) || !archives);
        if (archives) {
            QCOMPARE(manifest.outcome, BackupManifest::Outcome::Complete);
            return;
        }
        QVERIFY(BackupManifest::Load(folder + point, &manifest));
        QCOMPARE(manifest.outcome, BackupManifest::Outcome::Interrupted);

        QProcess list;
        list.setProcessEnvironment(HeadlessEnvironment());
        list.setWorkingDirectory(install.Root() + QStringLiteral("bin"));
        list.start(
            install.Root() + QStringLiteral("bin/QMRecovery"),
            {QStringLiteral("--list"), QStringLiteral("--folder"), hot, QStringLiteral("--database"), kDb});
        const ProgramRun listed = FinishProgram(list);
        QCOMPARE(listed.status, 0);
        const QStringList lines = Lines(listed.out);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), point + QStringLiteral("  不完整：备份中断，0个失败，2个未保存"));
        QVERIFY2(lines.last().endsWith(QStringLiteral("  完整")), qPrintable(listed.out));
    }

    // The disk fills exactly while the manifest is written: the dumps fit, the manifest
    // does not. The run fails, and the time point keeps the manifest that says its run
    // never ended, never an empty one.
    void manifestOnFullDisk()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        QVERIFY2(m_oa.InsertTask(8, QStringLiteral(R"(<r><db name="%1"/></r>)").arg(kWide)),
                 qPrintable(m_oa.LastError()));

        // A run with room, to learn how much the run writes and how large its manifests are.
        const QString roomy = install.Root() + QStringLiteral("roomy/");
        qint64 used = 0;
        BackupManifest manifest;
        {
            SmallDisk disk(roomy, 16384);
            QVERIFY2(disk.Mounted(), "mounting a tmpfs needs root");
            QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), roomy),
                     qPrintable(m_oa.LastError()));
            QCOMPARE(RunProgram(install, {QStringLiteral("8")}).out, QStringLiteral("+OK"));
            used = UsedPages(roomy);
            const QStringList points = QDir(roomy + kWide).entryList({QStringLiteral("2*")}, QDir::Dirs);
            QCOMPARE(points.size(), 1);
            QVERIFY(BackupManifest::Load(roomy + kWide + QLatin1Char('/') + points.first(), &manifest));
        }
        const qint64 final = Pages(manifest.ToJson().size());
        BackupManifest running = manifest;
        running.outcome = BackupManifest::Outcome::Running;
        running.items.clear();
        for (ManifestItem item : std::as_const(manifest.items)) {
            if (item.kind != ManifestItem::Kind::Table)
                continue;
            item.state = ManifestItem::State::NotSaved;
            item.dumpOptions.clear(); // known once a table was dumped
            running.items.append(item);
        }
        const qint64 start = Pages(running.ToJson().size());
        QVERIFY2(final - start >= 6, qPrintable(QStringLiteral("%1 %2").arg(final).arg(start)));

        // Room for everything but half of the final manifest.
        const QString full = install.Root() + QStringLiteral("full/");
        SmallDisk disk(full, used - final + start + final / 2);
        QVERIFY(disk.Mounted());
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), full), qPrintable(m_oa.LastError()));
        const ProgramRun result = RunProgram(install, {QStringLiteral("8")});
        const QStringList points = QDir(full + kWide).entryList({QStringLiteral("2*")}, QDir::Dirs);
        QCOMPARE(points.size(), 1);
        const QString point = full + kWide + QLatin1Char('/') + points.first() + QLatin1Char('/');
        const QString text = QStringLiteral("清单文件%1manifest.json写入失败：%2")
                                 .arg(point, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QCOMPARE(result.out, QStringLiteral("-ERR ") + text);
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(8), (QStringList{QStringLiteral("2"), text}));
        // Every table was dumped; the manifest there is the one of the run's start.
        QCOMPARE(QDir(point).entryList({QStringLiteral("t*.sql")}, QDir::Files).size(), 300);
        QVERIFY(BackupManifest::Load(point, &manifest));
        QCOMPARE(manifest.outcome, BackupManifest::Outcome::Running);
        QCOMPARE(WorkFilesBelow(full), QStringList());
    }

    // A disk too full for even the manifest of the run's start: the database fails before
    // anything is dumped, with the reason, and leaves no time point that says nothing.
    void manifestCannotStart()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        QVERIFY2(m_oa.InsertTask(10, QStringLiteral(R"(<r><db name="%1"/></r>)").arg(kWide)),
                 qPrintable(m_oa.LastError()));
        const QString full = install.Root() + QStringLiteral("full/");
        // The manifest of 300 tables not yet saved needs several pages; the run's log one.
        SmallDisk disk(full, 2);
        QVERIFY2(disk.Mounted(), "mounting a tmpfs needs root");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), full), qPrintable(m_oa.LastError()));
        const ProgramRun result = RunProgram(install, {QStringLiteral("10")});
        const QString folder = full + kWide + QLatin1Char('/');
        QVERIFY2(
            result.out.startsWith(QStringLiteral("-ERR 300个表导出失败，最后一个失败：清单文件") + folder) &&
                result.out.endsWith(QStringLiteral("/manifest.json写入失败：") +
                                    QString::fromLocal8Bit(std::strerror(ENOSPC))),
            qPrintable(result.out));
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(10).value(0), QStringLiteral("2"));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("2*")}, QDir::Dirs), QStringList());
        QCOMPARE(WorkFilesBelow(full), QStringList());
    }

    // What both programs write gives other users nothing: files 0640 at most, folders
    // 0750, whatever the umask of whoever started them.
    void filesKeptFromOthers()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        QVERIFY(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"),
                            install.Root() + QStringLiteral("bin/QMRecovery")));
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(9, QStringLiteral(R"(<r><db name="%1" zip="1"/><db name="%1" archive="1"/>)"
                                                   R"(<db name="%1"/></r>)")
                                        .arg(kDb)),
                 qPrintable(m_oa.LastError()));
        const OpenUmask open;
        const ProgramRun backup = RunProgram(install, {QStringLiteral("9")});
        QCOMPARE(backup.out, QStringLiteral("+OK"));

        // A restore from the archive: the tables are extracted into the program's temp folder.
        const QStringList archives = QDir(hot + kDb).entryList({QStringLiteral("2*.zip")}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        const QString restoreDb = QStringLiteral("h19_left_back");
        bool ok = false;
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(restoreDb),
                        QString(), &ok);
        QVERIFY(ok);
        QVERIFY(::mkdir(QFile::encodeName(hot + restoreDb).constData(), 0750) == 0);
        QVERIFY(QFile::copy(hot + kDb + QLatin1Char('/') + archives.first(),
                            hot + restoreDb + QLatin1Char('/') + archives.first()));
        QProcess restore;
        restore.setProcessEnvironment(HeadlessEnvironment());
        restore.setWorkingDirectory(install.Root() + QStringLiteral("bin"));
        restore.start(install.Root() + QStringLiteral("bin/QMRecovery"),
                      {QStringLiteral("--restore"), QStringLiteral("--folder"), hot,
                       QStringLiteral("--database"), restoreDb, QStringLiteral("--time"),
                       archives.first().left(14), QStringLiteral("--all"), QStringLiteral("--yes")});
        const ProgramRun restored = FinishProgram(restore);
        QVERIFY2(restored.status == 0, qPrintable(restored.out + restored.err));

        QVERIFY(!FilesBelow(hot).isEmpty());
        QVERIFY(QFileInfo::exists(install.Root() + QStringLiteral("bin/temp")));
        const QStringList logs = FilesBelow(install.Root() + QStringLiteral("logs"));
        QVERIFY2(logs.filter(QStringLiteral("QMBackup/QMBackup")).size() == 1 &&
                     logs.filter(QStringLiteral("QMRecovery/QMRecovery")).size() == 1,
                 qPrintable(logs.join(QLatin1Char(' '))));
        // logs/ itself belongs to the installation; the programs make their folders in it.
        for (const QString& folder : {hot, install.Root() + QStringLiteral("logs/QMBackup"),
                                      install.Root() + QStringLiteral("logs/QMRecovery"),
                                      install.Root() + QStringLiteral("bin/temp")})
            QCOMPARE(OpenToOthers(folder), QStringList());
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(restoreDb));
    }

    void cleanupTestCase()
    {
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; DROP DATABASE IF EXISTS %2;"
                                       "DROP DATABASE IF EXISTS %3;")
                            .arg(kDb, kWide, kOa));
    }

private:
    TestServer m_server;
    OaTaskTables m_oa{m_server, kOa};
};

QTEST_GUILESS_MAIN(TestBackupLeftovers)

#include "test_backup_leftovers.moc"
