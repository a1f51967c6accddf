// The backup catalogue, archive entries and the pure helpers of the restore engine,
// over a backup tree the test builds itself.
#include "ArchiveEntry.h"
#include "BackupCatalogue.h"
#include "HtmlText.h"
#include "ProgramKind.h"
#include "RestoreFixture.h"
#include "RestoreItem.h"
#include "SequenceItems.h"
#include "TableList.h"
#include "TestFolders.h"
#include "TimePoint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qmrecovery;

// Checks the expected results of the catalogue, naming, ordering, escaping and archive functions,
// mostly row by row from data tables. Qt Test calls initTestCase once before the other slots, and
// the tree it builds under m_root is what listings reads later. The naming and ordering tests work
// on strings alone. The sequence and extraction tests write their own archives, outside m_root, so
// they cannot change what listings expects. The Make helpers take paths relative to m_root, so
// m_root has to be set before the first of them is called.
class TestRecoveryCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listings_data();
    void listings();
    void timePointLabel_data();
    void timePointLabel();
    void tableLabel_data();
    void tableLabel();
    void locateTableSource_data();
    void locateTableSource();
    void orderTableList_data();
    void orderTableList();
    void headCreatesSequence_data();
    void headCreatesSequence();
    void sequencesFound_data();
    void sequencesFound();
    void htmlEscape_data();
    void htmlEscape();
    void htmlToPlainText_data();
    void htmlToPlainText();
    void safeEntryName_data();
    void safeEntryName();
    void extractEntry_data();
    void extractEntry();
    void extractRefusesUnsafeNames();
    void extractRemovesDamagedEntry();
    void extractStreamsLargeEntry();

private:
    // A relative path here has no leading slash, because m_root already ends with one.
    void MakeFolder(const QString& relative);
    void MakeFile(const QString& relative, const QByteArray& bytes = QByteArray("--\n"));
    // A named pipe, a link to it and a link to nothing: after following links neither a
    // folder nor a file, so never listed.
    void MakeNonFiles(const QString& pipe, const QString& brokenLink, const QString& pipeLink = QString());
    void MakeLink(const QString& target, const QString& link);

    // The folder lives as long as the test object and is removed with it, so the tree stays in
    // place between slots. Anything new written straight into m_root becomes a candidate for the
    // "databases" row of listings.
    QTemporaryDir m_dir;
    QString m_root;
};

// Missing parent folders are made too, so "QM_OA/20240102090507" needs no earlier call for
// "QM_OA". A QVERIFY that fails in this helper returns from the helper only: the test is marked as
// failed, yet initTestCase goes on to its next step.
void TestRecoveryCatalogue::MakeFolder(const QString& relative)
{
    QVERIFY(QDir().mkpath(m_root + relative));
}

void TestRecoveryCatalogue::MakeFile(const QString& relative, const QByteArray& bytes)
{
    WriteWholeFile(m_root + relative, bytes);
    QVERIFY(QFile::exists(m_root + relative));
}

// The broken link points below "nowhere/", a folder the tree does not have, so following it finds
// nothing. The pipe has to exist under its name before pipeLink is made to lead to it; an empty
// pipeLink leaves that third entry out.
void TestRecoveryCatalogue::MakeNonFiles(const QString& pipe, const QString& brokenLink,
                                         const QString& pipeLink)
{
    // mkfifo takes a native path, hence encodeName, and fails if the name is already taken, so
    // each pipe needs a name of its own. Opening a pipe for reading normally blocks until a writer
    // comes, so code that opened one as if it were a script could hang instead of failing.
    QCOMPARE(::mkfifo(QFile::encodeName(m_root + pipe).constData(), 0600), 0);
    QVERIFY(QFile::link(m_root + QStringLiteral("nowhere/") + brokenLink, m_root + brokenLink));
    if (!pipeLink.isEmpty())
        MakeLink(pipe, pipeLink);
}

void TestRecoveryCatalogue::MakeLink(const QString& target, const QString& link)
{
    // The first argument of QFile::link is what the link leads to, the second the name it gets.
    // Both are given in full below m_root, so the link does not depend on the current folder.
    QVERIFY(QFile::link(m_root + target, m_root + link));
}

// The entries are chosen as pairs of what must be listed and what looks like it but must not be.
// Adding, renaming or removing one means checking the expected lists in listings_data. The tree
// needs a file system that tells letter case apart, because A.zip and a.zip, and B.sql and b.sql,
// stand side by side.
void TestRecoveryCatalogue::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = m_dir.path() + QStringLiteral("/root/");

    // A database with every kind of time point and some look-alikes.
    MakeFolder(QStringLiteral("QM_OA/20240102090507"));
    MakeFile(QStringLiteral("QM_OA/20240102090507/user.sql"));
    MakeFile(QStringLiteral("QM_OA/20240102090507/dept.sql"));
    MakeFile(QStringLiteral("QM_OA/20240102090507/my.ini"));
    // Nothing stands before the extension, so there is no table to name and the listing leaves it
    // out.
    MakeFile(QStringLiteral("QM_OA/20240102090507/.sql"));
    // This one is expected in the listing: ".sql" counts here even when it is not the end of the
    // name.
    MakeFile(QStringLiteral("QM_OA/20240102090507/table.sql.bak"));
    // The name fits a script, but it is a folder, so a listing that went by names alone would
    // wrongly show it.
    MakeFolder(QStringLiteral("QM_OA/20240102090507/sub.sql"));
    // The expected list drops my.ini and the bare folder entry "QM_OA/", while "QM_OA/flow.sql"
    // keeps its folder part as part of the item. The entries are written out of order, so the
    // listing has to sort them itself.
    QVERIFY(WriteZip(m_root + QStringLiteral("QM_OA/20240103090000.zip"),
                     {{QStringLiteral("user.sql"), "--"},
                      {QStringLiteral("my.ini"), "[mysqld]"},
                      {QStringLiteral("QM_OA/"), ""},
                      {QStringLiteral("QM_OA/flow.sql"), "--"},
                      {QStringLiteral("用户.sql"), "--", true}}));
    // Too short for a stamp, so it is not offered as a time point. Asked for by name, it is still
    // read as a folder of scripts and gives a.sql.
    MakeFolder(QStringLiteral("QM_OA/2024"));
    MakeFile(QStringLiteral("QM_OA/2024/a.sql"));
    MakeFolder(QStringLiteral("QM_OA/2nd_copy"));
    MakeFile(QStringLiteral("QM_OA/20240102090507.ZIP"));
    MakeFolder(QStringLiteral("QM_OA/backup_2024"));
    MakeFile(QStringLiteral("QM_OA/2024.log"));
    // Used by the "unreadable archive" row: reading it as a time point has to end in an empty
    // list.
    MakeFile(QStringLiteral("QM_OA/2badarchive.zip"), "not an archive");
    MakeNonFiles(QStringLiteral("QM_OA/2pipe.zip"), QStringLiteral("QM_OA/2gone.zip"),
                 QStringLiteral("QM_OA/2pipelink.zip"));
    // These names all end in ".sql", so only the check of what they lead to keeps them out of the
    // folder's list.
    MakeNonFiles(QStringLiteral("QM_OA/20240102090507/pipe.sql"),
                 QStringLiteral("QM_OA/20240102090507/gone.sql"),
                 QStringLiteral("QM_OA/20240102090507/x.sql"));
    // Links count as what they lead to.
    MakeLink(QStringLiteral("QM_OA/20240102090507/user.sql"),
             QStringLiteral("QM_OA/20240102090507/Linked.sql"));
    MakeLink(QStringLiteral("QM_OA/2024"), QStringLiteral("QM_OA/2024_linked"));

    // A database without time points: per-table archives and loose scripts.
    MakeFolder(QStringLiteral("PERTABLE"));
    QVERIFY(WriteZip(m_root + QStringLiteral("PERTABLE/a.zip"), {{QStringLiteral("a.sql"), "--"}}));
    MakeFile(QStringLiteral("PERTABLE/b.sql"));
    MakeFile(QStringLiteral("PERTABLE/my.ini"));
    MakeFile(QStringLiteral("PERTABLE/.zip"));
    MakeFolder(QStringLiteral("PERTABLE/c.sql"));
    MakeNonFiles(QStringLiteral("PERTABLE/pipe.sql"), QStringLiteral("PERTABLE/gone.zip"),
                 QStringLiteral("PERTABLE/x.sql"));
    // Made after b.sql but expected before it: the two are equal when case is ignored, and the
    // exact comparison puts "B" ahead of "b". The same goes for A.zip and a.zip.
    MakeFile(QStringLiteral("PERTABLE/B.sql"));
    MakeFile(QStringLiteral("PERTABLE/A.zip"));

    // Off-site copies under way count neither as time points nor as tables.
    MakeFolder(QStringLiteral("QM_OA/20240104090000.partial"));
    // The stamp and ".zip" are complete, and only the ending ".partial" tells this copy from a
    // finished archive. A check that merely looked at how the name begins would offer it for a
    // restore.
    MakeFile(QStringLiteral("QM_OA/20240105090000.zip.partial"));
    MakeFile(QStringLiteral("PERTABLE/d.zip.partial"));
    // An extension in the middle of a name is no reason to drop it, as table.sql.bak shows, so
    // ".partial" has to be refused for its own sake.
    MakeFile(QStringLiteral("PERTABLE/e.sql.partial"));

    // A per-table archive whose name begins with digits is a table, no time point.
    MakeFolder(QStringLiteral("ORDERS"));
    QVERIFY(WriteZip(m_root + QStringLiteral("ORDERS/2020_orders.zip"),
                     {{QStringLiteral("2020_orders.sql"), "--"}}));
    QVERIFY(WriteZip(m_root + QStringLiteral("ORDERS/items.zip"), {{QStringLiteral("items.sql"), "--"}}));

    // Time points and per-table archives together: only the time points count.
    MakeFolder(QStringLiteral("MIXED/20240102090507"));
    QVERIFY(WriteZip(m_root + QStringLiteral("MIXED/t.zip"), {{QStringLiteral("t.sql"), "--"}}));

    // The root's list goes by kind, not by content: the empty folder, the hidden one and the link
    // to a folder are expected, while the loose script, the pipe, the link to it and the broken
    // link are not.
    MakeFolder(QStringLiteral("EMPTY"));
    MakeFolder(QStringLiteral(".hidden_db"));
    MakeFile(QStringLiteral("notadb.sql"));
    MakeNonFiles(QStringLiteral("PIPE_DB"), QStringLiteral("GONE_DB"), QStringLiteral("PIPE_LINK_DB"));
    MakeLink(QStringLiteral("EMPTY"), QStringLiteral("empty_link"));
}

// The operation column picks the function under test. The columns it does not use stay empty, and
// "###" as the time point asks for the archives and scripts lying directly in the database's
// folder. Missing folders and archives are expected to give an empty list rather than an error.
void TestRecoveryCatalogue::listings_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("timePoint");
    QTest::addColumn<QStringList>("expected");

    const QString tables = QStringLiteral("tables");
    const QString points = QStringLiteral("timepoints");
    QTest::newRow("databases: every sub-folder")
        << QStringLiteral("databases") << QString() << QString()
        << QStringList{".hidden_db", "EMPTY", "empty_link", "MIXED", "ORDERS", "PERTABLE", "QM_OA"};
    // Named by the run's stamp, 14 digits, an archive adding ".zip": never "2024", "2nd_copy",
    // "2badarchive.zip" or "20240102090507.ZIP".
    QTest::newRow("time points: the run's stamp")
        << points << "QM_OA" << QString() << QStringList{"20240102090507", "20240103090000.zip"};
    QTest::newRow("time points: none") << points << "PERTABLE" << QString() << QStringList{};
    QTest::newRow("time points: 2020_orders.zip is a table")
        << points << "ORDERS" << QString() << QStringList{};
    QTest::newRow("time points: mixed folder")
        << points << "MIXED" << QString() << QStringList{"20240102090507"};
    QTest::newRow("time points: missing database") << points << "NOPE" << QString() << QStringList{};
    QTest::newRow("tables: time-point folder")
        << tables << "QM_OA"
        << "20240102090507" << QStringList{"dept.sql", "Linked.sql", "table.sql.bak", "user.sql"};
    QTest::newRow("tables: four-character folder") << tables << "QM_OA"
                                                   << "2024" << QStringList{"a.sql"};
    QTest::newRow("tables: time-point archive with folder parts")
        << tables << "QM_OA"
        << "20240103090000.zip" << QStringList{"QM_OA/flow.sql", "user.sql", "用户.sql"};
    QTest::newRow("tables: unreadable archive") << tables << "QM_OA"
                                                << "2badarchive.zip" << QStringList{};
    QTest::newRow("tables: missing archive") << tables << "QM_OA"
                                             << "20991231000000.zip" << QStringList{};
    QTest::newRow("tables: without time points") << tables << "PERTABLE"
                                                 << "###" << QStringList{"A.zip", "a.zip", "B.sql", "b.sql"};
    QTest::newRow("tables: archive named with digits")
        << tables << "ORDERS"
        << "###" << QStringList{"2020_orders.zip", "items.zip"};
    QTest::newRow("tables: missing folder") << tables << "NOPE"
                                            << "###" << QStringList{};
}

void TestRecoveryCatalogue::listings()
{
    QFETCH(QString, operation);
    QFETCH(QString, database);
    QFETCH(QString, timePoint);
    QFETCH(QStringList, expected);

    QStringList actual;
    // An operation spelled differently from these two falls through to the table listing, so a
    // typing mistake in a row shows up as a wrong list and not as an unknown operation.
    if (operation == QLatin1String("databases"))
        actual = ListDatabases(m_root);
    else if (operation == QLatin1String("timepoints"))
        actual = TimePoint::Entries(m_root + database + QLatin1Char('/'));
    else
        actual = TimePoint::Read(m_root, database, timePoint).Items();
    // Sorted by name ignoring case, the exact name breaking ties, whatever order the
    // file system or the archive has.
    QCOMPARE(actual, expected);
}

// The label is cut from the digits by position: 20240102090507 splits into 2024, 01, 02, 09, 05
// and 07 and gives "2024-01-02 09:05:07". An archive's ".zip" is taken off first. The refused rows
// each break one rule: "2abcdefghijklm" has the right length of 14 but letters in it, and
// "202401020905071" is all digits but one too long.
void TestRecoveryCatalogue::timePointLabel_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("label");
    QTest::newRow("folder") << "20240102090507"
                            << "2024-01-02 09:05:07";
    QTest::newRow("archive") << "20240103090000.zip"
                             << "2024-01-03 09:00:00";
    // Other names are no time points, and have no time to show.
    QTest::newRow("four characters") << "2024"
                                     << "";
    QTest::newRow("other name") << "2nd_copy"
                                << "";
    QTest::newRow("letters") << "2abcdefghijklm.zip"
                             << "";
    QTest::newRow("fifteen digits") << "202401020905071.zip"
                                    << "";
    QTest::newRow("capital extension") << "20240103090000.ZIP"
                                       << "";
    QTest::newRow("the table archives") << "###"
                                        << "";
}

void TestRecoveryCatalogue::timePointLabel()
{
    QFETCH(QString, entry);
    QFETCH(QString, label);
    QCOMPARE(TimePoint::LabelOf(entry), label);
}

void TestRecoveryCatalogue::tableLabel_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("label");
    QTest::newRow("script") << "user.sql"
                            << "user";
    QTest::newRow("archive") << "a.zip"
                             << "a";
    // Only the extension goes: letter case and every other "." belong to the table.
    QTest::newRow("capital") << "User.sql"
                             << "User";
    QTest::newRow("dot in the name") << "a.b.sql"
                                     << "a.b";
    QTest::newRow("dot in an archive's name") << "a.b.zip"
                                              << "a.b";
    // One extension goes and no more: taking off ".zip" repeatedly would turn the table x.zip into
    // x.
    QTest::newRow("extension in the name") << "x.zip.zip"
                                           << "x.zip";
    QTest::newRow("extension not last") << "table.sql.bak"
                                        << "table.sql.bak";
    QTest::newRow("folder part") << "QM_OA/user.sql"
                                 << "QM_OA/user";
    // With nothing before the extension, cutting it would leave an empty label, so the name stays
    // whole.
    QTest::newRow("leading dot") << ".sql"
                                 << ".sql";
    QTest::newRow("hidden table") << ".t.sql"
                                  << ".t";
    QTest::newRow("no dot") << "plain"
                            << "plain";
    // File names of names that cannot be file names read back as the table's name.
    QTest::newRow("slash") << "con@002fbar.sql"
                           << "con/bar";
    QTest::newRow("slash in an archive's name") << "con@002fbar.zip"
                                                << "con/bar";
    // "@" and four hexadecimal digits stand for one character. Here "@0040" gives "@", and the
    // "002fy" after it is plain text. The result must not be decoded again, or "@002f" would turn
    // into a slash and name another table.
    QTest::newRow("escaped at sign") << "x@0040002fy.sql"
                                     << "x@002fy";
    // "home" is not four hexadecimal digits, so the "@" is an ordinary character and stays.
    QTest::newRow("plain at sign") << "mail@home.sql"
                                   << "mail@home";
}

void TestRecoveryCatalogue::tableLabel()
{
    QFETCH(QString, item);
    QFETCH(QString, label);
    QCOMPARE(TableLabel(item), label);
}

// Three layouts lead to different sources. A time-point folder gives a plain file and no entry; a
// time-point archive gives the archive's path with the item itself as the entry; under "###" an
// archive item is its own archive, and the entry's name is worked out from it.
void TestRecoveryCatalogue::locateTableSource_data()
{
    QTest::addColumn<QString>("timePoint");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("entry");
    QTest::newRow("### archive") << "###"
                                 << "a.zip" << true << "/r/db/a.zip"
                                 << "a.sql";
    // The archive of table x.zip holds x.zip.sql: only the extension is replaced.
    QTest::newRow("### extension replaced") << "###"
                                            << "x.zip.zip" << true << "/r/db/x.zip.zip"
                                            << "x.zip.sql";
    // The last ".zip" is replaced where it stands, even with text after it: x.zip.bak gives
    // x.sql.bak. In x.zip.zip that is the second one, which gives x.zip.sql.
    QTest::newRow("### .zip not last") << "###"
                                       << "x.zip.bak" << true << "/r/db/x.zip.bak"
                                       << "x.sql.bak";
    QTest::newRow("### dotted name") << "###"
                                     << "a.b.zip" << true << "/r/db/a.b.zip"
                                     << "a.b.sql";
    QTest::newRow("### script") << "###"
                                << "b.sql" << false << "/r/db/b.sql" << QString();
    QTest::newRow("time-point archive") << "20240103090000.zip"
                                        << "Data/user.sql" << true << "/r/db/20240103090000.zip"
                                        << "Data/user.sql";
    QTest::newRow("time-point folder") << "20240102090507"
                                       << "user.sql" << false << "/r/db/20240102090507/user.sql" << QString();
}

void TestRecoveryCatalogue::locateTableSource()
{
    QFETCH(QString, timePoint);
    QFETCH(QString, item);
    QFETCH(bool, archive);
    QFETCH(QString, path);
    QFETCH(QString, entry);
    // The test makes nothing under "/r/", so the answer has to come from the names alone, without
    // the files being there.
    const TableSource source =
        TimePoint::Read(QStringLiteral("/r/"), QStringLiteral("db"), timePoint).SourceOf(item);
    QCOMPARE(source.bArchive, archive);
    QCOMPARE(source.strPath, path);
    QCOMPARE(source.strEntry, entry);
}

// The list is reversed, except that the crm tables go to the end and keep their list order. From
// crm_sys_report, a, x_crm_sys_list_view and b, the plain tables a and b come out as b, a, and
// then the two crm tables follow as they stood. The prefix "x_" and the ending ".zip" do not stop
// a name from counting as a crm table.
void TestRecoveryCatalogue::orderTableList_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("crm table last") << QStringList{"a.sql", "b.sql", "crm_sys_report.sql", "c.sql"}
                                    << QStringList{"c.sql", "b.sql", "a.sql", "crm_sys_report.sql"};
    QTest::newRow("both crm tables in list order")
        << QStringList{"crm_sys_report.sql", "a.sql", "x_crm_sys_list_view.zip", "b.sql"}
        << QStringList{"b.sql", "a.sql", "crm_sys_report.sql", "x_crm_sys_list_view.zip"};
    QTest::newRow("reverse without crm")
        << QStringList{"a.sql", "b.sql", "c.sql"} << QStringList{"c.sql", "b.sql", "a.sql"};
    QTest::newRow("one item") << QStringList{"a.sql"} << QStringList{"a.sql"};
    // Commas belong to the names: joining the list with commas and splitting it again would give
    // more items than went in.
    QTest::newRow("names with commas stay whole")
        << QStringList{"x,user.sql", "user.sql", ",a.sql"} << QStringList{",a.sql", "user.sql", "x,user.sql"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestRecoveryCatalogue::orderTableList()
{
    QFETCH(QStringList, tables);
    QFETCH(QStringList, order);
    QCOMPARE(OrderTableList(tables), order);
}

// The decision is made from the text at the start of a dump, by the first CREATE that begins a
// line. Comments and DROP statements before it do not decide anything.
void TestRecoveryCatalogue::headCreatesSequence_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("sequence");
    const QByteArray header = "/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump 10.19\n"
                              "/*!40101 SET NAMES utf8mb4 */;\n\n";
    QTest::newRow("sequence") << header + "--\n-- Sequence structure for `seq_t_i`\n--\n\nDROP SEQUENCE IF "
                                          "EXISTS `seq_t_i`;\nCREATE SEQUENCE `seq_t_i` start with 1;\n"
                              << true;
    // The column default mentions a sequence, yet the file creates a table, so a search for
    // sequence names or "nextval" would answer wrongly.
    QTest::newRow("table") << header + "DROP TABLE IF EXISTS `t`;\nCREATE TABLE `t` (\n  `id` int(11) "
                                       "NOT NULL DEFAULT nextval(`db`.`seq_t_i`)\n);\n"
                           << false;
    // Only the first CREATE counts: a table whose later text looks like one stays a table.
    QTest::newRow("table, then text like a sequence")
        << header + "CREATE TABLE `t` (\n  `c` text\n);\nINSERT INTO `t` VALUES ('x\nCREATE SEQUENCE y');\n"
        << false;
    QTest::newRow("not at a line start") << QByteArray("SELECT 'CREATE SEQUENCE s';\n") << false;
    QTest::newRow("no CREATE") << QByteArray("INSERT INTO t VALUES (1);\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestRecoveryCatalogue::headCreatesSequence()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, sequence);
    QCOMPARE(HeadCreatesSequence(head), sequence);
}

void TestRecoveryCatalogue::sequencesFound_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("time-point folder") << "folder";
    QTest::newRow("time-point archive") << "packed";
    QTest::newRow("table archives") << "archives";
}

// The same three files are laid out in each of the ways a backup can be stored, and the expected
// result is the same for all, so finding sequences must not depend on the layout.
void TestRecoveryCatalogue::sequencesFound()
{
    QFETCH(QString, layout);
    const QByteArray sequence = "-- dump\nDROP SEQUENCE IF EXISTS `s`;\nCREATE SEQUENCE `s` start with 1;\n";
    // The table's default calls nextval on the sequence, which is why sequences have to be
    // restored ahead of tables.
    const QByteArray table = "-- dump\nCREATE TABLE `t` (id INT DEFAULT nextval(`s`));\n";
    // The names put the table between the two sequences once sorted, so that neither the listing
    // order nor its plain reverse already has the sequences in front.
    const QList<ZipItem> files{{QStringLiteral("a_seq.sql"), sequence},
                               {QStringLiteral("m.sql"), table},
                               {QStringLiteral("z_seq.sql"), sequence}};
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QString database = root + QStringLiteral("db/");
    QVERIFY(QDir().mkpath(database + QStringLiteral("20240101000000")));
    QString timePoint = QStringLiteral("20240101000000");
    if (layout == QLatin1String("packed")) {
        timePoint += QStringLiteral(".zip");
        QVERIFY(WriteZip(database + timePoint, files));
    } else {
        for (const ZipItem& file : files) {
            if (layout == QLatin1String("folder")) {
                WriteWholeFile(database + timePoint + QLatin1Char('/') + file.name, file.data);
            } else {
                // Cutting the four characters of ".sql" names the archive after its table:
                // a_seq.zip holds a_seq.sql. SourceOf relies on that pairing to find the entry
                // from the archive's name.
                QVERIFY(WriteZip(database + file.name.chopped(4) + QStringLiteral(".zip"), {file}));
            }
        }
        if (layout == QLatin1String("archives")) {
            // The stamped folder made above goes away, so that the database's folder holds the
            // table archives and nothing else, like a backup without time points.
            QVERIFY(QDir(database + timePoint).removeRecursively());
            timePoint = TimePoint::kTableArchives;
        }
    }
    const TimePoint point = TimePoint::Read(root, QStringLiteral("db"), timePoint);
    const QStringList items = point.Items();
    // The count is checked first because the lines below reach for items 0 and 2, which must
    // exist.
    QCOMPARE(items.size(), 3);
    const QStringList sequences = SequenceItems(point, items);
    QCOMPARE(sequences, (QStringList{items.at(0), items.at(2)}));
    // Before every other item, in their own order; the rest keeps its order.
    const QStringList order{items.at(2), items.at(0), items.at(1)};
    // Step by step: the items a_seq, m, z_seq are reversed to z_seq, m, a_seq, and then the
    // sequences move to the front without changing places, giving z_seq, a_seq, m. That is items
    // 2, 0, 1.
    QCOMPARE(PutSequencesFirst(OrderTableList(items), sequences), order);
    // The items a restore takes are made in that order, each knowing what it is.
    const QList<RestoreItem> chosen = MakeRestoreItems(point, items);
    // MakeRestoreItems gets the items in listing order and has to do both ordering steps itself.
    // Names are collected in the order returned, while the flag and the path are checked item by
    // item.
    QStringList made;
    for (const RestoreItem& item : chosen) {
        made << item.strItem;
        QCOMPARE(item.bSequence, sequences.contains(item.strItem));
        QCOMPARE(item.source.strPath, point.SourceOf(item.strItem).strPath);
    }
    QCOMPARE(made, order);
}

void TestRecoveryCatalogue::htmlToPlainText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("summary") << "共3个文件，<span style='color:#007400;'>成功2个</span>，"
                                "<span style='color:#FF0000;'>失败1个。</span>"
                             << "共3个文件，成功2个，失败1个。";
    // Tags have to be removed before references are decoded: "&lt;b&gt;" becomes a literal "<b>"
    // that belongs to the text, and the other order would delete it as a tag. Decimal and
    // hexadecimal references are both read.
    QTest::newRow("escaped outside text") << "t &quot;q&#39; &lt;b&gt;&amp;.sql导入失败:&#x4E2D;"
                                          << "t \"q' <b>&.sql导入失败:中";
    QTest::newRow("lone ampersand and unknown reference") << "a & b &bogus; c"
                                                          << "a & b &bogus; c";
    // The text itself contains "&amp;", which the escape turns into "&amp;amp;". Decoding once
    // brings the original back; decoding twice would leave a bare "&".
    QTest::newRow("round trip of the escape")
        << HtmlEscape(QStringLiteral("<b>&\"' &amp;")) << "<b>&\"' &amp;";
}

void TestRecoveryCatalogue::htmlToPlainText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(HtmlToPlainText(html), text);
}

void TestRecoveryCatalogue::htmlEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    // An ampersand brought in by a replacement must not be escaped again: if "&" were replaced
    // after "<", the result would hold "&amp;lt;" instead of "&lt;".
    QTest::newRow("all five") << "<b>&\"'"
                              << "&lt;b&gt;&amp;&quot;&#39;";
    QTest::newRow("plain and Chinese") << "用户 user.sql"
                                       << "用户 user.sql";
    QTest::newRow("reference stays literal") << "&amp;"
                                             << "&amp;amp;";
}

void TestRecoveryCatalogue::htmlEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(HtmlEscape(text), html);
}

// A name is judged by its parts, with "/" and "\" both counting as separators. ".." is refused as
// a whole part but allowed inside one, so "a..b.sql" passes. Names that begin with a separator,
// and the empty name, are refused.
void TestRecoveryCatalogue::safeEntryName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "user.sql" << true;
    QTest::newRow("folder part") << "Data/user.sql" << true;
    QTest::newRow("dots inside a name") << "a..b.sql" << true;
    QTest::newRow("parent") << "../user.sql" << false;
    QTest::newRow("parent inside") << "Data/../../user.sql" << false;
    QTest::newRow("parent with backslash") << "Data\\..\\..\\user.sql" << false;
    QTest::newRow("absolute") << "/etc/user.sql" << false;
    QTest::newRow("absolute backslash") << "\\user.sql" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRecoveryCatalogue::safeEntryName()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeEntryName(name), safe);
}

void TestRecoveryCatalogue::extractEntry_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("content");
    // Each table's entry is found under its own spelling, never under another's that
    // differs in letter case only, whichever comes first in the archive.
    QTest::newRow("exact name") << "user.sql" << int(ExtractStatus::Extracted) << QByteArray("user");
    QTest::newRow("capital before small")
        << "User.sql" << int(ExtractStatus::Extracted) << QByteArray("capital User");
    QTest::newRow("small after capital")
        << "a.sql" << int(ExtractStatus::Extracted) << QByteArray("second a");
    QTest::newRow("capital") << "A.SQL" << int(ExtractStatus::Extracted) << QByteArray("upper A");
    // The archive has User.sql and user.sql, and neither may stand in for this spelling; taking
    // the nearest match would restore another table's data.
    QTest::newRow("no entry of that case") << "USER.sql" << int(ExtractStatus::EntryMissing) << QByteArray();
    QTest::newRow("folder part") << "Data/user.sql" << int(ExtractStatus::Extracted)
                                 << QByteArray("data user");
    // This entry is the one written with the third field of ZipItem set. It still has to be found
    // under its readable name.
    QTest::newRow("GBK name without the flag")
        << "部门.sql" << int(ExtractStatus::Extracted) << QByteArray("gbk");
    QTest::newRow("UTF-8 name with the flag")
        << "用户.sql" << int(ExtractStatus::Extracted) << QByteArray("utf8");
    QTest::newRow("missing entry") << "none.sql" << int(ExtractStatus::EntryMissing) << QByteArray();
}

void TestRecoveryCatalogue::extractEntry()
{
    QFETCH(QString, wanted);
    QFETCH(int, status);
    QFETCH(QByteArray, content);

    const QString archive = m_dir.path() + QStringLiteral("/extract.zip");
    QVERIFY(WriteZip(archive, {{QStringLiteral("User.sql"), "capital User"},
                               {QStringLiteral("user.sql"), "user"},
                               {QStringLiteral("A.SQL"), "upper A"},
                               {QStringLiteral("a.sql"), "second a"},
                               {QStringLiteral("Data/user.sql"), "data user"},
                               {QStringLiteral("部门.sql"), "gbk", true},
                               {QStringLiteral("用户.sql"), "utf8"}}));
    // A new target for each row means a file left by an earlier row cannot pass for this one's. It
    // starts empty, so for "Data/user.sql" the extraction has to make the folder "Data" itself.
    QTemporaryDir target;
    const QString folder = target.path() + QLatin1Char('/');
    QString path;
    QCOMPARE(int(ExtractArchiveEntry(archive, wanted, folder, &path)), status);
    // Without an extracted file the path must stay empty, so a caller cannot mistake it for a file
    // to restore.
    if (status != int(ExtractStatus::Extracted)) {
        QVERIFY(path.isEmpty());
        return;
    }
    QCOMPARE(path, folder + wanted);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestRecoveryCatalogue::extractRefusesUnsafeNames()
{
    QTemporaryDir base;
    // The target lies one level down so that "../evil.sql" would land in base, where the test can
    // look for it and where it would be removed with the temporary folder.
    const QString folder = base.path() + QStringLiteral("/temp/");
    QVERIFY(QDir().mkpath(folder));
    const QString archive = base.path() + QStringLiteral("/slip.zip");
    QVERIFY(WriteZip(archive,
                     {{QStringLiteral("../evil.sql"), "DROP"}, {QStringLiteral("/tmp/abs.sql"), "DROP"}}));
    QStringList names;
    // Reading the names gives them as they stand in the archive, unsafe ones included; the refusal
    // belongs to the extraction, which has to check for itself.
    QVERIFY(ReadArchiveEntryNames(archive, &names));
    QCOMPARE(names, (QStringList{"../evil.sql", "/tmp/abs.sql"}));

    QString path;
    QCOMPARE(ExtractArchiveEntry(archive, QStringLiteral("../evil.sql"), folder, &path),
             ExtractStatus::UnsafeName);
    QCOMPARE(ExtractArchiveEntry(archive, QStringLiteral("/tmp/abs.sql"), folder, &path),
             ExtractStatus::UnsafeName);
    QVERIFY(path.isEmpty());
    QVERIFY(!QFile::exists(base.path() + QStringLiteral("/evil.sql")));
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

void TestRecoveryCatalogue::extractRemovesDamagedEntry()
{
    QTemporaryDir base;
    const QString folder = base.path() + QLatin1Char('/');
    QString path;
    QCOMPARE(ExtractArchiveEntry(base.path() + QStringLiteral("/missing.zip"), QStringLiteral("a.sql"),
                                 folder, &path),
             ExtractStatus::ArchiveUnreadable);

    // Stored data whose CRC no longer matches: the entry is refused and nothing stays.
    const QString archive = base.path() + QStringLiteral("/damaged.zip");
    const QByteArray text(4096, 'x');
    QVERIFY(WriteZip(archive, {{QStringLiteral("a.sql"), text}}));
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The first "a.sql" in the file is the one in the entry's local header, directly ahead of its
    // data; the central directory repeats the name only at the end. Adding 5 skips the name, and
    // 10 more goes into the bytes behind it, so both headers stay readable and the entry is still
    // found.
    const int at = int(bytes.indexOf("a.sql")) + 5 + 10; // inside the compressed data
    // XOR with a value other than zero changes the byte whatever it was, and the file keeps its
    // length.
    bytes[at] = char(bytes[at] ^ 0x55);
    // readAll left the position at the end of the file; without going back, the changed bytes
    // would be appended and the original ones would stay intact in front.
    file.seek(0);
    file.write(bytes);
    file.close();

    // The damage shows only while the data is being read, when part of the output may already be
    // written. The failure therefore has to take the file away again, or a half-written script
    // could be restored later.
    QCOMPARE(ExtractArchiveEntry(archive, QStringLiteral("a.sql"), folder, &path),
             ExtractStatus::WriteFailed);
    QVERIFY(!QFile::exists(folder + QStringLiteral("a.sql")));
}

void TestRecoveryCatalogue::extractStreamsLargeEntry()
{
    // Larger than the copy buffer many times over; the result must be byte-identical.
    QTemporaryDir base;
    // Rows are added until 3 MiB is reached. Each begins with its own number, so a block that is
    // lost, repeated or written out of order shows up in the comparison, which identical rows
    // would hide.
    QByteArray big;
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
        big += QByteArray::number(i) + " INSERT INTO t VALUES ('用户');\n";
    const QString archive = base.path() + QStringLiteral("/big.zip");
    QVERIFY(WriteZip(archive, {{QStringLiteral("big.sql"), big}}));
    QString path;
    QCOMPARE(ExtractArchiveEntry(archive, QStringLiteral("big.sql"), base.path() + QLatin1Char('/'), &path),
             ExtractStatus::Extracted);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), big);
}

// Runs the slots with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecoveryCatalogue)
#include "test_recovery_catalogue.moc"
