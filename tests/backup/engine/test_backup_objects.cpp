// Objects beyond plain tables: sequences, system-versioned tables and names outside
// GBK, through the survey and the real dump program.
#include "DecisionRule.h"
#include "DotPadding.h"
#include "DumpProgram.h"
#include "DumpRunner.h"
#include "EngineTestSupport.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "RecordingWindow.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QStandardPaths>
#include <QtTest>

using namespace qmbackup;

namespace {

// Checks how the backup engine handles a sequence, two kinds of system-versioned table and a table
// with a non-GBK name. The two parsing tests work on fixed text, one reading object names from
// dump progress output and the other reading a dump program's abilities from its help. The other
// tests use the installed mysqldump, the server or both: the fixture created in h16_objects is
// surveyed, dumped object by object, restored into h16_objects_back and compared with its source.
// The fixture is created once and shared, so tests must leave h16_objects unchanged; the restore
// database is rebuilt for each data row.
const QString kDb = QStringLiteral("h16_objects");
const QString kBack = QStringLiteral("h16_objects_back");
// The fixture SQL spells this name out again as a literal, so the two must be changed together.
// Accents, a blank and a CJK character have to survive as a table name, in a report line and as a
// file name.
const QString kUnicode = QStringLiteral("ünïcødé 表");

// The rows of a versioned table including its history, as text.
QString HistoryRows(const TestServer& server, const QString& database, const QString& table)
{
    // FOR SYSTEM_TIME ALL returns superseded row versions along with the current ones. Sorting by
    // the first column and then by ROW_START puts the versions of one id in a fixed order, so two
    // results can be compared as plain text.
    return server.RunSql(
        QStringLiteral("SELECT *, ROW_START, ROW_END FROM %1 FOR SYSTEM_TIME ALL ORDER BY 1, "
                       "ROW_START;")
            .arg(table),
        database);
}

} // namespace

// Qt Test runs initTestCase before the tests and cleanupTestCase after them, and calls a test once
// for each row that its _data slot adds.
class TestBackupObjects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
        bool ok = false;
        // Each object stands for one case. The two NEXTVAL calls use up 5 and 6, so a correctly
        // restored sequence must go beyond 6. The update of v leaves three row versions: 'first'
        // and 'second' for id 1, and 'kept' for id 2. The BIGINT UNSIGNED period columns of vt
        // make its versioning count by transaction id, where v uses timestamps.
        const QString out = m_server.RunSql(QStringLiteral(R"SQL(
DROP DATABASE IF EXISTS h16_objects;
CREATE DATABASE h16_objects CHARACTER SET utf8mb4;
USE h16_objects;
CREATE SEQUENCE seq1 START WITH 5 CACHE 10;
SELECT NEXTVAL(seq1), NEXTVAL(seq1);
CREATE TABLE v (id INT PRIMARY KEY, a VARCHAR(10)) ENGINE=InnoDB WITH SYSTEM VERSIONING;
INSERT INTO v VALUES (1, 'first'), (2, 'kept');
UPDATE v SET a = 'second' WHERE id = 1;
CREATE TABLE vt (id INT PRIMARY KEY, a INT,
  s BIGINT UNSIGNED GENERATED ALWAYS AS ROW START, e BIGINT UNSIGNED GENERATED ALWAYS AS ROW END,
  PERIOD FOR SYSTEM_TIME(s, e)) ENGINE=InnoDB WITH SYSTEM VERSIONING;
INSERT INTO vt (id, a) VALUES (1, 1);
UPDATE vt SET a = 2;
CREATE TABLE `ünïcødé 表` (id INT, t VARCHAR(20)) ENGINE=MyISAM;
INSERT INTO `ünïcødé 表` VALUES (1, 'ß 😀');
)SQL"),
                                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    void dumpedObjectName_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("name");
        const QString connect = QStringLiteral("-- Connecting to localhost...\n");
        QTest::newRow("table") << connect +
                                      "-- Retrieving table structure for table user...\n-- Sending SELECT "
                                      "query...\n"
                               << "user";
        // With no word before the name, two blanks follow "for", so a parser that expects "for
        // table " would miss sequences.
        QTest::newRow("sequence (no word table, two blanks)")
            << connect + "-- Retrieving sequence structure for  seq1...\n-- Disconnecting from localhost...\n"
            << "seq1";
        QTest::newRow("view") << connect + "-- Retrieving view structure for table v1...\n"
                              << "v1";
        // The two blanks show that the word is absent, which makes "table" part of the name here:
        // the result is "table x", not "x".
        QTest::newRow("sequence named like the word") << "-- Retrieving sequence structure for  table x...\n"
                                                      << "table x";
        // The name holds three dots itself, so the first "..." does not end it; the "..." at the
        // end of the line does. The later progress line must not be drawn into the name either.
        QTest::newRow("blanks, quotes, dots")
            << "-- Retrieving table structure for table a b\"c'd`e...f...\n-- Retrieving rows...\n"
            << "a b\"c'd`e...f";
        // A name can span lines, so a line break alone does not end it; the closing "..." is still
        // needed.
        QTest::newRow("line break in a name") << "-- Retrieving table structure for table a\nb...\n"
                                              << "a\nb";
        QTest::newRow("outside GBK") << "-- Retrieving table structure for table ünïcødé 表...\n" << kUnicode;
        // From here on, apart from the layouts being near misses, the expected name is empty: text
        // that names no object must not yield a guess.
        QTest::newRow("error only") << "mysqldump: Couldn't find table: \"x\"\n" << QString();
        QTest::newRow("progress without a name") << connect + "-- Retrieving rows...\n" << QString();
        QTest::newRow("not at a line start") << "x -- Retrieving table structure for table t...\n"
                                             << QString();
        // One blank and no word "table" fits neither the table layout nor the sequence layout.
        QTest::newRow("unknown layout") << "-- Retrieving table structure for t...\n" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void dumpedObjectName()
    {
        QFETCH(QString, output);
        QTEST(DumpedObjectName(output), "name");
    }

    void parseHelp_data()
    {
        QTest::addColumn<QString>("help");
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("version"); // the line a manifest records
        // The option line with its leading dashes is what counts as support for history. The
        // expected version is the first line without its line break.
        QTest::newRow("MariaDB 10.11")
            << "mysqldump  Ver 10.19 Distrib 10.11.19-MariaDB, for debian-linux-gnu (x86_64)\n"
               "  -H, --dump-history  Dump system-versioned tables with history (only for\n"
               "dump-history                      FALSE\n"
            << true << "utf8mb4"
            << "mysqldump  Ver 10.19 Distrib 10.11.19-MariaDB, for debian-linux-gnu (x86_64)";
        // Here "--dump-date" shares a prefix with the wanted option and must not match. The
        // character set has to follow the Distrib number: this row and the next both say Ver
        // 10.13, yet 5.1.73 expects utf8 and 5.5.3 expects utf8mb4, which MySQL introduced in that
        // release.
        QTest::newRow("MySQL 5.1") << "mysqldump  Ver 10.13 Distrib 5.1.73, for Win32 (ia32)\n"
                                      "  --dump-date         Put a dump date at the end of the output.\n"
                                   << false << "utf8"
                                   << "mysqldump  Ver 10.13 Distrib 5.1.73, for Win32 (ia32)";
        QTest::newRow("MySQL 5.5.3") << "mysqldump  Ver 10.13 Distrib 5.5.3-m3, for Win32\n"
                                     << false << "utf8mb4"
                                     << "mysqldump  Ver 10.13 Distrib 5.5.3-m3, for Win32";
        QTest::newRow("MySQL 8 (no Distrib)") << "mysqldump  Ver 8.0.36 for Linux on x86_64\n"
                                              << false << "utf8mb4"
                                              << "mysqldump  Ver 8.0.36 for Linux on x86_64";
        // A variable named dump-history without the option line does not count as support. With no
        // version line the recorded version is empty and the character set falls back to utf8mb4,
        // as for empty help.
        QTest::newRow("variable listing only") << "dump-history                      FALSE\n"
                                               << false << "utf8mb4" << QString();
        QTest::newRow("unreadable program") << QString() << false << "utf8mb4" << QString();
    }
    void parseHelp()
    {
        QFETCH(QString, help);
        const DumpProgramTraits traits = ParseDumpProgramHelp(help);
        QTEST(traits.bDumpHistory, "history");
        QTEST(traits.strCharset, "charset");
        QTEST(traits.strVersion, "version");
    }

    void installedProgram()
    {
        // The installed MariaDB 10.11 dump program writes history.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("mysqldump"));
        QVERIFY(!program.isEmpty());
        const DumpProgramTraits traits = TraitsOfDumpProgram(program);
        QVERIFY(traits.bDumpHistory);
        QCOMPARE(traits.strCharset, QStringLiteral("utf8mb4"));
        // A program that cannot be started reports no history support, in line with the empty help
        // text in parseHelp.
        QVERIFY(!TraitsOfDumpProgram(QStringLiteral("/nonexistent/mysqldump")).bDumpHistory);
    }

    void survey()
    {
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, m_server.Setup(), m_language);
        // The sequence counts as a table. Checking the count first also matters because the map
        // below would merge duplicate names.
        QCOMPARE(survey.TableCount(), 4);
        QMap<QString, Versioning> found;
        for (const MYSQL_TABLE& table : survey.tables)
            found.insert(table.name, table.versioning);
        const QMap<QString, Versioning> expected{{QStringLiteral("seq1"), Versioning::None},
                                                 {QStringLiteral("v"), Versioning::Timestamp},
                                                 {QStringLiteral("vt"), Versioning::TransactionPrecise},
                                                 {kUnicode, Versioning::None}};
        QCOMPARE(found, expected);

        // A listed survey finds the same.
        CDecisionRule listed;
        listed.m_strDatabase = kDb;
        // The list is comma-separated with a comma after the last name too. The expected order is
        // v, then the Unicode name.
        listed.m_strTableList = QStringLiteral("v,") + kUnicode + QStringLiteral(",");
        const DatabaseSurvey listedSurvey = DatabaseSurvey::Of(listed, m_server.Setup(), m_language);
        // QCOMPARE leaves the test on a mismatch, so the two index accesses below are reached only
        // with two entries.
        QCOMPARE(listedSurvey.TableCount(), 2);
        QCOMPARE(listedSurvey.tables[0].versioning, Versioning::Timestamp);
        QCOMPARE(listedSurvey.tables[1].name, kUnicode);
    }

    // Each object dumped by the real program into an exactly named file, reported as
    // saved, and restored identically (history and sequence state included).
    void dumpAndRestore_data()
    {
        QTest::addColumn<QString>("program"); // empty: the installed mysqldump
        QTest::addColumn<bool>("historyKept");
        QTest::newRow("installed mysqldump") << QString() << true;
        // The same program behind a help text without --dump-history.
        QTest::newRow("program without --dump-history")
            << QStringLiteral("#!/bin/sh\n"
                              "if [ \"$2\" = --help ]; then\n"
                              "  echo 'mysqldump  Ver 10.19 Distrib 10.2.44-MariaDB, for Linux'; exit 0\n"
                              "fi\n"
                              "exec mysqldump \"$@\"\n")
            << false;
    }
    // Finds the dump program, surveys the database, dumps each object to its own file, then checks
    // the tally, the report lines and the restored data. Both data rows follow the same path;
    // historyKept selects what is expected of v.
    void dumpAndRestore()
    {
        QFETCH(QString, program);
        QFETCH(bool, historyKept);
        FakeInstallation install(QStringLiteral("QMBackup"));
        const CQMSetup setup = m_server.Setup(); // the worker keeps a reference
        RecordingWindow window;
        JobQueue jobs(kBackupRunJobs);
        BackupContext context = WindowContext(setup, m_language, &window, jobs);
        if (!program.isEmpty()) {
            // An old dump program in the installation's client folder, found before PATH.
            const QString script = install.Root() + QStringLiteral("mysql5/bin/mysqldump");
            QVERIFY(QDir().mkpath(QFileInfo(script).path()));
            WriteWholeFile(script, program.toUtf8());
            // The file has to be executable by its owner, or it could not be run as a dump
            // program.
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QString failure;
        context.dumpProgram = DumpRunner::FindProgram(context, &failure);
        QVERIFY2(!context.dumpProgram.isEmpty(), qPrintable(failure));
        // Proves that the script was chosen over the mysqldump on PATH; otherwise this row would
        // silently repeat the first one.
        if (!program.isEmpty())
            QCOMPARE(context.dumpProgram, install.Root() + QStringLiteral("mysql5/bin/mysqldump"));
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, m_server.Setup(), m_language);
        RunTally tally;
        // The returned index identifies this database in the tally, both for the dumps and for the
        // counts checked afterwards.
        const int database = tally.AddDatabase(survey.TableCount());
        const QString folder = install.Root() + QStringLiteral("dump/");
        QVERIFY(QDir().mkpath(folder));
        for (const MYSQL_TABLE& table : survey.tables)
            QVERIFY2(DumpTableAlone(context, &tally, database, rule, table, folder),
                     qPrintable(window.Rows().join(QLatin1Char('\n'))));
        // Leaving out history is reported but is not a failure: all four objects count as saved
        // even when v and vt lose theirs.
        QCOMPARE(tally.Database(database).saved, 4);
        QCOMPARE(tally.Database(database).failed, 0);

        const QStringList rows = window.Rows();
        for (const MYSQL_TABLE& table : survey.tables)
            QVERIFY2(
                rows.contains(PadWithDots(QStringLiteral("开始导出 ") + table.name, ProgramKind::Backup) +
                              QStringLiteral(" 成功")),
                qPrintable(rows.join(QLatin1Char('\n'))));
        const QString lostV = QStringLiteral("表v的历史版本不能随表备份，只备份当前数据");
        const QString lostVt = QStringLiteral("表vt的历史版本不能随表备份，只备份当前数据");
        // The history of vt is left out with either program, so its notice is expected once in
        // both rows. The notice for v depends on the help text. The filters cannot mix the two up,
        // because "表v的" does not occur in "表vt的".
        QCOMPARE(rows.filter(lostVt).size(), 1);
        QCOMPARE(rows.filter(lostV).size(), historyKept ? 0 : 1);
        QVERIFY(QFileInfo(folder + kUnicode + QStringLiteral(".sql")).isFile());

        bool ok = false;
        // Both data rows restore into the same database, so it is dropped first to keep objects of
        // the earlier row from affecting the result.
        m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8mb4;")
                .arg(kBack),
            QString(), &ok);
        QVERIFY(ok);
        for (const MYSQL_TABLE& table : survey.tables) {
            const QString out = m_server.RunSqlFile(folder + table.name + QStringLiteral(".sql"), kBack, &ok);
            QVERIFY2(ok, qPrintable(table.name + QStringLiteral(": ") + out));
        }
        // A table whose history is left out gets new row-start times: its current rows
        // compare equal, its checksum (which covers them) does not.
        const QStringList same =
            historyKept ? QStringList{QStringLiteral("v"), kUnicode} : QStringList{kUnicode};
        // Table vt is in neither list because its history is never dumped; its current rows are
        // compared below instead.
        QCOMPARE(m_server.Checksums(kBack, same), m_server.Checksums(kDb, same));
        for (const QString& table : {QStringLiteral("v"), QStringLiteral("vt")}) {
            const QString current = QStringLiteral("SELECT id, a FROM %1 ORDER BY id;").arg(table);
            QCOMPARE(m_server.RunSql(current, kBack), m_server.RunSql(current, kDb));
        }
        const QString history = HistoryRows(m_server, kDb, QStringLiteral("v"));
        // One line break per row version: two for id 1 and one for id 2. Without history, the
        // restored table has just the two current rows.
        QCOMPARE(history.count(QLatin1Char('\n')), 3);
        if (historyKept)
            QCOMPARE(HistoryRows(m_server, kBack, QStringLiteral("v")), history);
        else
            QCOMPARE(HistoryRows(m_server, kBack, QStringLiteral("v")).count(QLatin1Char('\n')), 2);
        // The sequence goes on from its saved state.
        QCOMPARE(m_server.RunSql(QStringLiteral("SELECT * FROM seq1;"), kBack),
                 m_server.RunSql(QStringLiteral("SELECT * FROM seq1;"), kDb));
        // The check is for more than 6 rather than exactly 7: with CACHE 10 the stored state
        // already lies past the reserved block, so a restored sequence may skip values but must
        // not repeat 5 or 6.
        const int next = m_server.RunSql(QStringLiteral("SELECT NEXTVAL(seq1);"), kBack).trimmed().toInt();
        QVERIFY2(next > 6, qPrintable(QString::number(next)));
    }

    void cleanupTestCase()
    {
        // The names are literals here and must stay equal to kDb and kBack.
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS h16_objects; DROP DATABASE IF EXISTS "
                                       "h16_objects_back;"));
    }

private:
    TestServer m_server;
    LanguageTable m_language;
};

QTEST_GUILESS_MAIN(TestBackupObjects)

#include "test_backup_objects.moc"
