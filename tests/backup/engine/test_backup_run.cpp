/*
 * Runs whole backups against a real MariaDB server and checks both what a run reports to its
 * window and what it leaves below the save path. Most tests build a CQMSetup, let a BackupWorker
 * run it on its own thread and read the lines that a RecordingWindow collected; one calls
 * DatabaseBackup directly to try a single rule. Besides the database named in the setup, a run
 * also takes QM_OA_ARCHIVE and QM_APP, so each test decides the result by creating or leaving out
 * these two. The server, the language table and the fixture database serve the whole class, while
 * the installation folder is new for each test. Dumps are judged by loading them into a scratch
 * database and comparing checksums with the source.
 */
#include "BackupWorker.h"
#include "EngineTestSupport.h"
#include "FixtureDatabase.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "RecordingWindow.h"
#include "ServerSettings.h"
#include "TestFolders.h"
#include "ZipPacker.h"

#include <QtTest>

using namespace qmbackup;

namespace {

// Filled once in initTestCase and read by several tests, so a test must not change its tables: the
// totals expected below count on them.
const QString kOa = QStringLiteral("h2_run_oa");
// The names of this and the next database are fixed in the run itself and do not come from the
// setup, so the tests have to use them as they are.
const QString kArchiveDb = QStringLiteral("QM_OA_ARCHIVE");
const QString kAppDb = QStringLiteral("QM_APP");

// One expected report line. The tests fill it by position, so the order of the fields is part of
// every expected list.
struct Expect
{
    int percent;
    QString text;
    RgbValue color;
    int bTime;
    int bNoBreak;
};

// Compares the lines both lists have before it compares their lengths, so a missing or extra line
// shows up as the first text that differs and not just as a wrong count. A failed check returns
// from this helper alone; the calling test goes on with its next statement.
void CompareLines(const QList<RecordingWindow::Line>& lines, const QList<Expect>& expected)
{
    for (int i = 0; i < qMin(lines.size(), expected.size()); ++i) {
        const auto& l = lines[i];
        const Expect& e = expected[i];
        const QString where =
            QStringLiteral("line %1: \"%2\" %3%").arg(i).arg(l.report.strText).arg(l.percent);
        QVERIFY2(l.report.strText == e.text,
                 qPrintable(where + QStringLiteral(" expected \"%1\"").arg(e.text)));
        QVERIFY2(l.percent == e.percent, qPrintable(where));
        QVERIFY2(l.report.crColor == e.color, qPrintable(where));
        QVERIFY2(l.report.bTime == e.bTime, qPrintable(where));
        QVERIFY2(l.report.bNoBreak == e.bNoBreak, qPrintable(where));
    }
    QCOMPARE(lines.size(), expected.size());
}

// The folders of one database below the save path: {stamp}/ or {stamp}.zip.
QStringList Entries(const QString& folder)
{
    // Files and folders are both listed, so a loose folder left beside its archive would count as
    // a second entry and break the checks for exactly one.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

bool IsStamp(const QString& name)
{
    // "20" and twelve more digits make the 14 of a stamp such as 20260101120000. Only the form is
    // checked: a month 13 would pass.
    static const QRegularExpression stamp(QStringLiteral("^20\\d{12}$"));
    return stamp.match(name).hasMatch();
}

// The order of the candidates is the order of preference; the result is an empty string when none
// exists.
QString FirstExisting(const QStringList& candidates)
{
    for (const QString& c : candidates)
        if (QFileInfo::exists(c))
            return c;
    return QString();
}

} // namespace

class TestBackupRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
        QString why;
        QVERIFY2(CreateFixtureDatabase(m_server, kOa, &why), qPrintable(why));
    }

    // Both fixed databases are dropped before each test. A test that does not create them then
    // meets "Unknown database", and one that does can use a plain CREATE DATABASE whatever the
    // test before it left behind.
    void init()
    {
        m_install = std::make_unique<FakeInstallation>(QStringLiteral("QMBackup"));
        QVERIFY(m_install->IsValid());
        m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS QM_OA_ARCHIVE; DROP DATABASE IF EXISTS QM_APP;"));
    }
    // Ends the old installation before init makes the next one; the assignment there alone would
    // build the new one while the old one still lived.
    void cleanup() { m_install.reset(); }

    // Every line of a run with a failed first table: texts, colours, flags, percentages.
    void reportLinesAndPercentages()
    {
        bool ok = false;
        // The leading DROP clears what a broken-off run left, since a failed check returns before
        // the DROP at the end of this test. The slash in the first table's name is there to test
        // how script files are named.
        const QString out =
            m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS h2_pct; CREATE DATABASE h2_pct;"
                                           "CREATE TABLE h2_pct.`a/b` (id INT) ENGINE=InnoDB;"
                                           "CREATE TABLE h2_pct.b (id INT) ENGINE=MyISAM;"
                                           "CREATE TABLE h2_pct.c (id INT) ENGINE=MEMORY;"),
                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        CQMSetup setup = m_server.Setup(QStringLiteral("h2_pct"));
        setup.m_strSavePath = m_install->Root() + QStringLiteral("save/");
        RecordingWindow window;
        RunInteractive(setup, &window);

        const RgbValue red = ReportColor::Red, green = ReportColor::DarkGreen, black = ReportColor::Black;
        // A table's name and its dots make 31 characters together: one letter takes 30 dots, the
        // three characters of a/b take 28.
        const QString dots30 = QString(30, QLatin1Char('.'));
        // With three tables the percentage is the finished ones times 100 / 3, cut to a whole
        // number: 0 while the first is exported, then 33, then 66. The start of an export and its
        // result carry the same value, because a table counts only once it is done.
        QList<Expect> expected{
            {0, QStringLiteral("数据库h2_pct："), ReportColor::Blue, 1, 0},
            // A name that cannot be a file name is saved under MariaDB's form of it.
            {0, QStringLiteral("开始导出 a/b") + QString(28, QLatin1Char('.')), black, 0, 1},
            {0, QStringLiteral("成功"), green, 0, 0},
            {33, QStringLiteral("开始导出 b") + dots30, black, 0, 1},
            {33, QStringLiteral("成功"), green, 0, 0},
            {66, QStringLiteral("开始导出 c") + dots30, black, 0, 1},
            {66, QStringLiteral("成功"), green, 0, 0},
            // Every table is saved, but the run goes on: full only with its summary.
            {99, QStringLiteral("开始导出视图、存储过程和事件") + QString(12, QLatin1Char('.')), black, 0, 1},
            {99, QStringLiteral("成功"), green, 0, 0},
            {99, QStringLiteral("My.ini文件备份成功"), green, 0, 1},
            {99, QStringLiteral("不压缩备份文件"), green, 0, 0},
        };
        // Databases that do not exist get no folder, only their failure line.
        const QString missing = QStringLiteral("数据库%1连接失败! Unknown database '%1'");
        // One arg call fills both %1 marks, so the name appears twice in the text. Both databases
        // fail, but the summary repeats only the later failure, that of QM_APP.
        for (const QString& db : {kArchiveDb, kAppDb})
            expected << Expect{99, missing.arg(db), red, 1, 0};
        // The summary ends with the failure that the counts alone would not show.
        expected << Expect{100, QStringLiteral("共3个数据库表，"), ReportColor::Blue, 0, 1}
                 << Expect{100, QStringLiteral("3个导出成功，"), green, 0, 1}
                 << Expect{100, QStringLiteral("0个导出失败."), black, 0, 0}
                 << Expect{100, missing.arg(kAppDb), red, 0, 0};
        CompareLines(window.Lines(), expected);
        const QStringList points =
            QDir(setup.m_strSavePath + QStringLiteral("h2_pct")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(points.size(), 1);
        QVERIFY(QFile::exists(setup.m_strSavePath + QStringLiteral("h2_pct/") + points.first() +
                              QStringLiteral("/a@002fb.sql")));
        m_server.RunSql(QStringLiteral("DROP DATABASE h2_pct;"));
    }

    // Server down at the first start: every line at 0 %, my.ini from the installation.
    void serverDown()
    {
        const QString root = m_install->Root();
        // With no server to ask for its folder, the search has to end at mysql5/ below the
        // installation; the my.ini written here is what makes that folder recognisable.
        QDir().mkpath(root + QStringLiteral("mysql5"));
        WriteWholeFile(root + QStringLiteral("mysql5/my.ini"), "[mysqld]\n# installation copy\n");
        CQMSetup setup = m_server.Setup(QStringLiteral("QM_OA"));
        setup.m_nPort = UnusedPort();
        setup.m_strSavePath = root + QStringLiteral("save/");
        RecordingWindow window;
        BackupWorker* worker = RunInteractive(setup, &window);
        QCOMPARE(FindMySqlBaseDir(setup), root + QStringLiteral("mysql5/"));
        delete worker;

        const auto lines = window.Lines();
        QVERIFY(!lines.isEmpty());
        // No table was ever counted, so even the summary stays at 0, unlike a run that reached a
        // database and ends at 100.
        for (const auto& line : lines)
            QCOMPARE(line.percent, 0);
        QVERIFY2(
            lines.first().report.strText.startsWith(QStringLiteral("数据库QM_OA连接失败! Can't connect")),
            qPrintable(lines.first().report.strText));
        // Rows joins the lines that ask for no break, with a space between them, so the three
        // counts of the summary read as one row here.
        const QStringList rows = window.Rows();
        QCOMPARE(rows.at(rows.size() - 2), QStringLiteral("共0个数据库表， 0个导出成功， 0个导出失败."));
        QVERIFY2(rows.last().startsWith(QStringLiteral("数据库QM_APP连接失败! Can't connect")),
                 qPrintable(rows.last()));
        // No database could be surveyed: none gets a folder.
        for (const QString& db : {QStringLiteral("QM_OA"), kArchiveDb, kAppDb})
            QVERIFY(!QFileInfo::exists(root + QStringLiteral("save/") + db));
    }

    // A second run whose OA database is unreachable reports its first line at 0 %, not
    // at the 100 % the previous run ended with (which would show the window finished).
    void secondRunStartsAtZero()
    {
        CQMSetup setup = m_server.Setup(kOa);
        setup.m_strSavePath = m_install->Root() + QStringLiteral("save/");
        const int unreachable = UnusedPort();
        RecordingWindow window;
        // Runs on the worker between its two runs: the next run finds the server gone.
        window.SetHook([&](const RecordingWindow::Line& line) {
            // The counts are the last part of the summary that is certain to come, so the port
            // changes when all databases of the first run are done. The test relies on the worker
            // reading this same setup object when the second run begins; a copy taken at
            // construction would keep the good port.
            if (line.report.strText.endsWith(QStringLiteral("个导出失败.")))
                setup.m_nPort = unreachable;
        });
        BackupWorker worker(setup, m_language);
        worker.SetReportWindow(&window);
        worker.start();
        // Both runs are asked for before the quit, and the worker has to take the requests in this
        // order: one thread does both runs and then ends by itself.
        worker.RequestRun();
        worker.RequestRun();
        worker.RequestQuit();
        QVERIFY(worker.wait(600000));
        worker.wait();

        const auto lines = window.Lines();
        // Stays -1 if no summary was reported, which the check after the loop turns into a
        // failure. With the summary's counts at index 20, the closing failure is at 21 and the
        // second run starts at 22.
        int firstOfSecondRun = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].report.strText.endsWith(QStringLiteral("个导出失败."))) {
                QCOMPARE(lines[i].percent, 100);
                // The first run's closing failure line (QM_APP does not exist) still belongs to it.
                firstOfSecondRun = i + 2;
                // The second run ends with the same counts line, so the search must stop at the
                // first one.
                break;
            }
        }
        // The upper bound catches a second run that reported nothing at all.
        QVERIFY(firstOfSecondRun > 0 && firstOfSecondRun < lines.size());
        QVERIFY2(
            lines[firstOfSecondRun].report.strText.startsWith(QStringLiteral("数据库%1连接失败! ").arg(kOa)),
            qPrintable(lines[firstOfSecondRun].report.strText));
        QCOMPARE(lines[firstOfSecondRun].percent, 0);
    }

    // A rule run again while the server's settings cannot be read keeps the my.ini of
    // the earlier run instead of losing it.
    void myIniKeptWhenSourceUnreadable()
    {
        const QString root = m_install->Root();
        QVERIFY(QDir().mkpath(root + QStringLiteral("mysql5/my.ini"))); // a folder: not readable as a file
        const QString save = root + QStringLiteral("save/");
        QVERIFY(QDir().mkpath(save + QStringLiteral("QM_OA")));
        // The earlier copy lies right in the database's folder, not below a time point; this is
        // the file the rule run must leave alone.
        WriteWholeFile(save + QStringLiteral("QM_OA/my.ini"), "[mysqld]\n# earlier run\n");
        CQMSetup setup = m_server.Setup(QStringLiteral("QM_OA"));
        setup.m_nPort = UnusedPort();
        RecordingWindow window;
        // DatabaseBackup is called here without a worker thread, so that one rule runs alone, with
        // a target and stamp chosen by the test.
        JobQueue jobs(kBackupRunJobs);
        BackupContext context = WindowContext(setup, m_language, &window, jobs);
        context.mySqlBaseDir = FindMySqlBaseDir(setup);
        // Makes sure the run looks in the folder prepared above; with another base folder the
        // failure expected below could come from something else, or not come.
        QCOMPARE(context.mySqlBaseDir, root + QStringLiteral("mysql5/"));
        CDecisionRule rule;
        rule.m_strDatabase = QStringLiteral("QM_OA");
        rule.m_nArchive = 1;
        RunTally tally;
        DatabaseBackup(context, &tally, tally.AddDatabase(0))
            .Run(rule, DatabaseSurvey(), BackupTarget{save, QStringLiteral("20260101120000")});

        // Compares the content and not just the file's presence, since a file emptied by a failed
        // copy would still exist.
        QCOMPARE(ReadWholeFile(save + QStringLiteral("QM_OA/my.ini")),
                 QStringLiteral("[mysqld]\n# earlier run\n"));
        QVERIFY(window.Rows().contains(QStringLiteral("My.ini文件备份失败")));
        // LastFailure holds the latest failure, so this also shows that no later step of the rule
        // reported another one.
        QCOMPARE(tally.LastFailure(), QStringLiteral("My.ini文件备份失败"));
    }

    // The whole run on the generated fixture, loose and packed; every dump restores.
    void fixtureRun_data()
    {
        // The value goes into m_nZip: with 0 a time point is a folder {stamp}/, with 1 a single
        // {stamp}.zip.
        QTest::addColumn<int>("zip");
        QTest::newRow("folders") << 0;
        QTest::newRow("packed") << 1;
    }
    void fixtureRun()
    {
        QFETCH(int, zip);
        bool ok = false;
        // The table's name has Chinese characters and a space, and one value holds a quote, so
        // file names, encoding and escaping all have to survive dump and restore. QM_APP is left
        // out on purpose to give the run one failure.
        const QString out = m_server.RunSql(
            QStringLiteral(
                "CREATE DATABASE QM_OA_ARCHIVE CHARACTER SET utf8;"
                "CREATE TABLE QM_OA_ARCHIVE.`归档 日志` (id INT PRIMARY KEY, t TEXT) ENGINE=InnoDB;"
                "INSERT INTO QM_OA_ARCHIVE.`归档 日志` VALUES (1, '旧的记录'), (2, 'it''s');"),
            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        const QString save = m_install->Root() + QStringLiteral("save/");
        CQMSetup setup = m_server.Setup(kOa);
        setup.m_strSavePath = save;
        setup.m_nZip = zip;
        RecordingWindow window;
        BackupWorker* worker = RunInteractive(setup, &window);
        const QString baseDir = FindMySqlBaseDir(setup);
        delete worker;

        // The list has to follow the order in which the run itself looks for the settings: the
        // contents are compared below, and another order could pick a different file.
        const QString myIniSource =
            FirstExisting({baseDir + QStringLiteral("my.ini"), baseDir + QStringLiteral("my.cnf"),
                           QStringLiteral("/etc/mysql/my.cnf"), QStringLiteral("/etc/my.cnf")});
        QVERIFY2(!myIniSource.isEmpty(), "no server settings file on this machine");

        // The total of 6 is the five tables of the fixture and the one of the archive; the missing
        // database adds none, not even to the failed ones.
        const QStringList rows = window.Rows();
        const QString missing = QStringLiteral("数据库QM_APP连接失败! Unknown database 'QM_APP'");
        // Each database closes its row; the missing one is said on its own row, the totals
        // follow, and the summary ends with the failure.
        QCOMPARE(
            rows.mid(rows.size() - 4),
            (QStringList{QStringLiteral("My.ini文件备份成功 ") +
                             (zip ? QStringLiteral("压缩成功") : QStringLiteral("不压缩备份文件")),
                         missing, QStringLiteral("共6个数据库表， 6个导出成功， 0个导出失败."), missing}));
        // Rows hold only text, so colour and time flag of the failure are looked up in the single
        // lines.
        const auto lines = window.Lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const RecordingWindow::Line& l) {
            return l.report.strText == missing && l.report.crColor == ReportColor::Red && l.report.bTime == 1;
        }));
        QCOMPARE(window.Lines().last().percent, 100);

        QVERIFY(!QFileInfo::exists(save + kAppDb));
        // Expected tables by database; the loop below checks the time point of each against its
        // list.
        const QMap<QString, QStringList> tables{{kOa, FixtureBaseTables()}, {kArchiveDb, {"归档 日志"}}};
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            const QString dbFolder = save + it.key() + QLatin1Char('/');
            const QStringList entries = Entries(dbFolder);
            QCOMPARE(entries.size(), 1);
            QString folder = dbFolder + entries[0] + QLatin1Char('/');
            if (zip) {
                QVERIFY(entries[0].endsWith(QLatin1String(".zip")));
                // Cutting the four characters of ".zip" leaves the bare stamp: 20260101120000.zip
                // becomes 20260101120000.
                QVERIFY(IsStamp(entries[0].chopped(4)));
                // Unpacked outside the save path, one folder for each database, so the backup's
                // own folders stay as the run left them and the files of the two databases do not
                // mix.
                folder = m_install->Root() + QStringLiteral("unpacked/%1/").arg(it.key());
                QVERIFY(QDir().mkpath(folder));
                QVERIFY(ExtractArchive(dbFolder + entries[0], folder));
            } else {
                QVERIFY(IsStamp(entries[0]));
            }
            // Three files belong to every complete time point, whatever tables it has; each table
            // adds one script.
            QStringList expectedFiles{"my.ini", "manifest.json", "_schema_objects_.sql"};
            for (const QString& table : it.value())
                expectedFiles << table + QStringLiteral(".sql");
            // The lists are compared position by position, so the expected names need the sorted
            // order too.
            expectedFiles.sort();
            QCOMPARE(FilesBelow(folder), expectedFiles);
            // The copy is named my.ini even where the source is a my.cnf.
            QCOMPARE(ReadWholeFile(folder + QStringLiteral("my.ini")), ReadWholeFile(myIniSource));
            if (!it.value().isEmpty())
                VerifyRestores(it.key(), folder, it.value());
        }
    }

    // The cancel is noticed after the first table of the second database.
    void cancelDuringSecondDatabase()
    {
        bool ok = false;
        // Three tables in the second database leave two undone after the cancel, and the third
        // database shows that nothing is begun after it.
        m_server.RunSql(
            QStringLiteral("CREATE DATABASE QM_OA_ARCHIVE; CREATE TABLE QM_OA_ARCHIVE.t1 (id INT);"
                           "CREATE TABLE QM_OA_ARCHIVE.t2 (id INT); CREATE TABLE QM_OA_ARCHIVE.t3 (id INT);"
                           "CREATE DATABASE QM_APP; CREATE TABLE QM_APP.x (id INT);"),
            QString(), &ok);
        QVERIFY(ok);
        const QString save = m_install->Root() + QStringLiteral("save/");
        CQMSetup setup = m_server.Setup(kOa);
        setup.m_strSavePath = save;
        setup.m_nZip = 1;
        RecordingWindow window;
        BackupWorker worker(setup, m_language);
        int rulesDone = 0;
        // The hook calls the worker, so it is set only after the worker exists. A database reports
        // its my.ini after its tables, so the count becomes 1 when the first database is finished,
        // and the next export line is that of t1. The stop is asked for while t1 is being
        // exported; that table is still completed.
        window.SetHook([&](const RecordingWindow::Line& line) {
            if (line.report.strText == QStringLiteral("My.ini文件备份成功"))
                ++rulesDone;
            if (rulesDone == 1 && line.report.strText.startsWith(QStringLiteral("开始导出")))
                worker.RequestStop(line.run);
        });
        worker.SetReportWindow(&window);
        worker.start();
        worker.RequestRun();
        worker.RequestQuit();
        QVERIFY(worker.wait(600000));
        worker.wait();

        const QStringList rows = window.Rows();
        // The total covers all three databases, 5 + 3 + 1 = 9, though the last was never begun; 5
        // + 1 = 6 were saved. Tables not reached do not count as failed. The database that was cut
        // short still gets its my.ini and is packed.
        QCOMPARE(rows.mid(rows.size() - 2),
                 (QStringList{QStringLiteral("My.ini文件备份成功 压缩成功"),
                              QStringLiteral("操作已终止 共9个数据库表， 6个导出成功， 0个导出失败.")}));
        const QStringList archived = Entries(save + kArchiveDb);
        QCOMPARE(archived.size(), 1);
        QStringList names;
        QVERIFY(ZipPacker::Verify(save + kArchiveDb + QLatin1Char('/') + archived[0], &names));
        names.sort();
        // Neither t2 and t3 nor the script of views and procedures is there: the run stopped
        // before them, yet the archive is readable and has its manifest.
        QCOMPARE(names, (QStringList{"manifest.json", "my.ini", "t1.sql"}));
        QVERIFY(!QFileInfo::exists(save + kAppDb));

        // The next run starts afresh: empty rules, zero counters.
        window.SetHook(nullptr);
        RecordingWindow second;
        BackupWorker* again = RunInteractive(setup, &second);
        // The tally belongs to the worker, so it is read before the delete.
        QCOMPARE(again->Tally().Run().tables, 9);
        QCOMPARE(again->Tally().Run().saved, 9);
        delete again;
        QCOMPARE(second.Rows().last(), QStringLiteral("共9个数据库表， 9个导出成功， 0个导出失败."));
    }

    void sakilaRun()
    {
        QString why;
        // Without the Sakila sample database the test is skipped with the reason, not failed.
        if (!LoadSakila(m_server, QStringLiteral("h2_sakila"), &why))
            QSKIP(qPrintable(QStringLiteral("Sakila run not done: ") + why));
        const QString save = m_install->Root() + QStringLiteral("save/");
        CQMSetup setup = m_server.Setup(QStringLiteral("h2_sakila"));
        setup.m_strSavePath = save;
        // The window also backs up the two fixed databases: a missing one is a failure now.
        bool ok = false;
        // One table in each fixed database keeps the run free of failures and adds exactly 2 to
        // the total checked below.
        const QString out = m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS QM_OA_ARCHIVE; DROP DATABASE IF EXISTS QM_APP;"
                           "CREATE DATABASE QM_OA_ARCHIVE; CREATE TABLE QM_OA_ARCHIVE.a (id INT);"
                           "CREATE DATABASE QM_APP; CREATE TABLE QM_APP.x (id INT);"),
            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        RecordingWindow window;
        delete RunInteractive(setup, &window);
        m_server.RunSql(QStringLiteral("DROP DATABASE QM_OA_ARCHIVE; DROP DATABASE QM_APP;"));

        const QStringList tables = m_server.BaseTables(QStringLiteral("h2_sakila"));
        // Sakila has 16 base tables; fewer would mean a load that broke off, and the comparisons
        // below would pass on too little.
        QVERIFY(tables.size() >= 16);
        // That the counts are the last row also proves that no failure line follows them.
        QCOMPARE(window.Rows().last(),
                 QStringLiteral("共%1个数据库表， %1个导出成功， 0个导出失败.").arg(tables.size() + 2));
        const QStringList stamps = Entries(save + QStringLiteral("h2_sakila"));
        QCOMPARE(stamps.size(), 1);
        VerifyRestores(QStringLiteral("h2_sakila"),
                       save + QStringLiteral("h2_sakila/") + stamps[0] + QLatin1Char('/'), tables);
        m_server.RunSql(QStringLiteral("DROP DATABASE h2_sakila;"));
    }

    // VerifyRestores drops its scratch database only when it starts again, so the one from the
    // last call is removed here.
    void cleanupTestCase()
    {
        m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS QM_OA_ARCHIVE; DROP DATABASE IF EXISTS QM_APP;"
                           "DROP DATABASE IF EXISTS h2_restored;"));
    }

private:
    // One interactive run on a worker thread, as the window starts it; the worker has
    // ended when this returns. The caller owns the worker.
    BackupWorker* RunInteractive(const CQMSetup& setup, RecordingWindow* window)
    {
        // On the heap and handed back, so that a caller can still read the tally after the run.
        auto* worker = new BackupWorker(setup, m_language);
        worker->SetReportWindow(window);
        worker->start();
        // The quit is queued behind the run, so the thread ends by itself once the run is done;
        // the other way round it could end without a backup.
        worker->RequestRun();
        worker->RequestQuit();
        // QVERIFY cannot be used in a function that returns a value, and a QThread must not be
        // destroyed while it runs, so after ten minutes the whole program is aborted.
        if (!worker->wait(600000))
            qFatal("backup run did not end");
        worker->wait();
        return worker;
    }

    // Feeds every table's script into an empty database and compares the checksums.
    void VerifyRestores(const QString& database, const QString& folder, const QStringList& tables)
    {
        bool ok = false;
        // Made anew on each call, so tables of a database checked earlier cannot hide a missing
        // one.
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS h2_restored; CREATE DATABASE h2_restored;"),
                        QString(), &ok);
        QVERIFY(ok);
        // Each script is loaded on its own, in the order of the list. Sakila's store and staff
        // refer to each other, so no order would suit the foreign keys: a script has to load
        // before the table it refers to exists.
        for (const QString& table : tables) {
            const QString out = m_server.RunSqlFile(folder + table + QStringLiteral(".sql"),
                                                    QStringLiteral("h2_restored"), &ok);
            QVERIFY2(ok, qPrintable(table + QStringLiteral(": ") + out));
        }
        // The checksums cover only the listed tables; comparing the table lists as well catches
        // one too many or too few. Both compare with the live source, which must not have changed
        // since the run.
        QCOMPARE(m_server.BaseTables(QStringLiteral("h2_restored")), m_server.BaseTables(database));
        QCOMPARE(m_server.Checksums(QStringLiteral("h2_restored"), tables),
                 m_server.Checksums(database, tables));
    }

    TestServer m_server;
    LanguageTable m_language;
    // Made by init and released by cleanup; its root also holds the save path of each test, so no
    // test sees the time points of another.
    std::unique_ptr<FakeInstallation> m_install;
};

QTEST_GUILESS_MAIN(TestBackupRun)

#include "test_backup_run.moc"
