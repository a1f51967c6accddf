/*
 * Backs up a small fixture database on a real server and checks the resulting folders three ways:
 * through the manifest, through the verifier (called directly and as the QMBackup program) and by
 * restoring into an emptied database. The fixture is rebuilt before every test row, while one
 * temporary folder serves the whole class, so each row works under its own root. RunRule performs
 * a backup and hands back its survey and counts; RunVerifyCommand and VerifiedStates then judge
 * what lies on disk. Where a test runs two backups into one root, the second is meant to meet the
 * files of the first.
 */
#include "BackupManifest.h"
#include "BackupVerifier.h"
#include "DatabaseBackup.h"
#include "DecisionRule.h"
#include "DumpRunner.h"
#include "EngineTestSupport.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "RecordingWindow.h"
#include "TestFolders.h"
#include "ZipPacker.h"

#include <QtTest>

using namespace qmbackup;

namespace {

// The fixture SQL spells this name out literally, so the two must change together.
const QString kDb = QStringLiteral("h13_manifest");
// Fixed, so the tests can build the paths themselves: a time point lies in a folder of this name,
// or in an archive of this name plus .zip.
const QString kStamp = QStringLiteral("20261215070000");

// A view over two tables, a procedure, a function, a trigger and an event.
const char* const kFixture =
    "DROP DATABASE IF EXISTS h13_manifest; CREATE DATABASE h13_manifest CHARACTER SET utf8mb4;"
    "USE h13_manifest;"
    "CREATE TABLE a (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;"
    "CREATE TABLE b (id INT PRIMARY KEY, w INT) ENGINE=MyISAM;"
    "CREATE TABLE `表 c` (id INT PRIMARY KEY) ENGINE=InnoDB;"
    "INSERT INTO a VALUES (1,'x'),(2,'模'); INSERT INTO b VALUES (1,10),(2,20); INSERT INTO `表 c` VALUES "
    "(7);"
    "CREATE VIEW ab AS SELECT a.id, a.v, b.w FROM a JOIN b USING (id);"
    "CREATE VIEW ab2 AS SELECT id FROM ab WHERE w > 10;"
    "CREATE PROCEDURE p() SELECT COUNT(*) FROM a;"
    "CREATE FUNCTION f(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;"
    "CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW SET NEW.v = UPPER(NEW.v);"
    "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO DELETE FROM b WHERE id < 0;";

// The base tables in the order the tests expect them to be dumped; stoppedRunIsIncomplete relies
// on a coming first. Views are left out, so the size is also the expected number of saved or kept
// tables. The last name brings a space and a non-ASCII character into file names.
const QStringList kTables{"a", "b", "表 c"};

// Returns the exit code of the real program, or -1 when it does not start, crashes or runs longer
// than 60 seconds; in those cases out is left as it was. The tests expect 0 when every item passes
// and 1 when some item does not.
int RunVerifyCommand(const QString& path, QString* out)
{
    QProcess process;
    process.start(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"),
                  {QStringLiteral("--verify"), path});
    // The exit status is checked as well because the exit code means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    *out = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode();
}

// Keyed by file name alone, so two items with the same file name in different places collapse into
// one entry. databaseFolderVerifies therefore reads the list itself. A failed verification gives
// an empty map.
QMap<QString, VerifiedItem::Status> VerifiedStates(const QString& path)
{
    QList<VerifiedItem> items;
    QMap<QString, VerifiedItem::Status> states;
    if (!BackupVerifier::Verify(path, &items))
        return states;
    for (const VerifiedItem& item : items)
        states.insert(item.file, item.status);
    return states;
}

} // namespace

class TestBackupManifest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
    }

    // Qt Test calls this before each data row, so views and tables that a test adds, or a database
    // it drops, do not reach the next one.
    void init()
    {
        bool ok = false;
        const QString out = m_server.RunSql(QString::fromUtf8(kFixture), QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        QVERIFY(m_save.isValid());
    }

    // Each layout: the manifest describes every item, --verify passes it, and the
    // database restores from the table files and the schema item alone.
    void backupVerifiesAndRestores_data()
    {
        QTest::addColumn<int>("zip");
        QTest::addColumn<int>("archive");
        QTest::newRow("folder") << 0 << 0;
        QTest::newRow("packed") << 1 << 0;
        QTest::newRow("table archives") << 0 << 1;
    }
    void backupVerifiesAndRestores()
    {
        QFETCH(int, zip);
        QFETCH(int, archive);
        // The packed row, for example, gets /run10/. The closing slash matters, as later paths are
        // appended to root directly.
        const QString root = m_save.path() + QStringLiteral("/run%1%2/").arg(zip).arg(archive);
        Ran run;
        RunRule(root, zip, archive, &run, nullptr);
        QCOMPARE(run.counts.saved, kTables.size());
        QCOMPARE(run.survey.views, (QStringList{"ab", "ab2"}));

        QString out;
        QCOMPARE(RunVerifyCommand(root, &out), 0);
        const auto states = VerifiedStates(root);
        QStringList files = states.keys();
        // Item names follow the archive flag, not zip: a packed time point still lists a.sql,
        // since its items are the files inside the one archive. Only my.ini keeps its name in
        // every layout. With three tables that makes five names.
        QStringList expected{"my.ini", archive ? "_schema_objects_.zip" : "_schema_objects_.sql"};
        for (const QString& table : kTables)
            expected << table + (archive ? QStringLiteral(".zip") : QStringLiteral(".sql"));
        // The expected list is built in another order than the map's keys, so both are sorted
        // before the comparison.
        files.sort();
        expected.sort();
        QCOMPARE(files, expected);
        for (auto it = states.begin(); it != states.end(); ++it)
            QVERIFY2(it.value() == VerifiedItem::Status::Ok, qPrintable(it.key()));

        // The item files, as the restore would feed them.
        const QString dbFolder = root + kDb + QLatin1Char('/');
        // The plain layout can be read in place at root/h13_manifest/20261215070000/. The other
        // two are unpacked first, after which folder holds bare .sql files in all three cases and
        // the restore below needs no further distinction.
        QString folder = archive ? dbFolder : dbFolder + kStamp + QLatin1Char('/');
        if (zip || archive) {
            folder = root + QStringLiteral("unpacked/");
            QVERIFY(QDir().mkpath(folder));
            // Table archives are one zip per item, directly in the database folder; a packed time
            // point is a single zip named by the stamp.
            const QStringList archives = archive ? QDir(dbFolder).entryList({"*.zip"}, QDir::Files)
                                                 : QStringList{kStamp + QStringLiteral(".zip")};
            for (const QString& name : archives)
                QVERIFY(Unpack(dbFolder + name, folder));
        }
        BackupManifest manifest;
        // The manifest sits beside the items it describes: in the database folder for table
        // archives, in the stamped folder for a plain time point, and inside the zip for a packed
        // one, which is why that case reads the unpacked copy.
        QVERIFY(BackupManifest::Load(archive ? dbFolder : (zip ? folder : dbFolder + kStamp), &manifest));
        QCOMPARE(manifest.outcome, BackupManifest::Outcome::Complete);
        QCOMPARE(manifest.database, kDb);
        QCOMPARE(manifest.programVersion, QStringLiteral(QM_PROGRAM_VERSION));
        QVERIFY(manifest.dumpVersion.contains(QLatin1String("Ver")));
        QVERIFY(!manifest.serverVersion.isEmpty());
        const ManifestItem* schema = manifest.Find(archive ? QStringLiteral("_schema_objects_.zip")
                                                           : QStringLiteral("_schema_objects_.sql"));
        QVERIFY(schema);
        QCOMPARE(schema->kind, ManifestItem::Kind::Schema);
        // Find takes the file name with its extension, while the item's name is the bare table
        // name.
        QCOMPARE(manifest.Find(QStringLiteral("表 c") + (archive ? ".zip" : ".sql"))->name,
                 QStringLiteral("表 c"));

        // The schema item creates views, routines and events, and never a table.
        const QString schemaText = ReadText(folder + QStringLiteral("_schema_objects_.sql"));
        QVERIFY(!schemaText.contains(QLatin1String("CREATE TABLE")));
        QVERIFY(!schemaText.contains(QLatin1String("INSERT INTO")));

        // Taken before the drop, as the reference for the restored data. The row 'x' was inserted
        // before trigger t existed, so a trigger already active while the rows load would bring it
        // back as 'X'.
        const QStringList checksums = m_server.Checksums(kDb, kTables);
        bool ok = false;
        m_server.RunSql(QStringLiteral("DROP DATABASE %1; CREATE DATABASE %1;").arg(kDb), QString(), &ok);
        QVERIFY(ok);
        // Tables go first because creating a view requires the tables it selects from; the schema
        // item follows once all of them exist.
        for (const QString& table : kTables) {
            const QString result = m_server.RunSqlFile(folder + table + QStringLiteral(".sql"), kDb, &ok);
            QVERIFY2(ok, qPrintable(result));
        }
        const QString result = m_server.RunSqlFile(folder + QStringLiteral("_schema_objects_.sql"), kDb, &ok);
        QVERIFY2(ok, qPrintable(result));
        QCOMPARE(m_server.Checksums(kDb, kTables), checksums);
        // Gives one prefixed name per row, such as view:ab or PROCEDURE:p, so a single result
        // covers all kinds of object. The one arg call fills every %1.
        const QString objects = m_server.RunSql(
            QStringLiteral("SELECT CONCAT('view:', TABLE_NAME) FROM information_schema.VIEWS WHERE "
                           "TABLE_SCHEMA='%1' UNION ALL SELECT CONCAT(ROUTINE_TYPE, ':', ROUTINE_NAME) FROM "
                           "information_schema.ROUTINES WHERE ROUTINE_SCHEMA='%1' UNION ALL SELECT "
                           "CONCAT('trigger:', TRIGGER_NAME) FROM information_schema.TRIGGERS WHERE "
                           "TRIGGER_SCHEMA='%1' UNION ALL SELECT CONCAT('event:', EVENT_NAME) FROM "
                           "information_schema.EVENTS WHERE EVENT_SCHEMA='%1' ORDER BY 1;")
                .arg(kDb),
            QString(), &ok);
        QVERIFY2(ok, qPrintable(objects));
        // The newline at the end of each pattern keeps view:ab from being satisfied by view:ab2.
        for (const char* object :
             {"view:ab\n", "view:ab2\n", "PROCEDURE:p\n", "FUNCTION:f\n", "trigger:t\n", "event:e\n"})
            QVERIFY2(objects.contains(QLatin1String(object)), qPrintable(objects));
        // The view over a view works again.
        QCOMPARE(m_server.RunSql(QStringLiteral("SELECT id FROM %1.ab2;").arg(kDb), QString(), &ok).trimmed(),
                 QStringLiteral("2"));
    }

    // A run stopped after the first table: the manifest says so, the tables never reached
    // are recorded as not saved, and --verify fails on exactly those.
    void stoppedRunIsIncomplete_data()
    {
        QTest::addColumn<int>("archive");
        QTest::newRow("time point") << 0;
        QTest::newRow("table archives") << 1;
    }
    void stoppedRunIsIncomplete()
    {
        QFETCH(int, archive);
        const QString root = m_save.path() + QStringLiteral("/stopped%1/").arg(archive);
        Ran run;
        // Inside the lambda, run is the job queue and hides the Ran outside. The first success
        // line stops the queue, which leaves table a saved and the rest unreached.
        RunRule(root, 0, archive, &run, [](JobQueue* run, const RecordingWindow::Line& line) {
            if (line.report.strText == QStringLiteral("成功"))
                run->Stop();
        });
        QCOMPARE(run.counts.saved, 1);
        const QString dbFolder = root + kDb + QLatin1Char('/');
        BackupManifest manifest;
        // A stopped run must still leave a loadable manifest; without one the unreached tables
        // could not be told from tables that never existed.
        QVERIFY(BackupManifest::Load(archive ? dbFolder : dbFolder + kStamp, &manifest));
        QCOMPARE(manifest.outcome, BackupManifest::Outcome::Stopped);

        QString out;
        QCOMPARE(RunVerifyCommand(root, &out), 1);
        const QString ext = archive ? QStringLiteral(".zip") : QStringLiteral(".sql");
        const auto states = VerifiedStates(root);
        QCOMPARE(states.value(QStringLiteral("a") + ext), VerifiedItem::Status::Ok);
        QCOMPARE(states.value(QStringLiteral("b") + ext), VerifiedItem::Status::Incomplete);
        QCOMPARE(states.value(QStringLiteral("表 c") + ext), VerifiedItem::Status::Incomplete);
        QCOMPARE(states.value(QStringLiteral("_schema_objects_") + ext), VerifiedItem::Status::Incomplete);
        // my.ini is expected intact even though the run was stopped, unlike the schema item above.
        QCOMPARE(states.value(QStringLiteral("my.ini")), VerifiedItem::Status::Ok);
    }

    // The next run over table archives keeps the passed-over items and re-dumps the schema.
    void archivesRunKeepsEarlierItems()
    {
        const QString root = m_save.path() + QStringLiteral("/again/");
        Ran first;
        RunRule(root, 0, 1, &first, nullptr);
        // Changes only the schema and no table, so all three archives can be passed over, while
        // the new view shows whether the schema item was really written again.
        m_server.RunSql(QStringLiteral("CREATE VIEW %1.later AS SELECT 1 AS one;").arg(kDb));
        Ran second;
        RunRule(root, 0, 1, &second, nullptr);
        QCOMPARE(second.counts.kept, kTables.size());
        QString out;
        QCOMPARE(RunVerifyCommand(root, &out), 0);
        // Unpacked into a folder of its own to read the script; backquotes are how the dump writes
        // identifiers.
        QVERIFY(Unpack(root + kDb + QStringLiteral("/_schema_objects_.zip"), root + QStringLiteral("u/")));
        QVERIFY(ReadText(root + QStringLiteral("u/_schema_objects_.sql")).contains(QLatin1String("`later`")));
    }

    // A database folder holding the table archives of one run, the time point of another
    // and both runs' log verifies as what it is: every item fine, the log no item.
    void databaseFolderVerifies_data()
    {
        QTest::addColumn<int>("zip");
        QTest::newRow("time-point folder beside") << 0;
        QTest::newRow("time-point archive beside") << 1;
    }
    void databaseFolderVerifies()
    {
        QFETCH(int, zip);
        const QString root = m_save.path() + QStringLiteral("/mixed%1/").arg(zip);
        Ran archives;
        // Both runs share the root, so the archives and the stamped folder or zip end up side by
        // side in one database folder.
        RunRule(root, 0, 1, &archives, nullptr);
        Ran point;
        RunRule(root, zip, 0, &point, nullptr);
        const QString dbFolder = root + kDb + QLatin1Char('/');
        // As a task writes it beside the items.
        WriteWholeFile(dbFolder + QStringLiteral("Log%1.log").arg(kStamp), "[2026-12-15 07:00:00] 成功\r\n");

        QString out;
        QCOMPARE(RunVerifyCommand(dbFolder, &out), 0);
        QVERIFY2(!out.contains(QLatin1String("Log")), qPrintable(out));
        QList<VerifiedItem> items;
        // The list is needed here because my.ini occurs once per layout and would merge in a map.
        // The expected count is 2 * (3 + 2) = 10.
        QVERIFY(BackupVerifier::Verify(dbFolder, &items));
        // Each layout: three tables, the schema item and my.ini.
        QCOMPARE(items.size(), 2 * (kTables.size() + 2));
        // Reports the location, since the file name alone would not tell which layout failed.
        for (const VerifiedItem& item : std::as_const(items))
            QVERIFY2(item.status == VerifiedItem::Status::Ok, qPrintable(item.location));
    }

    // Table archives of a run whose manifest lacks them (a run before manifests, or a
    // manifest lost) get their items from the next run, which reads each archive whole
    // before it passes it over; an archive that differs from its item is dumped again.
    // Either way the folder verifies from then on.
    void keptArchivesGetItems_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("kept"); // archives passed over by the next run
        QTest::newRow("no manifest") << "no manifest" << 3;
        QTest::newRow("no item") << "no item" << 3;
        // Not what the run recorded: dumped again.
        QTest::newRow("item of other content") << "other content" << 0;
    }
    void keptArchivesGetItems()
    {
        QFETCH(QString, fault);
        const QString root = m_save.path() + QStringLiteral("/kept-%1/").arg(fault);
        Ran first;
        RunRule(root, 0, 1, &first, nullptr);
        const QString dbFolder = root + kDb + QLatin1Char('/');
        BackupManifest manifest;
        QVERIFY(BackupManifest::Load(dbFolder, &manifest));
        // Each fault changes only the manifest and leaves the archives as the first run wrote
        // them.
        if (fault == QLatin1String("no manifest")) {
            QVERIFY(QFile::remove(dbFolder + BackupManifest::kFileName));
        } else {
            QList<ManifestItem> items;
            // Iterates by value because an item may be altered before it is put in the new list.
            for (ManifestItem item : std::as_const(manifest.items)) {
                // The recorded digest no longer matches the untouched archive, so the next run has
                // to treat that archive as different and dump it again.
                if (item.kind == ManifestItem::Kind::Table && fault == QLatin1String("other content"))
                    item.sha256 = QByteArray(64, '0');
                // Drops table items only; the schema item and my.ini stay listed.
                if (item.kind != ManifestItem::Kind::Table || fault != QLatin1String("no item"))
                    items << item;
            }
            manifest.items = items;
            QVERIFY(manifest.Save(dbFolder));
        }
        QString out;
        // Verification must fail in all three rows first, otherwise the success after the second
        // run would not show that the run repaired anything.
        QCOMPARE(RunVerifyCommand(dbFolder, &out), 1);

        Ran second;
        RunRule(root, 0, 1, &second, nullptr);
        QTEST(second.counts.kept, "kept");
        QVERIFY2(RunVerifyCommand(dbFolder, &out) == 0, qPrintable(out));
        const auto states = VerifiedStates(dbFolder);
        // Three tables, the schema item and my.ini: the count proves that no archive is still
        // without an item, which the status loop alone would not show.
        QCOMPARE(states.size(), kTables.size() + 2);
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            QVERIFY2(it.value() == VerifiedItem::Status::Ok, qPrintable(it.key()));
    }

    // A table already named like the schema item leaves the name to the table.
    void schemaItemNameAvoidsTables()
    {
        bool ok = false;
        m_server.RunSql(QStringLiteral("CREATE TABLE %1._schema_objects_ (id INT);").arg(kDb), QString(),
                        &ok);
        QVERIFY(ok);
        const QString root = m_save.path() + QStringLiteral("/named/");
        Ran run;
        RunRule(root, 0, 0, &run, nullptr);
        BackupManifest manifest;
        QVERIFY(BackupManifest::Load(root + kDb + QLatin1Char('/') + kStamp, &manifest));
        // The table keeps the plain file name and the schema item moves to the one with ~1, so
        // neither overwrites the other.
        QCOMPARE(manifest.Find(QStringLiteral("_schema_objects_.sql"))->kind, ManifestItem::Kind::Table);
        QCOMPARE(manifest.Find(QStringLiteral("_schema_objects_~1.sql"))->kind, ManifestItem::Kind::Schema);
        QString out;
        QCOMPARE(RunVerifyCommand(root, &out), 0);
    }

    void cleanupTestCase() { m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(kDb)); }

private:
    using Hook = std::function<void(JobQueue* run, const RecordingWindow::Line&)>;

    // What one run of the database found and counted.
    struct Ran
    {
        DatabaseSurvey survey;
        TableCounts counts;
    };

    // Performs one backup from start to finish: root is created, the database surveyed, the tally
    // prepared, and the results copied to ran. zip and archive select the layout. hook may be
    // null; otherwise it sees each line the window records and can stop the queue.
    void RunRule(const QString& root, int zip, int archive, Ran* ran, const Hook& hook)
    {
        CQMSetup setup = m_server.Setup(kDb);
        RecordingWindow window;
        JobQueue jobs(kBackupRunJobs);
        // The lambda refers to jobs and hook, which both exist until this method returns.
        if (hook)
            window.SetHook([&](const RecordingWindow::Line& line) { hook(&jobs, line); });
        BackupContext context = WindowContext(setup, m_language, &window, jobs);
        QVERIFY(QDir().mkpath(root));
        QString failure;
        // The search takes the context, so the context has to be built first; its dump program is
        // filled in afterwards.
        context.dumpProgram = DumpRunner::FindProgram(context, &failure);
        QVERIFY2(!context.dumpProgram.isEmpty(), qPrintable(failure));
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        rule.m_nZip = zip;
        rule.m_nArchive = archive;
        // Comes before the tally because the number of tables found is what the database is
        // registered with.
        ran->survey = DatabaseSurvey::Of(rule, setup, m_language);
        QVERIFY(ran->survey.failure.isEmpty());
        RunTally tally;
        // The returned index ties the backup to its entry in the tally, and the counts are read
        // back through the same index.
        const int database = tally.AddDatabase(ran->survey.TableCount());
        // The run's stamp names the time point.
        DatabaseBackup(context, &tally, database).Run(rule, ran->survey, BackupTarget{root, kStamp});
        ran->counts = tally.Database(database);
    }

    // mkpath also succeeds for an existing folder, so several archives can be unpacked into the
    // same one in turn.
    static bool Unpack(const QString& archive, const QString& folder)
    {
        return QDir().mkpath(folder) && ExtractArchive(archive, folder);
    }

    // Decodes the file as UTF-8; one that cannot be opened gives a null string.
    static QString ReadText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TestServer m_server;
    LanguageTable m_language;
    // Deleted with everything in it when the test object is destroyed.
    QTemporaryDir m_save;
};

QTEST_GUILESS_MAIN(TestBackupManifest)

#include "test_backup_manifest.moc"
