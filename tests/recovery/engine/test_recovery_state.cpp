// What the restore side reads from a backup's manifest: the state of each time point
// (folder, archive, table archives, none), the items that cannot be trusted, the
// progress of the check, and the schema item's place after every table.
#include "BackupCatalogue.h"
#include "BackupState.h"
#include "LanguageTable.h"
#include "ManifestFixture.h"
#include "ProgramKind.h"
#include "RestoreFixture.h"
#include "RestoreItem.h"
#include "TestFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmrecovery;
using State = ManifestItem::State;
using Status = VerifiedItem::Status;

namespace {

// Serves both as the database name recorded in the manifests and as the folder below the root, so
// renaming it moves the fixtures and the rows together.
const QString kDatabase = QStringLiteral("QM_OA");

// A stopped run: a damaged table, one never reached, one failed, and the schema item.
QList<FixtureItem> StoppedRun()
{
    // An item given by name and content alone counts as a saved table. The expected texts further
    // down rest on this list: d.sql gives the one failure, c.sql the one unsaved item, and b.sql,
    // flagged as damaged, shows up only when the contents are checked.
    return {{QStringLiteral("a.sql"), "SELECT 1;\n"},
            {QStringLiteral("b.sql"), "SELECT 2;\n", ManifestItem::Kind::Table, State::Saved, true},
            {QStringLiteral("c.sql"), QByteArray(), ManifestItem::Kind::Table, State::NotSaved},
            {QStringLiteral("d.sql"), QByteArray(), ManifestItem::Kind::Table, State::Failed},
            {QStringLiteral("views.sql"), "SELECT 3;\n", ManifestItem::Kind::Schema}};
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers cannot
// tell the two apart.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The backup tree is built once by initTestCase and then read by the data-driven tests. A test
// that needs other files makes them under a name of its own (QM_FLIP, order-...), so the shared
// time points stay as they were built.
class TestRecoveryState : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void timePointStates_data();
    void timePointStates();
    void checkFindsSuspectItems_data();
    void checkFindsSuspectItems();
    void damagedArchiveEntry();
    void progressCountsItems();
    void schemaLast_data();
    void schemaLast();

private:
    // Owns every file the tests write; the tree is removed together with the test object.
    QTemporaryDir m_dir;
    // Ends with a slash, because database names are appended to it directly.
    QString m_root;
    // Default-constructed and not loaded with anything here, so the expected texts are those an
    // untouched table yields.
    LanguageTable m_language;
};

// QtTest runs this before the tests and skips them all when a check in here fails, so no test sees
// a half-built tree.
void TestRecoveryState::initTestCase()
{
    // Must come first: the path of an invalid temporary folder is empty, and the root would then
    // become /root/ outside any temporary folder.
    QVERIFY(m_dir.isValid());
    m_root = m_dir.path() + QStringLiteral("/root/");
    const QString db = m_root + kDatabase + QLatin1Char('/');
    QVERIFY(WriteManifestTimePoint(db + QStringLiteral("20240101000000"), kDatabase, StoppedRun(),
                                   BackupManifest::Outcome::Stopped));
    // The undamaged reference: its a.sql is copied further down into a time point that has no
    // manifest.
    QVERIFY(WriteManifestTimePoint(db + QStringLiteral("20240102000000"), kDatabase,
                                   {{QStringLiteral("a.sql"), "SELECT 1;\n"}},
                                   BackupManifest::Outcome::Complete));
    QVERIFY(WriteManifestTimePoint(
        db + QStringLiteral("20240103000000"), kDatabase,
        {{QStringLiteral("a.sql"), "SELECT 1;\n"},
         {QStringLiteral("b.sql"), QByteArray(), ManifestItem::Kind::Table, State::Failed}},
        BackupManifest::Outcome::HadFailures));
    // Runs that never ended: as the run left its manifest, and as the next run marked it.
    QVERIFY(WriteManifestTimePoint(db + QStringLiteral("20240108000000"), kDatabase, StoppedRun(),
                                   BackupManifest::Outcome::Running));
    QVERIFY(WriteManifestTimePoint(db + QStringLiteral("20240109000000"), kDatabase, StoppedRun(),
                                   BackupManifest::Outcome::Interrupted));
    // Copying the table file alone leaves the manifest behind, so this folder holds a good table
    // with nothing to compare it to.
    QVERIFY(QDir().mkpath(db + QStringLiteral("20240104000000")));
    QVERIFY(QFile::copy(db + QStringLiteral("20240102000000/a.sql"),
                        db + QStringLiteral("20240104000000/a.sql")));

    // The stopped run packed into a time-point archive, its manifest inside.
    const QString packed = m_dir.path() + QStringLiteral("/packed");
    // Written beside the root, not below it, so that the loose files are not taken for one more
    // time point of the database.
    QVERIFY(WriteManifestTimePoint(packed, kDatabase, StoppedRun(), BackupManifest::Outcome::Stopped));
    QList<ZipItem> entries;
    // Entries get bare file names without a folder part, as the items are named in the manifest.
    // Items that were never saved have no file to pack.
    for (const QString& name : QDir(packed).entryList(QDir::Files))
        entries.append({name, ReadAll(packed + QLatin1Char('/') + name)});
    QVERIFY(WriteZip(db + QStringLiteral("20240105000000.zip"), entries));

    // The same archive cut short: its directory, and the manifest in it, are gone.
    const QString cut = db + QStringLiteral("20240107000000.zip");
    QVERIFY(QFile::copy(db + QStringLiteral("20240105000000.zip"), cut));
    // The closing record of a zip without an archive comment takes 22 bytes, so cutting 40 removes
    // all of it and the last 18 bytes of the directory before it. The table data at the front
    // stays.
    QVERIFY(QFile(cut).resize(QFileInfo(cut).size() - 40));

    // A database kept as one archive per table, with the folder's manifest.
    const QString tables = m_root + QStringLiteral("QM_TABLES/");
    QVERIFY(QDir().mkpath(tables));
    QVERIFY(WriteZip(tables + QStringLiteral("a.zip"), {{QStringLiteral("a.sql"), "SELECT 1;\n"}}));
    QVERIFY(WriteZip(tables + QStringLiteral("b.zip"), {{QStringLiteral("b.sql"), "SELECT 2;\n"}}));
    // Built by hand because the recorded names are those of the archives, while size and hash
    // belong to the SQL text inside them.
    BackupManifest manifest;
    manifest.database = QStringLiteral("QM_TABLES");
    manifest.layout = BackupManifest::Layout::TableArchives;
    manifest.outcome = BackupManifest::Outcome::Stopped;
    // a.zip is recorded as it was written. For b.zip the manifest describes 18 bytes of other text
    // while the archive holds the 10 bytes of "SELECT 2;\n", so both size and hash disagree and
    // the check has to call it damaged.
    for (const auto& [file, sql] : {std::pair<QString, QByteArray>{QStringLiteral("a.zip"), "SELECT 1;\n"},
                                    {QStringLiteral("b.zip"), "SELECT 2 damaged;\n"}}) {
        ManifestItem item;
        item.file = file;
        // Drops the four characters of ".zip": a.zip is recorded under the name a.
        item.name = file.chopped(4);
        item.bytes = sql.size();
        item.sha256 = QCryptographicHash::hash(sql, QCryptographicHash::Sha256).toHex();
        manifest.items.append(item);
    }
    // Recorded without an archive on disk; this is the one unsaved item in the expected text, and
    // the one absent item of the check.
    ManifestItem unsaved;
    unsaved.file = QStringLiteral("c.zip");
    unsaved.name = QStringLiteral("c");
    unsaved.state = State::NotSaved;
    manifest.items.append(unsaved);
    // Comes after the last append, since the file holds just what the list has at this moment.
    QVERIFY(manifest.Save(tables));

    // Table archives without any manifest.
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("QM_OLD")));
    QVERIFY(WriteZip(m_root + QStringLiteral("QM_OLD/a.zip"), {{QStringLiteral("a.sql"), "SELECT 1;\n"}}));
}

void TestRecoveryState::timePointStates_data()
{
    // Column names and types have to match the QFETCH lines of the test, which looks them up by
    // name while running.
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("timePoint");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("schema");
    // One failed and one unsaved item come from d.sql and c.sql. The damaged b.sql has no place in
    // this text, because the manifest itself records it as saved.
    QTest::newRow("stopped folder") << kDatabase << "20240101000000"
                                    << "不完整：备份被终止，1个失败，1个未保存" << QStringList{"views.sql"};
    QTest::newRow("complete folder") << kDatabase << "20240102000000"
                                     << "完整" << QStringList();
    // Same count of failures as above, but the run reached its end, so the part about being
    // stopped is missing and nothing is unsaved.
    QTest::newRow("failures") << kDatabase << "20240103000000"
                              << "不完整：1个失败，0个未保存" << QStringList();
    QTest::newRow("no manifest") << kDatabase << "20240104000000"
                                 << "未校验（没有清单）" << QStringList();
    // Must read exactly like the stopped folder: packing the files does not change what the
    // manifest says.
    QTest::newRow("stopped archive") << kDatabase << "20240105000000.zip"
                                     << "不完整：备份被终止，1个失败，1个未保存" << QStringList{"views.sql"};
    // "###" selects the archives lying directly in the database folder instead of one dated time
    // point.
    QTest::newRow("table archives") << "QM_TABLES"
                                    << "###"
                                    << "不完整：备份被终止，0个失败，1个未保存" << QStringList();
    QTest::newRow("old table archives") << "QM_OLD"
                                        << "###"
                                        << "未校验（没有清单）" << QStringList();
    // A manifest still marked as running cannot show whether its run is alive, so the text names
    // both possibilities.
    QTest::newRow("run still running or dead")
        << kDatabase << "20240108000000"
        << "不完整：备份没有结束（仍在进行或已中断），1个失败，1个未保存" << QStringList{"views.sql"};
    QTest::newRow("run found dead") << kDatabase << "20240109000000"
                                    << "不完整：备份中断，1个失败，1个未保存" << QStringList{"views.sql"};
    // The manifest went with the archive's directory, yet this is reported as damage and not as a
    // missing manifest.
    QTest::newRow("cut archive") << kDatabase << "20240107000000.zip"
                                 << "已损坏：无法读取压缩文件" << QStringList();
    // A time point's manifest never stands for the table archives beside it.
    QTest::newRow("folder manifest is not for archives") << kDatabase << "###"
                                                         << "未校验（没有清单）" << QStringList();
}

void TestRecoveryState::timePointStates()
{
    QFETCH(QString, database);
    QFETCH(QString, timePoint);
    QFETCH(QString, text);
    QFETCH(QStringList, schema);
    const TimePointState state = ReadTimePointState(TimePoint::Read(m_root, database, timePoint));
    QCOMPARE(TimePointStateText(m_language, state), text);
    // The schema items are compared too, since the restore needs their names to put them after the
    // tables.
    QCOMPARE(state.schemaItems, schema);
}

void TestRecoveryState::checkFindsSuspectItems_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("timePoint");
    QTest::addColumn<QStringList>("problems"); // item=status number, sorted
    QTest::addColumn<QStringList>("absent");
    // Writes a problem as "b.sql=" and the number of its status, so that a whole set of problems
    // compares as one list of strings.
    const auto row = [](const char* item, Status status) {
        return QStringLiteral("%1=%2").arg(QLatin1String(item)).arg(int(status));
    };
    // a.sql and views.sql are left out because their content agrees with the manifest. Keep the
    // list sorted by name, as the found problems are sorted before the comparison.
    const QStringList stopped{row("b.sql", Status::Damaged), row("c.sql", Status::Incomplete),
                              row("d.sql", Status::Incomplete)};
    // A damaged item is present, though wrong, so b.sql is a problem without being absent.
    QTest::newRow("folder") << kDatabase << "20240101000000" << stopped << QStringList{"c.sql", "d.sql"};
    QTest::newRow("archive") << kDatabase << "20240105000000.zip" << stopped << QStringList{"c.sql", "d.sql"};
    // Problems are named by the archive recorded in the manifest, not by the .sql entry in it.
    QTest::newRow("table archives") << "QM_TABLES"
                                    << "###"
                                    << QStringList{row("b.zip", Status::Damaged),
                                                   row("c.zip", Status::Incomplete)}
                                    << QStringList{"c.zip"};
    QTest::newRow("complete") << kDatabase << "20240102000000" << QStringList() << QStringList();
    // Without a manifest there is nothing to contradict, so no problem is found; an empty list
    // therefore does not mean that the time point was verified, as its state text shows.
    QTest::newRow("no manifest") << kDatabase << "20240104000000" << QStringList() << QStringList();
}

void TestRecoveryState::checkFindsSuspectItems()
{
    QFETCH(QString, database);
    QFETCH(QString, timePoint);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, absent);
    const TimePointCheck check = CheckTimePoint(TimePoint::Read(m_root, database, timePoint));
    QStringList found;
    for (auto it = check.problems.cbegin(); it != check.problems.cend(); ++it)
        found << QStringLiteral("%1=%2").arg(it.key()).arg(int(it.value()));
    // Makes the comparison independent of the order in which the container hands out its keys.
    found.sort();
    QCOMPARE(found, problems);
    // Not sorted first, so the order counts here: c.sql before d.sql, as in the manifest.
    QCOMPARE(check.absent, absent);
}

void TestRecoveryState::damagedArchiveEntry()
{
    // One byte of the first entry's record flipped: that table fails, the others and
    // the manifest inside still read.
    const QString db = m_root + QStringLiteral("QM_FLIP/");
    // A database folder of its own keeps the archive that is about to be broken away from the
    // shared time points.
    QVERIFY(QDir().mkpath(db));
    const QString archive = db + QStringLiteral("20240106000000.zip");
    const QString packed = m_dir.path() + QStringLiteral("/flip");
    QVERIFY(WriteManifestTimePoint(
        packed, kDatabase,
        {{QStringLiteral("a.sql"), QByteArray(4000, 'a')}, {QStringLiteral("b.sql"), "SELECT 2;\n"}},
        BackupManifest::Outcome::Complete));
    QList<ZipItem> entries;
    // Sorted by name to bring a.sql to the front; the byte offset used below is right for the
    // first entry only.
    for (const QString& name : QDir(packed).entryList(QDir::Files, QDir::Name))
        entries.append({name, ReadAll(packed + QLatin1Char('/') + name)});
    // Guards that offset: were another file first, the flip would hit a different item.
    QCOMPARE(entries.first().name, QStringLiteral("a.sql"));
    QVERIFY(WriteZip(archive, entries));
    // Unchanged, it checks out.
    QVERIFY(CheckTimePoint(
                TimePoint::Read(m_root, QStringLiteral("QM_FLIP"), QStringLiteral("20240106000000.zip")))
                .problems.isEmpty());
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // A local header has 30 fixed bytes and "a.sql" adds 5, so without an extra field the data
    // starts at 35 and the byte changed is number 39, four bytes into it.
    const int data = 30 + 5 + 4; // just past the first entry's local header and name
    // Inverting all eight bits changes the byte whatever its value was, and leaves the length
    // alone.
    bytes[data] = char(bytes.at(data) ^ 0xff);
    // Reading moved the position to the end; without going back, the changed copy would be
    // appended after the good one.
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
    // Flushes the buffered write, so that the check, which opens the archive by itself, sees the
    // changed byte.
    file.close();
    const TimePointCheck check = CheckTimePoint(
        TimePoint::Read(m_root, QStringLiteral("QM_FLIP"), QStringLiteral("20240106000000.zip")));
    // The run saved everything, but one item no longer is what it saved: not 完整.
    QCOMPARE(check.state.kind, TimePointState::Kind::Damaged);
    // The item is still there, so it counts as damaged and not as missing.
    QCOMPARE(check.state.damaged, 1);
    QCOMPARE(check.state.missing, 0);
    // The fallback is Ok, so an item that is not in the list fails the comparison instead of
    // passing for damaged.
    QCOMPARE(check.problems.value(QStringLiteral("a.sql"), Status::Ok), Status::Damaged);
    QVERIFY(!check.problems.contains(QStringLiteral("b.sql")));
}

void TestRecoveryState::progressCountsItems()
{
    QList<QPair<int, int>> calls;
    // The result is dropped, as only the calls matter. Items without a file, c.sql and d.sql, are
    // counted as well, and the last call is 4 of 5, not 5 of 5.
    CheckTimePoint(TimePoint::Read(m_root, kDatabase, QStringLiteral("20240101000000")),
                   [&calls](int done, int total) {
                       calls.append({done, total});
                   });
    // Before each of the five items recorded.
    QCOMPARE(calls, (QList<QPair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));
    // An archive counts its entries: the three saved items and the manifest.
    calls.clear();
    CheckTimePoint(TimePoint::Read(m_root, kDatabase, QStringLiteral("20240105000000.zip")),
                   [&calls](int done, int total) {
                       calls.append({done, total});
                   });
    // The two items that were never saved have no entry, which is why the same run gives 4 steps
    // here and 5 as a folder.
    QCOMPARE(calls, (QList<QPair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
}

void TestRecoveryState::schemaLast_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QStringList>("ordered");
    // The tables come in the restore's table order (the list reversed), the schema item after.
    QTest::newRow("first moves last") << QStringList{"v.sql", "a.sql", "b.sql"} << QStringList{"v.sql"}
                                      << QStringList{"b.sql", "a.sql", "v.sql"};
    // The schema item is in the backup but was not chosen, and must not be added on its own
    // account.
    QTest::newRow("not chosen") << QStringList{"a.sql", "b.sql"} << QStringList{"v.sql"}
                                << QStringList{"b.sql", "a.sql"};
    QTest::newRow("schema alone") << QStringList{"v.sql"} << QStringList{"v.sql"} << QStringList{"v.sql"};
    // With no schema item known, the result is the chosen list reversed: b, a becomes a, b.
    QTest::newRow("no manifest") << QStringList{"b.sql", "a.sql"} << QStringList()
                                 << QStringList{"a.sql", "b.sql"};
}

void TestRecoveryState::schemaLast()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, schema);
    QFETCH(QStringList, ordered);
    // A time point whose manifest names the schema item; without one, plain files.
    const QString root = m_dir.path() + QStringLiteral("/order-%1/").arg(QTest::currentDataTag());
    const QString folder = root + kDatabase + QStringLiteral("/20240101000000");
    QList<FixtureItem> files;
    // Both lists are joined so that a schema item left unchosen still exists in the backup. The
    // first row yields v, a, b, v, and the search for a name already taken drops the second v.
    for (const QString& name : items + schema) {
        if (!std::any_of(files.cbegin(), files.cend(),
                         [&name](const FixtureItem& f) { return f.file == name; }))
            files << FixtureItem{name, "-- x\n",
                                 schema.contains(name) ? ManifestItem::Kind::Schema
                                                       : ManifestItem::Kind::Table};
    }
    // Writing the files one by one leaves the folder without a manifest, which is the case the
    // last row needs.
    if (schema.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        for (const FixtureItem& file : std::as_const(files))
            WriteWholeFile(folder + QLatin1Char('/') + file.file, file.content);
    } else {
        QVERIFY(WriteManifestTimePoint(folder, kDatabase, files, BackupManifest::Outcome::Complete));
    }
    const TimePoint point = TimePoint::Read(root, kDatabase, QStringLiteral("20240101000000"));
    QStringList made;
    for (const RestoreItem& item : MakeRestoreItems(point, items)) {
        made << item.strItem;
        // The flag has to follow the manifest's kind for each item, not its position in the list.
        QCOMPARE(item.bSchema, schema.contains(item.strItem));
    }
    QCOMPARE(made, ordered);
}

// Runs on a core application without a user interface, so no display is needed.
QTEST_GUILESS_MAIN(TestRecoveryState)
#include "test_recovery_state.moc"
