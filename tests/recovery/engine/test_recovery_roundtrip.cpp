// Back up with the backup engine in each layout, damage the live database, restore
// through the restore worker and prove the result with CHECKSUM TABLE; a proving restore
// stopped part way leaves only a few restored tables unproven, and names them.
#include "BackupCatalogue.h"
#include "FixtureDatabase.h"
#include "MySqlSession.h"
#include "ProgramKind.h"
#include "RestoreFixture.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmrecovery;

// Proves that a backup can bring a database back, by comparing table checksums taken before the
// damage with those taken after the restore. A test prepares a database, makes a backup, reads the
// time point's items and runs the restore worker, whose reports and events a recording window
// keeps. Two tests damage tables in between; the third stops a proving restore part way and
// compares its summary with the lines of the tables. The original checksums must be taken before
// Damage(), or there is nothing valid to compare with.
Q_DECLARE_METATYPE(BackupLayout)

namespace {

// Database and table names are pasted into SQL text, so they pass through here first; a name with
// special characters would otherwise break the statement.
QString Quoted(const QString& name)
{
    return MySqlSession::QuoteIdentifier(name);
}

} // namespace

class TestRecoveryRoundTrip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void subsetLeavesOtherTables();
    void stopLeavesFewUnproven();

private:
    bool PrepareDatabase(const QString& dataset, const QString& database);
    void Damage(const QString& database, const QStringList& tables, const QString& dropped);
    QStringList Items(const QString& root, const QString& database, const QString& timePoint,
                      QStringList* labels);

    TestServer m_server;
};

void TestRecoveryRoundTrip::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
}

// Returns false both when the sample is absent and when loading fails. Only the second case prints
// a warning, and the caller looks for the sample file itself to tell the two apart.
bool TestRecoveryRoundTrip::PrepareDatabase(const QString& dataset, const QString& database)
{
    QString why;
    if (dataset == QLatin1String("fixture")) {
        if (CreateFixtureDatabase(m_server, database, &why))
            return true;
        qWarning("%s", qPrintable(why));
        return false;
    }
    // The sample lies beside the source folder: with QM_SOURCE_DIR set to /work/qm, the cleaned
    // path is /work/shared/testdata/sakila.
    const QString sample =
        QDir::cleanPath(qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/../shared/testdata/sakila"));
    if (!QFileInfo::exists(sample + QStringLiteral("/sakila-schema.sql")))
        return false;
    // A database left by an earlier run would collide with the sample's tables, so it goes before
    // loading.
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(Quoted(database)));
    if (!LoadSakila(m_server, database, &why)) {
        qWarning("%s", qPrintable(why));
        return false;
    }
    return true;
}

void TestRecoveryRoundTrip::Damage(const QString& database, const QStringList& tables, const QString& dropped)
{
    // The setting holds for the session, so it must be sent in the same batch as the statements
    // below. With the checks on, deleting from or dropping a table that others refer to could be
    // refused.
    QString sql = QStringLiteral("SET FOREIGN_KEY_CHECKS = 0;");
    // Takes up to seven rows from each table and empties smaller ones. Which rows go isn't fixed,
    // as there is no ORDER BY; the tests need only a changed checksum.
    for (const QString& table : tables)
        sql += QStringLiteral("DELETE FROM %1 LIMIT 7;").arg(Quoted(table));
    // Comes after the deletes, because the dropped table may be in the list as well, as it is in
    // roundTrip(). An empty name drops nothing.
    if (!dropped.isEmpty())
        sql += QStringLiteral("DROP TABLE %1;").arg(Quoted(dropped));
    bool ok = false;
    const QString out = m_server.RunSql(sql, database, &ok);
    QVERIFY2(ok, qPrintable(out));
}

// The returned items keep the time point's order, while the labels are sorted so that they can be
// compared with a list of table names.
QStringList TestRecoveryRoundTrip::Items(const QString& root, const QString& database,
                                         const QString& timePoint, QStringList* labels)
{
    const QStringList items = TimePoint::Read(root, database, timePoint).Items();
    labels->clear();
    for (const QString& item : items)
        *labels << TableLabel(item);
    labels->sort();
    return items;
}

void TestRecoveryRoundTrip::roundTrip_data()
{
    QTest::addColumn<QString>("dataset");
    // The value travels through a QVariant between the data function and QFETCH, which is why the
    // enum is declared as a metatype above.
    QTest::addColumn<BackupLayout>("layout");
    QTest::addColumn<bool>("into"); // restored beside it, into a database the run makes
    // Two datasets in three layouts give six rows; the restore into a new database is a seventh,
    // with the sample data only.
    for (const QString& dataset : {QStringLiteral("fixture"), QStringLiteral("sakila")}) {
        QTest::addRow("%s, time-point folder", qPrintable(dataset))
            << dataset << BackupLayout::TimePointFolder << false;
        QTest::addRow("%s, time-point archive", qPrintable(dataset))
            << dataset << BackupLayout::TimePointArchive << false;
        QTest::addRow("%s, table archives", qPrintable(dataset))
            << dataset << BackupLayout::TableArchives << false;
    }
    QTest::newRow("sakila, into a new database")
        << QStringLiteral("sakila") << BackupLayout::TimePointFolder << true;
}

void TestRecoveryRoundTrip::roundTrip()
{
    QFETCH(QString, dataset);
    QFETCH(BackupLayout, layout);
    QFETCH(bool, into);
    // Dataset, layout number and the _i suffix go into the name, so no two rows share a database.
    const QString database =
        QStringLiteral("qm_roundtrip_%1_%2%3").arg(dataset).arg(int(layout)).arg(into ? "_i" : "");
    const QString target = into ? database + QStringLiteral("_new") : database;
    // The restore is meant to make this database itself, so one left by an earlier run would spoil
    // the row.
    m_server.RunSql(
        QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(Quoted(database + QStringLiteral("_new"))));
    if (!PrepareDatabase(dataset, database)) {
        // Only a missing sample skips the row. If the file is there, or the dataset is the
        // generated one, a failed preparation is a real failure.
        if (dataset == QLatin1String("sakila") &&
            !QFileInfo::exists(
                QDir::cleanPath(qEnvironmentVariable("QM_SOURCE_DIR") +
                                QStringLiteral("/../shared/testdata/sakila/sakila-schema.sql"))))
            QSKIP("The Sakila sample is absent (../shared/testdata/sakila); only the generated database is "
                  "tested.");
        QFAIL("the test database could not be prepared");
    }
    const QStringList tables = m_server.BaseTables(database);
    // Guards against a nearly empty database, with which the comparisons below would prove very
    // little.
    QVERIFY(tables.size() >= 5);
    const QStringList original = m_server.Checksums(database, tables);

    QTemporaryDir backupDir;
    const QString root = backupDir.path() + QStringLiteral("/bak/");
    // Made before the backup and the restore, and kept in scope until both are done.
    FakeInstallation installation(QStringLiteral("QMRecovery"));
    QString timePoint;
    QString why;
    QVERIFY2(MakeBackup(m_server, database, root, layout, &timePoint, &why), qPrintable(why));
    QStringList labels;
    const QStringList items = Items(root, database, timePoint, &labels);
    // Beside the tables, the backup holds one item of views, routines and events.
    QCOMPARE(int(labels.removeAll(QStringLiteral("_schema_objects_"))), 1);
    QCOMPARE(labels, tables);

    // The last table is damaged and then dropped, so the restore has to recreate a missing table
    // as well as refill existing ones.
    Damage(database, tables, tables.last());
    // Without this check, damage that changed nothing would let the final comparison pass even if
    // the restore did nothing.
    QVERIFY(m_server.Checksums(database, tables) != original);

    RecordingWindow window;
    // The true asks for each table to be proven after its restore. An empty target name restores
    // in place.
    RunRestore(m_server,
               RestoreChoices::Of(TimePoint::Read(root, database, timePoint), items, true,
                                  into ? target : QString()),
               &window);
    const QList<ReceivedReport> lines = window.Lines();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last().text, Summary(int(items.size()), int(items.size()), 0));
    QCOMPARE(lines.last().percent, 100);
    // Every table was read back from the server and found as its file holds it; the
    // schema item is no table.
    QVERIFY2(lines.at(lines.size() - 2).text == ProofSummary(int(items.size()) - 1),
             qPrintable(window.Texts().join(QLatin1Char('\n'))));
    // The first lines of the report belong to the tables, one each, so the loop stops before the
    // schema item.
    for (int i = 0; i < items.size() - 1; ++i)
        QVERIFY2(lines.at(i).text.endsWith(QStringLiteral("导入成功，已核实")), qPrintable(lines.at(i).text));
    // The list of names taken before the damage is used again, so both results have the same order
    // and a table that didn't come back shows up as a difference.
    QCOMPARE(m_server.Checksums(target, tables), original);
    if (into) {
        // The live database was not touched.
        QVERIFY(m_server.Checksums(database, tables) != original);
        m_server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(Quoted(target)));
    }
    m_server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(Quoted(database)));
}

void TestRecoveryRoundTrip::subsetLeavesOtherTables()
{
    const QString database = QStringLiteral("qm_roundtrip_subset");
    QVERIFY(PrepareDatabase(QStringLiteral("fixture"), database));
    const QStringList tables = FixtureBaseTables();
    const QStringList original = m_server.Checksums(database, tables);

    QTemporaryDir backupDir;
    const QString root = backupDir.path() + QStringLiteral("/bak/");
    FakeInstallation installation(QStringLiteral("QMRecovery"));
    QString timePoint;
    QString why;
    QVERIFY2(MakeBackup(m_server, database, root, BackupLayout::TimePointFolder, &timePoint, &why),
             qPrintable(why));

    Damage(database, {QStringLiteral("access_log"), QStringLiteral("dept"), QStringLiteral("staff")},
           QString());
    // A second baseline: tables that weren't chosen must still match this state after the restore,
    // not the original one.
    const QStringList damaged = m_server.Checksums(database, tables);

    RecordingWindow window;
    // Three tables were damaged but only two are chosen, and proof isn't asked for here, so the
    // counts in the summary are the last line to check.
    RunRestore(m_server,
               RestoreChoices::Of(TimePoint::Read(root, database, timePoint),
                                  {QStringLiteral("access_log.sql"), QStringLiteral("staff.sql")}),
               &window);
    QCOMPARE(window.Lines().last().text, Summary(2, 2, 0));

    const QStringList after = m_server.Checksums(database, tables);
    for (int i = 0; i < tables.size(); ++i) {
        const bool chosen =
            tables.at(i) == QLatin1String("access_log") || tables.at(i) == QLatin1String("staff");
        // Chosen tables must be back at their original checksum. The others, dept among them, must
        // be exactly as the damage left them.
        QCOMPARE(after.at(i), chosen ? original.at(i) : damaged.at(i));
    }
    // If the damage hadn't changed dept, the loop couldn't tell a table left alone from one
    // wrongly restored.
    QVERIFY(damaged.at(tables.indexOf(QStringLiteral("dept"))) !=
            original.at(tables.indexOf(QStringLiteral("dept"))));
    m_server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(Quoted(database)));
}

// Eighty small tables, restored and proven, stopped once twenty are proven: the proofs kept
// pace with the restore, so few tables were restored without their proof, and the stop's
// summary names exactly those.
void TestRecoveryRoundTrip::stopLeavesFewUnproven()
{
    const QString database = QStringLiteral("qm_roundtrip_pace");
    // The batch selects the database itself, because it's sent without one: the database doesn't
    // exist until the second statement has run.
    QString sql = QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1;").arg(database);
    // Two digits with a leading zero give t00 to t79, so names sort in number order. The rows come
    // from the server's sequence table seq_1_to_50, fifty for each table.
    for (int t = 0; t < 80; ++t)
        sql += QStringLiteral("CREATE TABLE t%1 (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB;"
                              "INSERT INTO t%1 SELECT seq, CONCAT('row ', seq) FROM seq_1_to_50;")
                   .arg(t, 2, 10, QLatin1Char('0'));
    bool ok = false;
    const QString out = m_server.RunSql(sql, QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
    QTemporaryDir backupDir;
    const QString root = backupDir.path() + QStringLiteral("/bak/");
    FakeInstallation installation(QStringLiteral("QMRecovery"));
    QString timePoint;
    QString why;
    QVERIFY2(MakeBackup(m_server, database, root, BackupLayout::TimePointFolder, &timePoint, &why),
             qPrintable(why));
    QStringList labels;
    const QStringList items = Items(root, database, timePoint, &labels);

    RecordingWindow window;
    // Filled by the callback passed to RunRestore(). It has to be set before the first report
    // arrives, since the report handler uses it without a check.
    RestoreWorker* running = nullptr;
    int proven = 0; // worker thread only
    window.onReport = [&](const ReceivedReport& line) {
        // The counter rises only for proven lines, and the comparison with 20 is true once, so the
        // stop is requested a single time however many proofs still follow.
        if (line.text.endsWith(QStringLiteral("导入成功，已核实")) && ++proven == 20)
            running->RequestStop(line.run);
    };
    RunRestore(m_server, RestoreChoices::Of(TimePoint::Read(root, database, timePoint), items, true), &window,
               [&running](RestoreWorker* worker) { running = worker; });
    const QStringList texts = window.Texts();
    const QString all = texts.join(QLatin1Char('\n'));
    // A stopped run ends with its own event, and the list shows that nothing else was sent between
    // start and stop.
    QCOMPARE(window.Events(), (QStringList{QStringLiteral("1 started"), QStringLiteral("1 stopped")}));

    QStringList unproven;
    int provenLines = 0;
    for (const QString& text : texts) {
        if (text.endsWith(QStringLiteral("导入成功，已核实")))
            ++provenLines;
        else if (text.endsWith(QStringLiteral("导入成功，未核实（核实被终止）")))
            unproven << text.section(QLatin1Char('.'), 0, 0);
    }
    // At least the twenty that triggered the stop are proven, and some items must be left over;
    // otherwise the run would have finished before the stop took effect.
    QVERIFY2(provenLines >= 20 && provenLines + unproven.size() < items.size(), qPrintable(all));
    // At most four proofs behind, the table just restored and a file on each of two clients.
    QVERIFY2(unproven.size() <= 7, qPrintable(all));
    // The summary's number has to agree with the lines counted here, including proofs that ended
    // after the stop was requested.
    QVERIFY2(texts.contains(ProofSummary(provenLines)), qPrintable(all));
    // The names must appear in the order of their report lines, such as t20、t21. When no table is
    // unproven, the line has to be absent, not empty.
    if (!unproven.isEmpty())
        QVERIFY2(texts.contains(QStringLiteral("未核实：") + unproven.join(QStringLiteral("、"))),
                 qPrintable(all));
    else
        QVERIFY2(!all.contains(QStringLiteral("未核实：")), qPrintable(all));
    m_server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(Quoted(database)));
}

// The class lives in this .cpp file, so its moc output is included below and not compiled on its
// own.
QTEST_GUILESS_MAIN(TestRecoveryRoundTrip)
#include "test_recovery_roundtrip.moc"
