// Retention never deletes the last real copy, shown by real task runs of the built program:
// a run that saved no table, a table dropped since an older run, a subset task beside a
// whole-database task in one folder, a time point stamped in the future, an off-site
// copy whose remote was changed, and older time points without a verified copy, each
// named with its reason and counted in the summary, in both languages.

#include "BackupManifest.h"
#include "EngineTestSupport.h"
#include "LanguageFiles.h"
#include "OffsiteRecord.h"
#include "ProgramKind.h"
#include "RcloneSandbox.h"
#include "TaskFixture.h"

#include <QtTest>

namespace {

const QString kOa = QStringLiteral("h29_prune_oa");
const QString kDb = QStringLiteral("h29_prune_db");

// The time points of a database folder.
QStringList Entries(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)
        .filter(QRegularExpression(QStringLiteral("^\\d{14}(\\.zip)?$")));
}

struct TaskRun
{
    ProgramRun result;
    QString made; // the time point the run made
    QString log;  // the database's log of the run
};

} // namespace

class TestBackupPruneSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QM_REQUIRE_SERVER(m_server); }
    void cleanupTestCase() { m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(kDb)); }
    void init();

    void secondRunKeepsTheOlderTimePoint_data();
    void secondRunKeepsTheOlderTimePoint();
    void subsetRunsBesideWholeDatabaseRuns();
    void timePointStampedInTheFuture();
    void copiesToAnotherRemoteDoNotCount();
    void keptBeyondTheRuleSaysWhy_data();
    void keptBeyondTheRuleSaysWhy();

private:
    // Runs task `id` with `orders`; the run made exactly one time point.
    TaskRun Run(int id, const QString& orders, const QString& path = QString());
    QString Folder() const { return m_install->Root() + QStringLiteral("hot/") + kDb + QLatin1Char('/'); }
    void Sql(const QString& sql);

    TestServer m_server;
    OaTaskTables m_oa{m_server, kOa};
    std::unique_ptr<TaskInstallation> m_install;
};

void TestBackupPruneSafety::init()
{
    QVERIFY2(m_oa.Create(), qPrintable(m_oa.LastError()));
    m_install = std::make_unique<TaskInstallation>();
    QVERIFY(m_install->IsValid());
    m_install->WriteServiceIni(m_server, kOa);
    QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), m_install->Root() + QStringLiteral("hot/")),
             qPrintable(m_oa.LastError()));
    Sql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(kDb));
}

void TestBackupPruneSafety::Sql(const QString& sql)
{
    bool ok = false;
    const QString out = m_server.RunSql(sql, QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
}

TaskRun TestBackupPruneSafety::Run(int id, const QString& orders, const QString& path)
{
    TaskRun run;
    const QStringList before = Entries(Folder());
    if (!m_oa.InsertTask(id, orders)) {
        run.result.out = m_oa.LastError();
        return run;
    }
    run.result = RunProgram(*m_install, {QString::number(id)}, path);
    QStringList made;
    for (const QString& name : Entries(Folder()))
        if (!before.contains(name))
            made << name;
    run.made = made.size() == 1 ? made.first() : QString();
    run.log = ReadGbk(Folder() + QStringLiteral("Log%1.log").arg(run.made.left(14)));
    return run;
}

void TestBackupPruneSafety::secondRunKeepsTheOlderTimePoint_data()
{
    QTest::addColumn<QString>("tables"); // made before the first run
    QTest::addColumn<QString>("list");   // the orders' table list
    QTest::addColumn<QString>("change"); // between the runs
    QTest::addColumn<QString>("why");    // the second run's line, %1 the first run's path

    const QString noTables = QStringLiteral("本次备份没有保存数据库%1的任何表，不清理旧时间点").arg(kDb);
    QTest::newRow("database emptied of its tables")
        << QStringLiteral("CREATE TABLE t1 (id INT PRIMARY KEY); INSERT INTO t1 VALUES (1);") << QString()
        << QStringLiteral("DROP TABLE t1;") << noTables;
    QTest::newRow("the only pattern matches no more")
        << QStringLiteral("CREATE TABLE TYPO_a (id INT PRIMARY KEY); INSERT INTO TYPO_a VALUES (1);")
        << QStringLiteral("TYPO_%,") << QStringLiteral("RENAME TABLE TYPO_a TO other_a;") << noTables;
    QTest::newRow("one table dropped")
        << QStringLiteral("CREATE TABLE t1 (id INT PRIMARY KEY); CREATE TABLE t2 (id INT PRIMARY KEY);"
                          "INSERT INTO t2 VALUES (2);")
        << QString() << QStringLiteral("DROP TABLE t2;")
        << QStringLiteral("保留时间点%1：较新的完整时间点没有表t2，只能手动删除");
}

void TestBackupPruneSafety::secondRunKeepsTheOlderTimePoint()
{
    QFETCH(QString, tables);
    QFETCH(QString, list);
    QFETCH(QString, change);
    QFETCH(QString, why);
    Sql(QStringLiteral("USE %1; ").arg(kDb) + tables);
    const QString orders = QStringLiteral(R"(<r><db name="%1" keep="1">%2</db></r>)").arg(kDb, list);

    const TaskRun first = Run(51, orders);
    QCOMPARE(first.result.out, QStringLiteral("+OK"));
    QVERIFY(!first.made.isEmpty());
    const QStringList held = QDir(Folder() + first.made).entryList({QStringLiteral("*.sql")});
    QVERIFY2(!held.filter(QRegularExpression(QStringLiteral("^(t|TYPO_)"))).isEmpty(),
             qPrintable(held.join(',')));

    Sql(QStringLiteral("USE %1; ").arg(kDb) + change);
    const TaskRun second = Run(51, orders);
    QCOMPARE(second.result.out, QStringLiteral("+OK"));
    QCOMPARE(second.result.status, 0);
    QVERIFY(!second.made.isEmpty());
    // The older one, with its scripts, is still there, and the run says why.
    QCOMPARE(Entries(Folder()), QStringList({first.made, second.made}));
    QCOMPARE(QDir(Folder() + first.made).entryList({QStringLiteral("*.sql")}), held);
    QVERIFY2(second.log.contains(why.arg(Folder() + first.made)), qPrintable(second.log));
    QVERIFY2(!second.log.contains(QStringLiteral("已删除时间点")), qPrintable(second.log));
}

// An hourly task of one table beside a nightly whole-database task in the same folder,
// each with keep="2": the subset runs prune only their own time points.
void TestBackupPruneSafety::subsetRunsBesideWholeDatabaseRuns()
{
    Sql(QStringLiteral(
            "USE %1; CREATE TABLE user (id INT PRIMARY KEY); CREATE TABLE dept (id INT PRIMARY KEY);"
            "INSERT INTO user VALUES (1); INSERT INTO dept VALUES (1);")
            .arg(kDb));
    const QString nightly = QStringLiteral(R"(<r><db name="%1" keep="2"/></r>)").arg(kDb);
    const QString hourly = QStringLiteral(R"(<r><db name="%1" keep="2">user,</db></r>)").arg(kDb);
    QStringList nights, hours;
    for (int i = 0; i < 2; ++i) {
        const TaskRun run = Run(61, nightly);
        QCOMPARE(run.result.out, QStringLiteral("+OK"));
        nights << run.made;
    }
    for (int i = 0; i < 5; ++i) {
        const TaskRun run = Run(62, hourly);
        QCOMPARE(run.result.out, QStringLiteral("+OK"));
        hours << run.made;
    }
    QStringList expected = nights + hours.mid(3);
    QCOMPARE(Entries(Folder()), expected);

    // The next nightly run prunes the nightly ones alone.
    const TaskRun run = Run(61, nightly);
    QCOMPARE(run.result.out, QStringLiteral("+OK"));
    QVERIFY2(run.log.contains(QStringLiteral("已删除时间点") + Folder() + nights.first()),
             qPrintable(run.log));
    expected = QStringList{nights.last()} + hours.mid(3) + QStringList{run.made};
    QCOMPARE(Entries(Folder()), expected);

    // The dry run plans each scope as its runs do: nothing more to delete.
    const ProgramRun dry = RunProgram(*m_install, {QStringLiteral("--prune-dry-run"), Folder(),
                                                   QStringLiteral("--keep"), QStringLiteral("2")});
    QCOMPARE(dry.status, 0);
    QVERIFY2(dry.out.trimmed().endsWith(
                 QStringLiteral("%1：将保留4个时间点，删除0个（未删除任何文件）").arg(Folder())),
             qPrintable(dry.out));
}

// A time point stamped 2030 (a clock once ahead) stays, is named, and never makes the
// run's own time point go.
void TestBackupPruneSafety::timePointStampedInTheFuture()
{
    Sql(QStringLiteral("USE %1; CREATE TABLE t1 (id INT PRIMARY KEY); INSERT INTO t1 VALUES (1);").arg(kDb));
    const QString future = QStringLiteral("20300101000000");
    const BackupManifest::Outcome complete = BackupManifest::Outcome::Complete;
    QVERIFY(SeedTimePoint(Folder(), future, &complete, false, {QStringLiteral("t1")}));
    const QString orders = QStringLiteral(R"(<r><db name="%1" keep="1"/></r>)").arg(kDb);

    const TaskRun first = Run(71, orders);
    QCOMPARE(first.result.out, QStringLiteral("+OK"));
    QCOMPARE(Entries(Folder()), QStringList({first.made, future}));
    QVERIFY2(first.log.contains(
                 QStringLiteral("时间点%1的时间晚于本次备份（时钟曾经超前？），保留").arg(Folder() + future)),
             qPrintable(first.log));

    // The next run stands for the first; the one in the future still stays.
    const TaskRun second = Run(71, orders);
    QCOMPARE(second.result.out, QStringLiteral("+OK"));
    QCOMPARE(Entries(Folder()), QStringList({second.made, future}));

    const ProgramRun dry = RunProgram(*m_install, {QStringLiteral("--prune-dry-run"), Folder(),
                                                   QStringLiteral("--keep"), QStringLiteral("1")});
    QCOMPARE(dry.status, 0);
    QVERIFY2(
        dry.out.split(QLatin1Char('\n')).contains(QStringLiteral("保留（时间在未来）\t") + Folder() + future),
        qPrintable(dry.out));
}

// After the copy moved from remote A to remote B, a time point copied only to A has no
// copy where the backups now go: it stays here.
void TestBackupPruneSafety::copiesToAnotherRemoteDoNotCount()
{
    RcloneSandbox sandbox;
    QVERIFY(sandbox.IsValid());
    Sql(QStringLiteral("USE %1; CREATE TABLE t1 (id INT PRIMARY KEY); INSERT INTO t1 VALUES (1);").arg(kDb));
    const QString orders = QStringLiteral(R"(<r><db name="%1" zip="1" keep="1" copy="%2"/></r>)");
    const QString remoteA = sandbox.Remote(QStringLiteral("a")),
                  remoteB = sandbox.Remote(QStringLiteral("b"));

    const TaskRun onA = Run(81, orders.arg(kDb, remoteA), sandbox.OriginalPath());
    QCOMPARE(onA.result.out, QStringLiteral("+OK"));
    const TaskRun firstOnB = Run(81, orders.arg(kDb, remoteB), sandbox.OriginalPath());
    QCOMPARE(firstOnB.result.out, QStringLiteral("+OK"));
    QCOMPARE(Entries(Folder()), QStringList({onA.made, firstOnB.made}));

    // The next run on B stands for the first one on B, here and there; the one on A stays.
    const TaskRun secondOnB = Run(81, orders.arg(kDb, remoteB), sandbox.OriginalPath());
    QCOMPARE(secondOnB.result.out, QStringLiteral("+OK"));
    QCOMPARE(Entries(Folder()), QStringList({onA.made, secondOnB.made}));
    QCOMPARE(Entries(sandbox.Path(QStringLiteral("b/")) + kDb), QStringList{secondOnB.made});
    QCOMPARE(Entries(sandbox.Path(QStringLiteral("a/")) + kDb), QStringList{onA.made});

    // The dry run judges copies by the remote copied to last.
    const ProgramRun dry = RunProgram(*m_install, {QStringLiteral("--prune-dry-run"), Folder(),
                                                   QStringLiteral("--keep"), QStringLiteral("1")});
    QCOMPARE(dry.status, 0);
    QVERIFY2(dry.out.split(QLatin1Char('\n'))
                 .contains(QStringLiteral("保留（异地复制未校验）\t") + Folder() + onA.made),
             qPrintable(dry.out));
}

void TestBackupPruneSafety::keptBeyondTheRuleSaysWhy_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("kept");    // a time point kept without a verified copy: %1 path
    QTest::addColumn<QString>("unread");  // the one without a manifest: %1 path
    QTest::addColumn<QString>("deleted"); // %1 path
    QTest::addColumn<QString>("summary"); // kept and deleted
    QTest::addColumn<QString>("beyond");  // the count for each reason
    QTest::addColumn<QString>("dryKept"); // the dry run's line: %1 path

    QTest::newRow("Chinese") << QStringLiteral("Chinese") << QStringLiteral("保留时间点%1：异地复制未校验")
                             << QStringLiteral("保留时间点%1：状态无法读取、异地复制未校验")
                             << QStringLiteral("已删除时间点%1") << QStringLiteral("保留5个时间点，删除1个")
                             << QStringLiteral(
                                    "超出保留规则而保留的时间点：状态无法读取（1个）；异地复制未校验（3个）")
                             << QStringLiteral("保留（异地复制未校验）\t%1");
    QTest::newRow("English")
        << QStringLiteral("English") << QStringLiteral("Kept time point %1: off-site copy not verified")
        << QStringLiteral("Kept time point %1: state unreadable, off-site copy not verified")
        << QStringLiteral("Deleted time point %1") << QStringLiteral("Time points kept: 5, deleted: 1")
        << QStringLiteral("Kept beyond the retention rule: state unreadable (1 time point); "
                          "off-site copy not verified (3 time points)")
        << QStringLiteral("keep (off-site copy not verified)\t%1");
}

// Retention with keep="2" and a copy asked for: older time points without a verified copy
// stay, and the run says so for each and counts them in the summary; the one whose copy is
// on record goes.
void TestBackupPruneSafety::keptBeyondTheRuleSaysWhy()
{
    QFETCH(QString, language);
    QFETCH(QString, kept);
    QFETCH(QString, unread);
    QFETCH(QString, deleted);
    QFETCH(QString, summary);
    QFETCH(QString, beyond);
    QFETCH(QString, dryKept);
    QVERIFY(LanguageFiles::Use(m_install->Root() + QStringLiteral("bin/"), language));
    RcloneSandbox sandbox;
    QVERIFY(sandbox.IsValid());
    Sql(QStringLiteral("USE %1; CREATE TABLE t1 (id INT PRIMARY KEY); INSERT INTO t1 VALUES (1);").arg(kDb));
    const BackupManifest::Outcome complete = BackupManifest::Outcome::Complete;
    const QStringList old{QStringLiteral("20200101000000"), QStringLiteral("20200102000000"),
                          QStringLiteral("20200103000000"), QStringLiteral("20200104000000")};
    for (const QString& stamp : old)
        QVERIFY(SeedTimePoint(Folder(), stamp, &complete, false, {QStringLiteral("t1")}));
    const QString unreadable = QStringLiteral("20200105000000");
    QVERIFY(SeedTimePoint(Folder(), unreadable, nullptr, false, {QStringLiteral("t1")}));
    const QString remote = sandbox.Remote(QStringLiteral("a"));
    QString reason;
    QVERIFY2(qmbackup::RecordOffsiteCopy(Folder(), old.first(), remote, &reason), qPrintable(reason));

    const QString orders =
        QStringLiteral(R"(<r><db name="%1" zip="1" keep="2" copy="%2"/></r>)").arg(kDb, remote);
    const TaskRun run = Run(91, orders, sandbox.OriginalPath());
    QCOMPARE(run.result.out, QStringLiteral("+OK"));
    // The run's own and the newest seeded one are the rule's; the others but the copied one stay.
    QCOMPARE(Entries(Folder()), old.mid(1) + QStringList({unreadable, run.made}));
    const QStringList lines = run.log.split(QStringLiteral("\r\n"));
    auto logged = [&lines](const QString& text) {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&text](const QString& line) { return line.endsWith(text); });
    };
    for (const QString& stamp : {old.at(1), old.at(2)})
        QVERIFY2(logged(kept.arg(Folder() + stamp)), qPrintable(run.log));
    QVERIFY2(logged(unread.arg(Folder() + unreadable)), qPrintable(run.log));
    QVERIFY2(!run.log.contains(Folder() + old.at(3) + QLatin1Char(':')) &&
                 !run.log.contains(Folder() + old.at(3) + QStringLiteral("：")),
             qPrintable(run.log));
    QVERIFY2(logged(deleted.arg(Folder() + old.first())), qPrintable(run.log));
    QVERIFY2(logged(summary), qPrintable(run.log));
    QVERIFY2(logged(beyond), qPrintable(run.log));

    // The dry run names the same reasons and counts, from the record of copies.
    const ProgramRun dry = RunProgram(*m_install, {QStringLiteral("--prune-dry-run"), Folder(),
                                                   QStringLiteral("--keep"), QStringLiteral("2")});
    QCOMPARE(dry.status, 0);
    const QStringList dryLines = dry.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(dryLines.contains(dryKept.arg(Folder() + old.at(1))), qPrintable(dry.out));
    QCOMPARE(dryLines.last(), beyond);
}

QTEST_GUILESS_MAIN(TestBackupPruneSafety)
#include "test_backup_prune_safety.moc"
