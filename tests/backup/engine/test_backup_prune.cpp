// Retention applied by real task runs of the built program: the rule over a seeded history
// of time points, nothing pruned after a failed run, a deletion that fails, and the dry run.

#include "BackupManifest.h"
#include "EngineTestSupport.h"
#include "FolderLock.h"
#include "IniFile.h"
#include "OffsiteRecord.h"
#include "ProgramKind.h"
#include "RcloneSandbox.h"
#include "RemoteStore.h"
#include "TaskFixture.h"
#include "TestFolders.h"
#include "ZipPacker.h"

#include <QtTest>

#include <sys/mount.h>

using namespace qmbackup;
using Outcome = BackupManifest::Outcome;

namespace {

const QString kOa = QStringLiteral("h2_prune_oa");
const QString kDb = QStringLiteral("h2_prune_a");

QString StampOf(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMddhhmmss"));
}

// Runs past midnight would move the days the rule counts.
void AwayFromMidnight()
{
    while (QTime::currentTime() > QTime(23, 59, 0))
        QTest::qSleep(1000);
}

struct Seeded
{
    QStringList kept;    // names the rule keeps (besides the new run's)
    QStringList deleted; // names the rule deletes
    QStringList others;  // names that are no time points
};

// keep="2" days="3" over: yesterday at 20:00 and 02:00, a failed run yesterday at 23:00,
// the day before at 02:00, three and ten days ago, forty days ago packed, a time point
// without a manifest fifty days ago, and names under copy.
void SeedHistory(const QString& databaseFolder, Seeded* out)
{
    const Outcome complete = Outcome::Complete, failed = Outcome::HadFailures;
    const QDate today = QDate::currentDate();
    auto at = [&](int daysBack, int hour) {
        return StampOf(QDateTime(today.addDays(-daysBack), QTime(hour, 0)));
    };
    Seeded seeded;
    QVERIFY(SeedTimePoint(databaseFolder, at(1, 20), &complete, true));
    seeded.kept << at(1, 20) + QStringLiteral(".zip");
    QVERIFY(SeedTimePoint(databaseFolder, at(1, 2), &complete, false));
    seeded.deleted << at(1, 2);
    QVERIFY(SeedTimePoint(databaseFolder, at(1, 23), &failed, false));
    seeded.deleted << at(1, 23);
    QVERIFY(SeedTimePoint(databaseFolder, at(2, 2), &complete, false));
    seeded.kept << at(2, 2);
    QVERIFY(SeedTimePoint(databaseFolder, at(3, 2), &complete, true));
    seeded.deleted << at(3, 2) + QStringLiteral(".zip");
    QVERIFY(SeedTimePoint(databaseFolder, at(10, 2), &complete, false));
    seeded.deleted << at(10, 2);
    QVERIFY(SeedTimePoint(databaseFolder, at(40, 2), &complete, true));
    seeded.deleted << at(40, 2) + QStringLiteral(".zip");
    QVERIFY(SeedTimePoint(databaseFolder, at(50, 2), nullptr, false));
    seeded.kept << at(50, 2);
    WriteWholeFile(databaseFolder + at(60, 2) + QStringLiteral(".zip.partial"), "half");
    QDir().mkpath(databaseFolder + at(60, 3) + QStringLiteral(".partial"));
    seeded.others << at(60, 2) + QStringLiteral(".zip.partial") << at(60, 3) + QStringLiteral(".partial");
    *out = seeded;
}

QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    return names.filter(QRegularExpression(QStringLiteral("^\\d{14}")));
}

QStringList Sorted(QStringList names)
{
    names.sort();
    return names;
}

} // namespace

class TestBackupPrune : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        bool ok = false;
        const QString out = m_server.RunSql(QStringLiteral(R"SQL(
DROP DATABASE IF EXISTS h2_prune_a; CREATE DATABASE h2_prune_a;
CREATE TABLE h2_prune_a.user (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB;
INSERT INTO h2_prune_a.user VALUES (1, 'a'), (2, 'b');
)SQL"),
                                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
    }
    void cleanupTestCase() { m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS h2_prune_a;")); }

    void init() { QVERIFY2(m_oa.Create(), qPrintable(m_oa.LastError())); }

    void successfulRunPrunesByTheRule()
    {
        AwayFromMidnight();
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        const QString folder = hot + kDb + QLatin1Char('/');
        QDir().mkpath(folder);
        Seeded seeded;
        SeedHistory(folder, &seeded);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(
                     21, QStringLiteral(R"(<r><db name="h2_prune_a" zip="1" keep="2" days="3"/></r>)")),
                 qPrintable(m_oa.LastError()));

        const ProgramRun result = RunProgram(install, {QStringLiteral("21")});
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QCOMPARE(result.status, 0);

        QStringList now = Entries(folder);
        const QStringList newOnes =
            QStringList(now).filter(QRegularExpression(QStringLiteral("^\\d{14}\\.zip$")));
        QStringList run;
        for (const QString& name : newOnes)
            if (!seeded.kept.contains(name))
                run << name;
        QCOMPARE(run.size(), 1);
        QCOMPARE(now, Sorted(seeded.kept + seeded.others + run));
        QVERIFY(ZipPacker::Verify(folder + run.first()));

        // One line in the database's log per deletion, naming it.
        const QString log = ReadGbk(folder + QStringLiteral("Log%1.log").arg(run.first().left(14)));
        QCOMPARE(log.count(QStringLiteral("已删除时间点")), seeded.deleted.size());
        for (const QString& name : seeded.deleted)
            QVERIFY2(log.contains(QStringLiteral("已删除时间点") + folder + name), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("保留%1个时间点，删除%2个")
                                  .arg(seeded.kept.size() + 1)
                                  .arg(seeded.deleted.size())),
                 qPrintable(log));
    }

    // With a copy asked for, the rule runs on the remote's copy too after the copy was
    // verified; here a time point without a verified copy on record stays.
    void taskRunWithCopyPrunesBothSides()
    {
        AwayFromMidnight();
        RcloneSandbox sandbox;
        QVERIFY(sandbox.IsValid());
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        const QString folder = hot + kDb + QLatin1Char('/');
        QDir().mkpath(folder);
        Seeded seeded;
        SeedHistory(folder, &seeded);
        if (QTest::currentTestFailed())
            return;
        const QString root = sandbox.Remote(QStringLiteral("remote"));
        RemoteStore remote(root);
        const QString notCopied = seeded.deleted.at(2); // three days old, packed
        QString reason;
        for (const QString& name : seeded.kept + seeded.deleted) {
            QVERIFY2(remote.Upload(folder + name, kDb + QLatin1Char('/') + name, &reason),
                     qPrintable(reason));
            if (name != notCopied)
                QVERIFY2(RecordOffsiteCopy(folder, name.left(14), root, &reason), qPrintable(reason));
        }
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(
                     24, QStringLiteral(R"(<r><db name="%1" zip="1" keep="2" days="3" copy="%2"/></r>)")
                             .arg(kDb, root)),
                 qPrintable(m_oa.LastError()));

        const ProgramRun result = RunProgram(install, {QStringLiteral("24")}, sandbox.OriginalPath());
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QStringList run;
        for (const QString& name : Entries(folder))
            if (!seeded.kept.contains(name) && !seeded.others.contains(name) && name != notCopied)
                run << name;
        QCOMPARE(run.size(), 1);
        QVERIFY(OffsiteCopyVerified(folder, run.first().left(14), root));
        QCOMPARE(Entries(folder), Sorted(seeded.kept + seeded.others + run + QStringList{notCopied}));
        // There the rule alone decides: the copy of the three days old one is no verified
        // copy and goes; the one without a manifest stays there as here.
        QCOMPARE(Entries(sandbox.Path(QStringLiteral("remote/")) + kDb), Sorted(seeded.kept + run));
        const QString log = ReadGbk(folder + QStringLiteral("Log%1.log").arg(run.first().left(14)));
        QCOMPARE(log.count(QStringLiteral("已删除异地时间点")), seeded.deleted.size());
        QCOMPARE(log.count(QStringLiteral("已删除时间点")), seeded.deleted.size() - 1);
    }

    // A run that did not save everything deletes nothing, whatever the rule says.
    void failedRunPrunesNothing()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        const QString folder = hot + kDb + QLatin1Char('/');
        QDir().mkpath(folder);
        Seeded seeded;
        SeedHistory(folder, &seeded);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = Entries(folder);
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(
                     22, QStringLiteral(R"(<r><db name="h2_prune_a" keep="1">user,no_such,</db></r>)")),
                 qPrintable(m_oa.LastError()));

        const ProgramRun result = RunProgram(install, {QStringLiteral("22")});
        QVERIFY2(result.out.startsWith(QStringLiteral("-ERR ")), qPrintable(result.out));
        QCOMPARE(result.status, 1);
        const QStringList after = Entries(folder);
        QCOMPARE(after.size(), before.size() + 1);
        for (const QString& name : before)
            QVERIFY2(after.contains(name), qPrintable(name));
    }

    // A time point that cannot be removed (a mount inside it): the run says so with
    // "-ERR", the others go, and what the removal left goes with the next run.
    void failedDeletionFailsTheRun()
    {
        AwayFromMidnight();
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        const QString folder = hot + kDb + QLatin1Char('/');
        QDir().mkpath(folder);
        Seeded seeded;
        SeedHistory(folder, &seeded);
        if (QTest::currentTestFailed())
            return;
        const QString stuck = StampOf(QDateTime(QDate::currentDate().addDays(-10), QTime(2, 0)));
        const QString mountPoint = folder + stuck + QStringLiteral("/busy");
        QDir().mkpath(mountPoint);
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a tmpfs here");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(23, QStringLiteral(R"(<r><db name="h2_prune_a" keep="2" days="3"/></r>)")),
                 qPrintable(m_oa.LastError()));

        ProgramRun result = RunProgram(install, {QStringLiteral("23")});
        const QString leftover = folder + QStringLiteral(".qmbackup-prune-") + stuck;
        const bool renamedAway = QFileInfo::exists(leftover + QStringLiteral("/busy"));
        ::umount(
            QFile::encodeName(renamedAway ? leftover + QStringLiteral("/busy") : mountPoint).constData());
        QVERIFY2(result.out.startsWith(QStringLiteral("-ERR 时间点") + folder + stuck +
                                       QStringLiteral("删除失败：")),
                 qPrintable(result.out));
        QCOMPARE(result.status, 1);
        // The others went all the same; the one under way is no time point any more.
        const QStringList now = Entries(folder);
        for (const QString& name : seeded.deleted)
            QVERIFY2(!now.contains(name), qPrintable(name));
        for (const QString& name : seeded.kept)
            QVERIFY2(now.contains(name), qPrintable(name));
        QVERIFY(renamedAway);

        QTest::qSleep(1100);
        result = RunProgram(install, {QStringLiteral("23")});
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QVERIFY(!QFileInfo::exists(leftover));
    }

    // The dry run prints the plan with the settings' counts or the given ones, deletes
    // nothing, and reads no folder another run holds.
    void dryRun()
    {
        AwayFromMidnight();
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString ini = install.Root() + QStringLiteral("bin/Service.ini");
        IniFile::Write(ini, QStringLiteral("QMBackup"), QStringLiteral("KEEP"), QStringLiteral("1"));
        const QString root = install.Root() + QStringLiteral("hot/");
        const QString folder = root + kDb + QLatin1Char('/');
        QDir().mkpath(folder);
        Seeded seeded;
        SeedHistory(folder, &seeded);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = Entries(folder);
        const QString failed = seeded.deleted.at(1);
        const int points = int(before.size() - seeded.others.size());
        // Copies on record for all but the ten days old one: it has none verified and stays.
        const QString notCopied = seeded.deleted.at(3);
        QString reason;
        for (const QString& name : seeded.kept + seeded.deleted)
            if (name != notCopied)
                QVERIFY2(RecordOffsiteCopy(folder, name.left(14), QStringLiteral("offsite:x"), &reason),
                         qPrintable(reason));
        const QString newest = seeded.kept.first();

        // The settings keep one: the newest complete one; the failed run after it and the
        // unreadable one stay as well.
        ProgramRun result = RunProgram(install, {QStringLiteral("--prune-dry-run"), folder});
        QCOMPARE(result.status, 0);
        QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), points + 2);
        QCOMPARE(lines.at(0), QStringLiteral("保留（不完整，但比最新的完整时间点新）\t") + folder + failed);
        QCOMPARE(lines.at(1), QStringLiteral("保留（最新的完整时间点、最新几个）\t") + folder + newest);
        QCOMPARE(lines.filter(QStringLiteral("删除\t")).size(), points - 4);
        QVERIFY(lines.contains(QStringLiteral("保留（异地复制未校验）\t") + folder + notCopied));
        QCOMPARE(
            lines.at(points),
            QStringLiteral("%1：将保留4个时间点，删除%2个（未删除任何文件）").arg(folder).arg(points - 4));
        // The three the rule lets go that stay, counted by reason.
        QCOMPARE(lines.last(),
                 QStringLiteral("超出保留规则而保留的时间点：状态无法读取（1个）；异地复制未校验（1个）；"
                                "不完整，但比最新的完整时间点新（1个）"));

        // Counts on the command line stand over the settings; the backup root names its
        // database folders. Counted from yesterday, the newest complete one, three days
        // reach back to three days ago: only the forty days old one goes.
        result = RunProgram(install, {QStringLiteral("--prune-dry-run"), root, QStringLiteral("--keep"),
                                      QStringLiteral("2"), QStringLiteral("--days"), QStringLiteral("3")});
        QCOMPARE(result.status, 0);
        lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(QStringLiteral("删除\t")),
                 QStringList{QStringLiteral("删除\t") + folder + seeded.deleted.at(4)});
        QCOMPARE(Entries(folder), before);

        // Held by another run: not read.
        {
            FolderLock lock;
            QVERIFY(lock.Acquire(folder, 0));
            result = RunProgram(install, {QStringLiteral("--prune-dry-run"), folder});
        }
        QCOMPARE(result.status, 1);
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.contains(QStringLiteral("另一个备份正在使用文件夹%1").arg(folder)),
                 qPrintable(result.err));

        for (const QStringList& wrong :
             {QStringList{QStringLiteral("--prune-dry-run")},
              QStringList{QStringLiteral("--prune-dry-run"), folder, QStringLiteral("--keep")},
              QStringList{QStringLiteral("--prune-dry-run"), folder, QStringLiteral("--keep"),
                          QStringLiteral("-1")},
              QStringList{QStringLiteral("--prune-dry-run"), folder, QStringLiteral("--hours"),
                          QStringLiteral("1")}}) {
            result = RunProgram(install, wrong);
            QCOMPARE(result.status, 2);
        }
        QCOMPARE(Entries(folder), before);
    }

private:
    TestServer m_server;
    OaTaskTables m_oa{m_server, kOa};
};

QTEST_GUILESS_MAIN(TestBackupPrune)
#include "test_backup_prune.moc"
