// The restore worker end to end: real backup folders and archives, the real mysql
// client and server, report lines and percentages as the wizard receives them.
#include "BackupCatalogue.h"
#include "GbkText.h"
#include "MySqlSession.h"
#include "ProgramKind.h"
#include "RestoreFixture.h"
#include "RestoreWorker.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qmrecovery;

namespace {

// This database is made anew on the server before each test, so whatever it held is lost; never
// give it the name of one in use.
const QString kDatabase = QStringLiteral("qm_restore_worker");
const QString kStamp = QStringLiteral("20240102090507");
const QString kStop = QStringLiteral("手动终止了数据库恢复操作！");

// Item name and dots together fill 40 characters: c takes 39 dots, crm_sys_report with its 14
// characters takes 26. Names that need escaping are counted before they are escaped.
QString Restored(const QString& item, int dots)
{
    return item + QString(dots, QLatin1Char('.')) + QStringLiteral("导入成功");
}

// A table file as the dump program shapes it: the table is made anew and holds its
// mark, by default its own name; `extraRows` more rows of the mark keep the server busy.
QByteArray MarkSql(const QString& table, const QString& mark = QString(), int extraRows = 0)
{
    // Quoted as an identifier, so that names with blanks, quotes or markup still give valid SQL.
    const QString name = MySqlSession::QuoteIdentifier(table);
    // A single quote inside the mark is doubled, as an SQL string needs it: q' is written as q''.
    // The extra QString makes a copy, because replace changes its object in place.
    const QString row =
        QStringLiteral("('%1')").arg(QString(mark.isEmpty() ? table : mark).replace("'", "''"));
    // Starts with one row, so the INSERT is valid when no extra rows are asked for; two extra rows
    // give three equal groups with commas between them.
    QString rows = row;
    for (int i = 0; i < extraRows; ++i)
        rows += QLatin1Char(',') + row;
    // Passing both values in a single arg call fills the markers in one pass, so a percent sign
    // and digit inside a table name is not taken for another marker.
    return QStringLiteral(
               "DROP TABLE IF EXISTS %1;\nCREATE TABLE %1 (v VARCHAR(64));\nINSERT INTO %1 VALUES %2;\n")
        .arg(name, rows)
        .toUtf8();
}

// Forwards each report into the interface thread and waits there, as the wizard does.
class BlockingWindow : public QObject, public IReportWindow
{
public:
    // Called on the worker's thread. The blocking call returns only after the thread owning this
    // object has served the event, so that thread must run its event loop, and calling this from
    // that thread itself would deadlock.
    void OnRunReport(RunId, int, const RestoreReport& report) override
    {
        const QString text = report.strText;
        QMetaObject::invokeMethod(
            this, [this, text] { lines << text; }, Qt::BlockingQueuedConnection);
    }
    // Changed only in the thread that owns the window, so the test can read it there without a
    // lock.
    QStringList lines;
};

} // namespace

// The server is shared by all tests, while database, backup folder and installation are renewed
// for each, so tests do not depend on their order. Most of them write marks into a backup, restore
// it, and compare the report lines and the marks found on the server.
class TestRecoveryWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void threeTables();
    void stopDuringFirstTable();
    void stopOfQueuedRun();
    void clientMissing();
    void emptyList();
    void sqlErrorCountsFailed();
    void tableOrder();
    void archivesWithoutTimePoints();
    void archiveTimePointWithFolderPart();
    void archiveFailures_data();
    void archiveFailures();
    void hostileNames();
    void tableNameWithComma();
    void choicesCopiedAtStart();
    void detachDuringRun();
    void clientWithoutSandbox();
    void stopRemovesRunFolder();
    void twoRunsAtOnce();

private:
    // Where the worker unpacks archive entries; it lies in the fake installation and so disappears
    // with it.
    QString TempFolder() const { return m_installation->ProgramFolder() + QStringLiteral("temp/"); }
    // Hidden entries are listed too, so that a leftover of any kind makes the comparison with an
    // empty list fail.
    QStringList TempEntries() const
    {
        return QDir(TempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    }
    void WriteTimePoint(const QString& database, const QStringList& tables);
    RestoreChoices Choices(const QString& timePoint, const QString& tables,
                           const QString& database = kDatabase) const;
    QStringList Marks(const QString& database = kDatabase) const;
    // The blank in the folder name is carried into every backup path, so each restore also covers
    // paths with spaces.
    QString Root() const { return m_dir->path() + QStringLiteral("/bak root/"); }

    TestServer m_server;
    // Pointers, because both are replaced before every test while the test object lives on.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeInstallation> m_installation;
};

void TestRecoveryWorker::initTestCase()
{
    // Obtained once for the whole class; init and the tests below all talk to this server.
    QM_REQUIRE_SERVER(m_server);
}

void TestRecoveryWorker::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_installation = std::make_unique<FakeInstallation>(QStringLiteral("QMRecovery"));
    QString why;
    // Starting from an empty database keeps the marks of an earlier test from passing for restored
    // ones.
    QVERIFY2(RecreateDatabase(m_server, kDatabase, &why), qPrintable(why));
    // Gives Marks() one table to select from when nothing was restored. With no table at all its
    // inner query would be empty and the statement invalid; this table has no rows and so adds no
    // mark.
    m_server.RunSql(QStringLiteral("CREATE TABLE marks (v VARCHAR(64));"), kDatabase);
}

void TestRecoveryWorker::cleanup()
{
    // Released here and not left to the next init, so the folders of the last test go as well.
    m_installation.reset();
    m_dir.reset();
}

void TestRecoveryWorker::WriteTimePoint(const QString& database, const QStringList& tables)
{
    const QString folder = Root() + database + QLatin1Char('/') + kStamp + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    // Each table holds its own name as its mark, so the marks read back tell exactly which files
    // were restored.
    for (const QString& table : tables)
        WriteWholeFile(folder + table + QStringLiteral(".sql"), MarkSql(table));
}

RestoreChoices TestRecoveryWorker::Choices(const QString& timePoint, const QString& tables,
                                           const QString& database) const
{
    // Empty parts are skipped, so "a.sql," means one item and an empty text means none. An item
    // whose name has a comma cannot be passed this way and has to go to RestoreChoices::Of as a
    // list.
    return RestoreChoices::Of(TimePoint::Read(Root(), database, timePoint),
                              tables.split(QLatin1Char(','), Qt::SkipEmptyParts), kNoProof);
}

// The marks in all tables of the database, each once.
QStringList TestRecoveryWorker::Marks(const QString& database) const
{
    // One SELECT for each table; every table in the database must have a column v, which is why
    // the helper table of init has one too.
    QStringList selects;
    for (const QString& table : m_server.BaseTables(database))
        selects << QStringLiteral("SELECT v FROM %1").arg(MySqlSession::QuoteIdentifier(table));
    // The alias is required, as MySQL accepts no derived table without a name. DISTINCT reduces
    // the many equal rows of a large table to a single mark.
    QStringList marks = m_server
                            .RunSql(QStringLiteral("SELECT DISTINCT v FROM (%1) AS every_mark;")
                                        .arg(selects.join(QStringLiteral(" UNION ALL "))),
                                    database)
                            .split(QLatin1Char('\n'));
    // The line break at the end of the output leaves an empty last part.
    marks.removeAll(QString());
    // The server promises no row order without ORDER BY, so expected lists are written sorted.
    marks.sort();
    return marks;
}

void TestRecoveryWorker::threeTables()
{
    WriteTimePoint(kDatabase, {"a", "b", "c"});
    RecordingWindow window;
    RunRestore(m_server, Choices(kStamp, QStringLiteral("a.sql,b.sql,c.sql,")), &window);

    const QList<ReceivedReport> lines = window.Lines();
    // The list is worked from its end, so c, chosen last, comes first.
    QCOMPARE(window.Texts(),
             (QStringList{Restored("c", 39), Restored("b", 39), Restored("a", 39), Summary(3, 3, 0)}));
    // Whole percentages are cut, not rounded: one of three is 33 and two of three are 66.
    QCOMPARE(lines.at(0).percent, 33);
    QCOMPARE(lines.at(1).percent, 66);
    QCOMPARE(lines.at(2).percent, 100);
    // The summary is no item of its own, so it repeats the last percentage, and the last count as
    // well.
    QCOMPARE(lines.at(3).percent, 100);
    // Each line carries how many of the run's items ended, for the bar's label.
    QList<QPair<int, int>> counts;
    for (const ReceivedReport& line : lines)
        counts.append({line.done, line.total});
    QCOMPARE(counts, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}, {3, 3}}));
    QCOMPARE(lines.at(0).color, ReportColor::DarkGreen);
    QCOMPARE(lines.at(3).color, ReportColor::Black);
    QCOMPARE(Marks(), (QStringList{"a", "b", "c"}));

    // Every line also went to the worker's log, GBK encoded.
    QFile log(CQMUtility().DailyLogFile());
    // The path is the failure message, since a log written elsewhere is the likeliest thing to
    // look for.
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    // Decoded before searching, as the Chinese text would not be found among the GBK bytes.
    const QString logged = GbkText::Decode(log.readAll());
    QVERIFY(logged.contains(Restored("c", 39)));
    // As text, not markup.
    QVERIFY2(logged.contains(QStringLiteral("共3个文件，成功3个，失败0个。")), qPrintable(logged));
    QVERIFY(!logged.contains(QLatin1String("<span")));
}

void TestRecoveryWorker::stopDuringFirstTable()
{
    WriteTimePoint(kDatabase, {"a", "b", "c"});
    RecordingWindow window;
    RestoreWorker* running = nullptr;
    // The stop is asked for inside the report on c, so the worker meets it before it begins the
    // next table. Later lines ask again for the same run, which must change nothing.
    window.onReport = [&running](const ReceivedReport& line) { running->RequestStop(line.run); };
    // The callback hands over the worker; the pointer has to be set before the first report uses
    // it.
    RunRestore(m_server, Choices(kStamp, QStringLiteral("a.sql,b.sql,c.sql,")), &window,
               [&running](RestoreWorker* worker) { running = worker; });

    const QList<ReceivedReport> lines = window.Lines();
    // Three files less the one finished leaves two not restored. Those are counted apart and not
    // as failures.
    QCOMPARE(window.Texts(),
             (QStringList{Restored("c", 39), kStop,
                          QStringLiteral("共3个文件，已恢复1个：成功1个，失败0个；未恢复2个。")}));
    // The line about the stop keeps the progress reached, one of three.
    QCOMPARE(lines.at(1).percent, 33);
    QCOMPARE(lines.at(1).color, ReportColor::Red);
    QCOMPARE(lines.at(2).color, ReportColor::Black);
    QCOMPARE(Marks(), QStringList{"c"});
    // A stopped run ends with this event alone and does not also count as succeeded.
    QCOMPARE(window.Events(), (QStringList{"1 started", "1 stopped"}));
}

void TestRecoveryWorker::stopOfQueuedRun()
{
    WriteTimePoint(kDatabase, {"a", "b", "c"});
    RecordingWindow window;
    // Both start at zero. The first tells the test that run 1 is inside a report, the second holds
    // the worker there until the next run has been queued and stopped.
    QSemaphore firstReport, release;
    bool held = false; // worker thread only
    window.onReport = [&](const ReceivedReport& line) {
        // Holds only the first report of run 1. Its later reports would otherwise wait for a
        // second release that never comes.
        if (line.run == 1 && !held) {
            held = true;
            firstReport.release();
            release.acquire();
        }
    };
    auto* worker = new RestoreWorker;
    worker->SetSettings(m_server.Setup());
    worker->SetChoices(Choices(kStamp, QStringLiteral("a.sql,b.sql,c.sql,")));
    worker->SetReportWindow(&window);
    worker->start();
    // Runs are numbered from 1 in the order they are asked for, and the stop below relies on that
    // number.
    QCOMPARE(worker->RequestRun(), 1);
    // The limit keeps the test from hanging for good when no report arrives.
    QVERIFY(firstReport.tryAcquire(1, 60000));
    // The next run is asked for and stopped while the first is on its table, as the
    // wizard's stop of a new run could come before the worker took it up.
    QCOMPARE(worker->RequestRun(), 2);
    // Names run 2 only, so run 1 must still restore all its tables.
    worker->RequestStop(2);
    // Comes after the stop, so the worker cannot reach run 2 before that stop is known.
    release.release();
    // Quitting does not discard what was queued: both runs still appear in the events below.
    worker->RequestQuit();
    worker->wait();
    delete worker;

    // The stopped run is still announced as started, so a listener gets a matching start and end
    // for each run.
    QCOMPARE(window.Events(), (QStringList{"1 started", "1 succeeded", "2 started", "2 stopped"}));
    QStringList second;
    for (const ReceivedReport& line : window.Lines()) {
        if (line.run == 2)
            second << line.text;
    }
    // The stopped run says so and shows its counts: nothing of it was restored.
    QCOMPARE(second.size(), 2);
    QCOMPARE(second.at(0), kStop);
    QVERIFY2(second.at(1).startsWith(QStringLiteral("共3个文件，已恢复0个")), qPrintable(second.at(1)));
    // These marks all come from run 1.
    QCOMPARE(Marks(), (QStringList{"a", "b", "c"}));
}

void TestRecoveryWorker::clientMissing()
{
    WriteTimePoint(kDatabase, {"a"});
    // Kept to be put back, as the environment belongs to the whole process.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir emptyFolder;
    // An existing but empty folder is the whole search path, so no mysql can be found there; the
    // fake installation has none here either.
    qputenv("PATH", QFile::encodeName(emptyFolder.path()));
    RecordingWindow window;
    RunRestore(m_server, Choices(kStamp, QStringLiteral("a.sql,")), &window);
    // Put back before the first comparison, because a failing one returns at once and would leave
    // the tests that follow without a client.
    qputenv("PATH", path);

    // No summary follows: the run ends before any item is tried.
    QCOMPARE(window.Texts(), QStringList{QStringLiteral("找不到程序文件mysql")});
    QCOMPARE(window.Lines().at(0).percent, 0);
    QCOMPARE(window.Lines().at(0).color, ReportColor::Red);
    QCOMPARE(Marks(), QStringList{});
}

void TestRecoveryWorker::emptyList()
{
    RecordingWindow window;
    // No backup folder exists here either. With nothing to do, the run still gives its summary,
    // and 0 of 0 has to come out as 0 percent.
    RunRestore(m_server, Choices(kStamp, QString()), &window);
    QCOMPARE(window.Texts(), QStringList{Summary(0, 0, 0)});
    QCOMPARE(window.Lines().at(0).percent, 0);
}

void TestRecoveryWorker::sqlErrorCountsFailed()
{
    // A table file whose first statement fails: the client goes on with the next ones.
    const QString odd = QStringLiteral("<b>&\"'");
    WriteTimePoint(kDatabase, {odd, "b"});
    // Replaces the file written just before. The database is fresh, so the INSERT meets no table
    // and fails, while the statements after it create the table with the mark "after".
    WriteWholeFile(Root() + kDatabase + QLatin1Char('/') + kStamp + QLatin1Char('/') + odd +
                       QStringLiteral(".sql"),
                   "INSERT INTO `<b>&\"'` VALUES ('before');\n" + MarkSql(odd, QStringLiteral("after")));
    RecordingWindow window;
    RunRestore(m_server, Choices(kStamp, odd + QStringLiteral(".sql,b.sql,")), &window);

    const QList<ReceivedReport> lines = window.Lines();
    QCOMPARE(lines.size(), 3);
    // b was chosen last and is restored first, so the error shows up in the second line.
    QCOMPARE(lines.at(0).text, Restored("b", 39));
    QCOMPARE(lines.at(0).percent, 50);
    // The client goes on after the error (-f) and its message is shown, escaped.
    QVERIFY2(lines.at(1).text.startsWith(QStringLiteral("&lt;b&gt;&amp;&quot;&#39;导入失败:")),
             qPrintable(lines.at(1).text));
    QVERIFY2(lines.at(1).text.contains(QLatin1String("ERROR 1146")), qPrintable(lines.at(1).text));
    // The server puts the table name in single quotes and the name itself ends with one, hence two
    // escaped quotes in a row.
    QVERIFY2(lines.at(1).text.contains(QLatin1String(".&lt;b&gt;&amp;&quot;&#39;&#39; doesn&#39;t exist")),
             qPrintable(lines.at(1).text));
    QCOMPARE(lines.at(1).color, ReportColor::Red);
    QCOMPARE(lines.at(1).percent, 100);
    // One error makes the whole item count as failed, even though its later statements succeeded.
    QCOMPARE(lines.at(2).text, Summary(2, 1, 1));
    // The mark "after" proves that the client went on behind the error.
    QCOMPARE(Marks(), (QStringList{"after", "b"}));
}

void TestRecoveryWorker::tableOrder()
{
    WriteTimePoint(kDatabase, {"a", "b", "crm_sys_report", "c"});
    RecordingWindow window;
    RunRestore(m_server, Choices(kStamp, QStringLiteral("a.sql,b.sql,crm_sys_report.sql,c.sql,")), &window);
    // Reversing the chosen list would put crm_sys_report second; it has to come after all the
    // others, which do keep the reversed order.
    QCOMPARE(window.Texts(), (QStringList{Restored("c", 39), Restored("b", 39), Restored("a", 39),
                                          Restored("crm_sys_report", 26), Summary(4, 4, 0)}));
    const QList<ReceivedReport> lines = window.Lines();
    QCOMPARE(lines.at(0).percent, 25);
    QCOMPARE(lines.at(3).percent, 100);
}

void TestRecoveryWorker::archivesWithoutTimePoints()
{
    const QString folder = Root() + kDatabase + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteZip(folder + QStringLiteral("a.zip"), {{QStringLiteral("a.sql"), MarkSql("a")}}));
    // An entry that differs in letter case only comes first; it is another table's.
    QVERIFY(WriteZip(folder + QStringLiteral("c.zip"),
                     {{QStringLiteral("C.SQL"), MarkSql("C")}, {QStringLiteral("c.sql"), MarkSql("c")}}));
    // A plain file between the archives: both kinds can be chosen in one run, and this one needs
    // no unpacking.
    WriteWholeFile(folder + QStringLiteral("b.sql"), MarkSql("b"));

    RecordingWindow window;
    // "###" stands for the files lying directly in the database folder, with no dated folder or
    // archive between.
    RunRestore(m_server, Choices(QStringLiteral("###"), QStringLiteral("a.zip,b.sql,c.zip,")), &window);
    // The archives are named by their entries, exactly as wanted.
    QCOMPARE(window.Texts(),
             (QStringList{Restored("c", 39), Restored("b", 39), Restored("a", 39), Summary(3, 3, 0)}));
    // Had the entry C.SQL been taken for c, the mark C would stand here.
    QCOMPARE(Marks(), (QStringList{"a", "b", "c"}));
    const QString temp = m_installation->ProgramFolder() + QStringLiteral("temp/");
    // The shared folder itself stays, only the content made by the run has to go.
    QVERIFY(QFileInfo(temp).isDir());
    QCOMPARE(QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

void TestRecoveryWorker::archiveTimePointWithFolderPart()
{
    const QString folder = Root() + kDatabase + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    // The second entry is no table and is not chosen; it must not turn up in the report.
    QVERIFY(WriteZip(
        folder + kStamp + QStringLiteral(".zip"),
        {{QStringLiteral("Data/user.sql"), MarkSql("user")}, {QStringLiteral("my.ini"), "[mysqld]"}}));
    RecordingWindow window;
    RunRestore(m_server, Choices(kStamp + QStringLiteral(".zip"), QStringLiteral("Data/user.sql,")), &window);
    // The label keeps the folder part: Data/user has 9 characters, so 31 dots follow, while the
    // table restored is plain user.
    QCOMPARE(window.Texts(), (QStringList{Restored("Data/user", 31), Summary(1, 1, 0)}));
    QCOMPARE(Marks(), QStringList{"user"});
    // The run's folder went with the sub-folder made for the entry.
    QCOMPARE(TempEntries(), QStringList{});
}

void TestRecoveryWorker::archiveFailures_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("item");
    // A %1 in the reason stands for the archive's full path, which is known only once the test has
    // its temporary folder.
    QTest::addColumn<QString>("reason");
    QTest::newRow("entry leaving the folder") << "20240102090507.zip"
                                              << "../evil.sql"
                                              << "拒绝解压含有上级目录或绝对路径的文件名../evil.sql";
    QTest::newRow("absolute entry") << "20240102090507.zip"
                                    << "/tmp/qm_abs_evil.sql"
                                    << "拒绝解压含有上级目录或绝对路径的文件名/tmp/qm_abs_evil.sql";
    // The archive can be read but has no such entry, so the message names both the archive and the
    // entry.
    QTest::newRow("missing entry") << "20240102090507.zip"
                                   << "none.sql"
                                   << "压缩文件%1中没有none.sql";
    // This file starts with the letters PK but is no zip, so opening it fails before any entry is
    // looked for.
    QTest::newRow("unreadable archive") << "20240103000000.zip"
                                        << "a.sql"
                                        << "无法打开压缩文件%1";
}

void TestRecoveryWorker::archiveFailures()
{
    QFETCH(QString, archive);
    QFETCH(QString, item);
    QFETCH(QString, reason);
    const QString folder = Root() + kDatabase + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    // Both archives are written for each row, and the row picks the one to read. The entries hold
    // valid SQL, so a wrongly accepted one would also leave a mark.
    QVERIFY(WriteZip(folder + QStringLiteral("20240102090507.zip"),
                     {{QStringLiteral("../evil.sql"), MarkSql("evil")},
                      {QStringLiteral("/tmp/qm_abs_evil.sql"), MarkSql("abs")}}));
    WriteWholeFile(folder + QStringLiteral("20240103000000.zip"), "PK not really");

    RecordingWindow window;
    RunRestore(m_server, Choices(archive, item + QLatin1Char(',')), &window);
    // Rows without the marker are left alone, as arg has nothing to replace there.
    if (reason.contains(QLatin1String("%1")))
        reason = reason.arg(folder + archive);
    // The line names the table the item holds.
    const QString expected = TableLabel(item) + QStringLiteral("导入失败:") + reason;
    // The complete line is escaped, path and reason included, so the expected text is joined first
    // and escaped afterwards.
    QCOMPARE(window.Texts(), (QStringList{expected.toHtmlEscaped(), Summary(1, 0, 1)}));
    QCOMPARE(window.Lines().at(0).color, ReportColor::Red);
    QCOMPARE(Marks(), QStringList{});
    // Where "../evil.sql" would land if it were unpacked from temp/ itself. From a run's own
    // folder it would land in temp/, which the last comparison covers.
    QVERIFY(!QFile::exists(m_installation->ProgramFolder() + QStringLiteral("evil.sql")));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/qm_abs_evil.sql")));
    QCOMPARE(TempEntries(), QStringList{});
}

void TestRecoveryWorker::tableNameWithComma()
{
    // The backup program writes "x,user.sql" for a table named x,user; choosing it
    // restores that table only, never user.sql beside it.
    WriteTimePoint(kDatabase, {"x,user", "user"});
    RecordingWindow window;
    // Builds the choices from a list directly, because Choices() would split this name into x and
    // user.sql.
    RunRestore(m_server,
               RestoreChoices::Of(TimePoint::Read(Root(), kDatabase, kStamp), {QStringLiteral("x,user.sql")},
                                  kNoProof),
               &window);
    QCOMPARE(window.Texts(), (QStringList{Restored("x,user", 34), Summary(1, 1, 0)}));
    // user.sql lies in the same folder, so a split name would show here as the mark user.
    QCOMPARE(Marks(), QStringList{"x,user"});
}

void TestRecoveryWorker::hostileNames()
{
    // The name also becomes a folder of the backup, so blanks, quotes and markup pass through
    // paths, client arguments and SQL alike.
    const QString database = QStringLiteral("qm w \"q' <b>&");
    QString why;
    QVERIFY2(RecreateDatabase(m_server, database, &why), qPrintable(why));
    // init prepares only the usual database, so Marks() needs its helper table here as well.
    m_server.RunSql(QStringLiteral("CREATE TABLE marks (v VARCHAR(64));"), database);
    const QString table = QStringLiteral("t \"q' <b>&");
    WriteTimePoint(database, {table});

    RecordingWindow window;
    RunRestore(m_server, Choices(kStamp, table + QStringLiteral(".sql,"), database), &window);
    // The plain name has 10 characters, which leaves 30 dots; the longer escaped form does not
    // count.
    QCOMPARE(window.Texts(), (QStringList{Restored("t &quot;q&#39; &lt;b&gt;&amp;", 30), Summary(1, 1, 0)}));
    QCOMPARE(Marks(database), QStringList{table});
    // Only the usual database is made anew by init, so this one has to be removed here.
    m_server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(MySqlSession::QuoteIdentifier(database)));
}

void TestRecoveryWorker::choicesCopiedAtStart()
{
    WriteTimePoint(kDatabase, {"a", "b", "z"});
    RecordingWindow window;
    RestoreWorker* running = nullptr;
    // Every report swaps the worker's choices for another time point and another table while the
    // run is under way.
    window.onReport = [this, &running](const ReceivedReport&) {
        running->SetChoices(Choices(QStringLiteral("###"), QStringLiteral("z.sql,")));
    };
    RunRestore(m_server, Choices(kStamp, QStringLiteral("a.sql,b.sql,")), &window,
               [&running](RestoreWorker* worker) { running = worker; });
    // The run keeps its list and its total of two. z.sql exists in the backup, so taking up the
    // new choices would be visible.
    QCOMPARE(window.Texts(), (QStringList{Restored("b", 39), Restored("a", 39), Summary(2, 2, 0)}));
    QCOMPARE(Marks(), (QStringList{"a", "b"}));
}

void TestRecoveryWorker::detachDuringRun()
{
    // Six tables, so that several are still to come when the window is detached after the first
    // line.
    const QStringList tables{"a", "b", "c", "d", "e", "f"};
    WriteTimePoint(kDatabase, tables);
    BlockingWindow window;
    auto* worker = new RestoreWorker;
    worker->SetSettings(m_server.Setup());
    worker->SetChoices(Choices(kStamp, TableItems(tables, QStringLiteral(".sql"))));
    worker->SetReportWindow(&window);
    worker->start();
    worker->RequestRun();
    // Serves events while it waits, which the blocking window needs: without that the first report
    // would never return and the worker would stand still.
    QTRY_VERIFY_WITH_TIMEOUT(!window.lines.isEmpty(), 60000);

    // As the wizard does at exit: detach, ask the worker to quit, wait without serving
    // any more events. A report on its way must neither block nor be lost from the log.
    worker->SetReportWindow(nullptr);
    // Counted after detaching, since a line may still arrive until then.
    const int shown = int(window.lines.size());
    worker->RequestQuit();
    // Serves no events, so a report still aimed at the window would keep both threads waiting for
    // each other.
    worker->wait();
    delete worker;

    // No line reached the window after it was detached.
    QCOMPARE(window.lines.size(), shown);
    // Neither detaching nor quitting cuts the run short: all six tables are restored.
    QCOMPARE(Marks(), tables);
    QFile log(CQMUtility().DailyLogFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(GbkText::Decode(log.readAll()).contains(QStringLiteral("共6个文件，成功6个，失败0个。")));
}

void TestRecoveryWorker::clientWithoutSandbox()
{
    // An older client: no --sandbox in its help; run on a table it would leave a mark.
    WriteTimePoint(kDatabase, {"a"});
    // The installation's own client; the message expected below names this path, so it is the one
    // the worker picks.
    const QString client = m_installation->Root() + QStringLiteral("mysql5/bin/mysql");
    QVERIFY(QDir().mkpath(QFileInfo(client).absolutePath()));
    const QString ran = m_dir->path() + QStringLiteral("/ran");
    // Asked for help, the script prints a usage text without the option and ends well. Any other
    // call creates the marker file, which gives away that the client was really used.
    WriteWholeFile(client,
                   QStringLiteral("#!/bin/sh\n"
                                  "case \"$*\" in *--help*) echo 'Usage: mysql [OPTIONS]'; exit 0;; esac\n"
                                  "touch '%1'\n")
                       .arg(ran)
                       .toUtf8());
    // Without the execute right the script could not be started, and the test would meet another
    // error.
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RecordingWindow window;
    RunRestore(m_server, Choices(kStamp, QStringLiteral("a.sql,")), &window);
    // The run is refused as a whole: one line and no summary. The path is escaped like other text
    // in a report.
    QCOMPARE(window.Texts(), QStringList{QStringLiteral("客户端程序%1不支持--sandbox（沙盒模式），"
                                                        "为防止备份文件中的命令被执行，拒绝恢复。")
                                             .arg(client.toHtmlEscaped())});
    QCOMPARE(window.Lines().at(0).color, ReportColor::Red);
    QVERIFY(!QFileInfo::exists(ran));
    QCOMPARE(Marks(), QStringList{});
}

void TestRecoveryWorker::stopRemovesRunFolder()
{
    const QString folder = Root() + kDatabase + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(
        WriteZip(folder + kStamp + QStringLiteral(".zip"), {{QStringLiteral("Data/a.sql"), MarkSql("a")},
                                                            {QStringLiteral("Data/b.sql"), MarkSql("b")}}));
    RecordingWindow window;
    RestoreWorker* running = nullptr;
    QStringList during;
    // Runs while the worker waits in its report, so the folder is seen in the middle of the run.
    // Each report overwrites the list, and the one checked is from the last.
    window.onReport = [this, &running, &during](const ReceivedReport& line) {
        during = TempEntries();
        running->RequestStop(line.run);
    };
    RunRestore(m_server, Choices(kStamp + QStringLiteral(".zip"), QStringLiteral("Data/a.sql,Data/b.sql,")),
               &window, [&running](RestoreWorker* worker) { running = worker; });
    // value() gives an empty text when there are too few lines, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(window.Texts().value(1), kStop);
    QCOMPARE(during.size(), 1); // the run's own folder while it ran
    QVERIFY(during.at(0).startsWith(QLatin1String("run-")));
    // A stopped run has to clean up as well, including the Data folder made for its entry.
    QCOMPARE(TempEntries(), QStringList{});
}

void TestRecoveryWorker::twoRunsAtOnce()
{
    // Two wizards restoring at once, each from its own backup holding an entry of the
    // same name: each restores its own table, and the shared temp/ is left empty.
    const QStringList databases{kDatabase, kDatabase + QStringLiteral("_second")};
    QString why;
    QVERIFY2(RecreateDatabase(m_server, databases.at(1), &why), qPrintable(why));
    m_server.RunSql(QStringLiteral("CREATE TABLE marks (v VARCHAR(64));"), databases.at(1));
    // Shared pointers keep each worker and its window alive until the test ends; the worker itself
    // gets only a plain pointer to the window.
    QList<std::shared_ptr<RestoreWorker>> workers;
    QList<std::shared_ptr<RecordingWindow>> windows;
    for (const QString& database : databases) {
        const QString folder = Root() + database + QLatin1Char('/');
        QVERIFY(QDir().mkpath(folder));
        // The many rows make the two runs overlap between extracting and reading.
        QVERIFY(WriteZip(folder + kStamp + QStringLiteral(".zip"),
                         {{QStringLiteral("t.sql"), MarkSql(QStringLiteral("t"), database, 100000)}}));
        auto worker = std::make_shared<RestoreWorker>();
        // One window for each worker, so the lines of the two runs cannot mix.
        auto window = std::make_shared<RecordingWindow>();
        worker->SetSettings(m_server.Setup());
        worker->SetChoices(Choices(kStamp + QStringLiteral(".zip"), QStringLiteral("t.sql,"), database));
        worker->SetReportWindow(window.get());
        workers << worker;
        windows << window;
    }
    // Both are started before either is waited for, otherwise they would run one after the other.
    // The quit follows at once, as a requested run is still carried out first.
    for (const auto& worker : workers) {
        worker->start();
        worker->RequestRun();
        worker->RequestQuit();
    }
    // The limit turns a worker that hangs into a failure.
    for (const auto& worker : workers)
        QVERIFY(worker->wait(120000));
    for (int i = 0; i < databases.size(); ++i) {
        QCOMPARE(windows.at(i)->Texts().value(1), Summary(1, 1, 0));
        // Each table t is marked with the name of its own database, so an entry unpacked over the
        // other run's file would show the wrong name.
        QCOMPARE(Marks(databases.at(i)), QStringList{databases.at(i)});
    }
    QCOMPARE(TempEntries(), QStringList{});
    // The first database is renewed by init, the second is known to this test alone.
    m_server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(MySqlSession::QuoteIdentifier(databases.at(1))));
}

QTEST_GUILESS_MAIN(TestRecoveryWorker)
#include "test_recovery_worker.moc"
