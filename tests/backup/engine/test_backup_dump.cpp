/*
 * Follows a table from the search for the dump program through its command line to the finished
 * file, the counts and the reported lines. Some tests just compare argument lists; others run the
 * real dump program against a live server and read the result from a RecordingWindow and a
 * RunTally. The databases and the user come from initTestCase, which also loads the language
 * table, and cleanupTestCase drops them. A test that dumps must first put the result of
 * FindProgram into context.dumpProgram.
 */
#include "DatabaseBackup.h"
#include "DumpCommand.h"
#include "DumpProgram.h"
#include "DumpRunner.h"
#include "EngineTestSupport.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "ProgramKind.h"
#include "RecordingWindow.h"
#include "TestFolders.h"

#include <QtTest>

using namespace qmbackup;

namespace {

const QString kDb = QStringLiteral("h2_dump");
// A blank, both kinds of quote and a backtick in one name, to catch a missing quoting step in
// arguments, SQL or file names. The fixture SQL writes the backtick twice, as MySQL wants it
// inside backticks.
const QString kOddName = QStringLiteral("a b\"c'd`e");

// A program whose help cannot be read is taken to speak utf8mb4.
const QStringList kCharset{"--default-character-set=utf8mb4"};
// The user name starts with a dash and holds a blank. Joined to --user= it remains one argument
// and cannot be taken for an option. The protocol is named because MySQL clients otherwise use a
// Unix socket for localhost.
const QStringList kConnection{"--host=db.example", "--port=3307", "--user=-u r", "--protocol=TCP"};
// These are expected for every engine tested. With --hex-blob, binary values such as the fixture's
// 00FF10 are written as hex digits and pass through a text file unchanged.
const QStringList kTableOptions{"--add-drop-table", "--add-locks",   "--quick",   "--extended-insert",
                                "--disable-keys",   "--quote-names", "--hex-blob"};

// A plain literal: moc misreads the quotes of this text in a raw string and then misses
// the slots that follow it.
const QString kFixtureSql =
    QStringLiteral("DROP DATABASE IF EXISTS h2_dump;\n"
                   "CREATE DATABASE h2_dump CHARACTER SET utf8;\n"
                   "USE h2_dump;\n"
                   "CREATE TABLE `a b\"c'd``e` (id INT PRIMARY KEY, v VARCHAR(20), b BLOB) ENGINE=InnoDB;\n"
                   "INSERT INTO `a b\"c'd``e` VALUES (1, '中文', UNHEX('00FF10')), (2, 'x''y', NULL);\n"
                   "CREATE TABLE plain (id INT) ENGINE=MyISAM;\n"
                   "INSERT INTO plain VALUES (1), (2), (3);\n"
                   "DROP USER IF EXISTS 'h2_noaccess'@'%';\n"
                   "CREATE USER 'h2_noaccess'@'%' IDENTIFIED BY 'pw';\n");

} // namespace

// Qt Test calls the slots in the order they are declared, initTestCase first and cleanupTestCase
// last. A slot whose name ends in _data supplies the rows for the slot it is named after, which
// then runs once for each row.
class TestBackupDump : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
        bool ok = false;
        // The script creates h2_dump and switches to it, so no default database is passed. It
        // drops the database and the user first, which lets a run start cleanly after one that was
        // cut short.
        const QString out = m_server.RunSql(kFixtureSql, QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    void buildDumpCommand_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QStringList>("engineOptions");
        // A single transaction gives a consistent snapshot of InnoDB tables without locking them.
        // MyISAM and MEMORY have no transactions, so a consistent dump of them depends on
        // --lock-tables.
        const QStringList innodb{"--single-transaction", "--triggers", "--routines"};
        const QStringList locking{"--lock-tables"};
        QTest::newRow("InnoDB") << int(kEngineInnoDb) << innodb;
        QTest::newRow("MyISAM") << int(kEngineMyIsam) << locking;
        QTest::newRow("MEMORY") << int(kEngineMemory) << locking;
    }
    void buildDumpCommand()
    {
        QFETCH(int, engine);
        QFETCH(QStringList, engineOptions);
        // The commands are built and compared but not started, so the host, the program path and
        // the target folder need not exist.
        CQMSetup setup = m_server.Setup();
        setup.m_strHost = QStringLiteral("db.example");
        setup.m_nPort = 3307;
        setup.m_strUser = QStringLiteral("-u r");
        setup.m_strPassword = QStringLiteral("se cret\"'");
        // The database name looks like an option. The expected list therefore puts a bare --
        // before the names, after which mysqldump reads nothing as an option.
        const DumpCommand command = BuildDumpCommand(
            QStringLiteral("/opt/my sql/mysqldump"), setup, QStringLiteral("--db"),
            MYSQL_TABLE{kOddName, engine}, QStringLiteral("/bak/x y/") + kOddName + QStringLiteral(".sql"));
        QCOMPARE(command.program, QStringLiteral("/opt/my sql/mysqldump"));
        QCOMPARE(command.password, setup.m_strPassword);
        // The comparison is by position, so a change of order fails too. For InnoDB the list has 1
        // + 7 + 3 options that shape the text, 3 for output and errors, 4 for the connection and 3
        // closing entries, 21 in all.
        const QStringList expected =
            kCharset + kTableOptions + engineOptions +
            QStringList{"--verbose", "--force",
                        QStringLiteral("--result-file=/bak/x y/") + kOddName + ".sql"} +
            kConnection + QStringList{"--", "--db", kOddName};
        QCOMPARE(command.arguments, expected);
        // What the manifest records: what shaped the text, each one the restore accepts.
        QCOMPARE(command.outputOptions, kCharset + kTableOptions + engineOptions);
        // Several tables to one run: the output is the stream, and the first error ends it.
        const DumpCommand batch =
            BuildBatchCommand(QStringLiteral("/opt/my sql/mysqldump"), setup, QStringLiteral("--db"), engine,
                              {kOddName, QStringLiteral("b")});
        QCOMPARE(batch.program, command.program);
        QCOMPARE(batch.password, setup.m_strPassword);
        // The three options for messages, errors and the result file are gone and one more table
        // name is added, which makes 19 entries for InnoDB.
        const QStringList batchExpected =
            kCharset + kTableOptions + engineOptions + kConnection + QStringList{"--", "--db", kOddName, "b"};
        QCOMPARE(batch.arguments, batchExpected);
        QCOMPARE(batch.outputOptions, command.outputOptions);
        // Other users of the machine can see a process's arguments, so the password must travel in
        // its own field. Searching for its first part also finds it if the quotes at its end were
        // escaped.
        for (const QString& argument : command.arguments + batch.arguments)
            QVERIFY(!argument.contains(QLatin1String("se cret")));
    }

    void recordedOptionsAccepted_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("sequenceDefault");
        QTest::addColumn<int>("versioning");
        QTest::addColumn<QString>("added"); // an option the table adds to the recorded ones
        QTest::newRow("InnoDB") << int(kEngineInnoDb) << false << int(Versioning::None) << QString();
        QTest::newRow("MyISAM") << int(kEngineMyIsam) << false << int(Versioning::None) << QString();
        // This row and the next each change one property of the plain InnoDB row, which ties the
        // added option to that property.
        QTest::newRow("sequence default")
            << int(kEngineInnoDb) << true << int(Versioning::None) << QStringLiteral("--skip-add-locks");
        QTest::newRow("system-versioned")
            << int(kEngineInnoDb) << false << int(Versioning::Timestamp) << QStringLiteral("--dump-history");
    }
    void recordedOptionsAccepted()
    {
        // The backup records what shaped each text; the restore's proof takes those options
        // back only from the shared allow-list, so each one the backup records must be on it.
        QFETCH(int, engine);
        QFETCH(bool, sequenceDefault);
        QFETCH(int, versioning);
        QFETCH(QString, added);
        const QString program = QStandardPaths::findExecutable(QStringLiteral("mysqldump"));
        QVERIFY(!program.isEmpty());
        // The system-versioned row expects --dump-history, which needs a dump program that knows
        // the option. Checking here makes an unsuitable program fail with a plain cause.
        QVERIFY(TraitsOfDumpProgram(program).bDumpHistory);
        MYSQL_TABLE table{QStringLiteral("t"), engine};
        table.sequenceDefault = sequenceDefault;
        // The test columns carry the enum values as int, a type Qt's meta-type system already
        // knows, and the cast turns the number back.
        table.versioning = Versioning(versioning);
        const CQMSetup setup = m_server.Setup();
        const DumpCommand alone = BuildDumpCommand(program, setup, kDb, table, QStringLiteral("/bak/t.sql"));
        // The batch builder gets the table's name and engine but not its sequence or versioning
        // properties. That is why the added option is looked for in the command for the single
        // table alone.
        const DumpCommand batch = BuildBatchCommand(program, setup, kDb, engine, {table.name});
        if (!added.isEmpty())
            QVERIFY2(alone.outputOptions.contains(added),
                     qPrintable(alone.outputOptions.join(QLatin1Char(' '))));
        for (const DumpCommand& command : {alone, batch}) {
            // An empty list would pass the checks below without testing anything.
            QVERIFY(!command.outputOptions.isEmpty());
            // Each command gets its own ClientArguments, so the options taken back for the first
            // cannot affect the verdict on the second.
            ClientArguments proof(program, ClientConnection::Of(setup));
            QString refused;
            QVERIFY2(proof.Recorded(command.outputOptions, &refused), qPrintable(refused));
            // Each recorded option is one the dump was given.
            for (const QString& option : command.outputOptions)
                QVERIFY2(command.arguments.contains(option), qPrintable(option));
        }
    }

    // Dumps one table for real and checks the counts, the lines in the window and the file, which
    // must load into another database with the same checksum.
    void dumpOddTableName()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        RecordingWindow window;
        const CQMSetup setup = m_server.Setup();
        JobQueue jobs(kBackupRunJobs);
        BackupContext context = WindowContext(setup, m_language, &window, jobs);
        QString failure;
        context.dumpProgram = DumpRunner::FindProgram(context, &failure);
        QVERIFY2(!context.dumpProgram.isEmpty(), qPrintable(failure));

        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        RunTally tally;
        // The argument is the number of tables to expect, one here. The returned number selects
        // this database's own counts, while Run() gives those of the whole run.
        const int database = tally.AddDatabase(1);
        const QString folder = install.Root();
        QVERIFY(
            DumpTableAlone(context, &tally, database, rule, MYSQL_TABLE{kOddName, kEngineInnoDb}, folder));
        QCOMPARE(tally.Database(database).saved, 1);
        QCOMPARE(tally.Run().saved, 1);
        // The file takes the table's name as it stands, with blank, quotes and backtick.
        const QString file = folder + kOddName + QStringLiteral(".sql");
        QVERIFY(QFileInfo(file).isFile());

        const auto lines = window.Lines();
        // A successful table gives two lines that form one row: the start, which leaves the row
        // open with bNoBreak, and the result.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].report.strText.startsWith(QStringLiteral("开始导出")),
                 qPrintable(lines[0].report.strText));
        QVERIFY(lines[0].report.strText.contains(kOddName));
        QCOMPARE(lines[0].report.crColor, ReportColor::Black);
        QCOMPARE(lines[0].report.bNoBreak, 1);
        QCOMPARE(lines[1].report.strText, QStringLiteral("成功"));
        QCOMPARE(lines[1].report.crColor, ReportColor::DarkGreen);

        // The file restores the same table.
        bool ok = false;
        // The dump goes into a second database, so the source stays as it was and can be compared
        // with it.
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS h2_dump_back; CREATE DATABASE h2_dump_back;"),
                        QString(), &ok);
        QVERIFY(ok);
        const QString out = m_server.RunSqlFile(file, QStringLiteral("h2_dump_back"), &ok);
        QVERIFY2(ok, qPrintable(out));
        // Chinese text, a doubled quote, binary bytes and a NULL are in the rows compared, so
        // damage to one of them shows in the checksum.
        QCOMPARE(m_server.Checksums(QStringLiteral("h2_dump_back"), {kOddName}),
                 m_server.Checksums(kDb, {kOddName}));
    }

    void accessDenied_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::newRow("folder mode") << false;
        QTest::newRow("archive mode") << true;
    }

    // Folder mode and archive mode count and report a failed table the same way.
    void accessDenied()
    {
        QFETCH(bool, archive);
        FakeInstallation install(QStringLiteral("QMBackup"));
        RecordingWindow window;
        CQMSetup setup = m_server.Setup();
        // The fixture creates this user with a password but grants it nothing. The login succeeds
        // and the server then refuses the database, which is error 1044 in the message checked
        // below.
        setup.m_strUser = QStringLiteral("h2_noaccess");
        setup.m_strPassword = QStringLiteral("pw");
        JobQueue jobs(kBackupRunJobs);
        BackupContext context = WindowContext(setup, m_language, &window, jobs);
        QString failure;
        context.dumpProgram = DumpRunner::FindProgram(context, &failure);
        QVERIFY2(!context.dumpProgram.isEmpty(), qPrintable(failure));
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        DatabaseSurvey survey;
        const MYSQL_TABLE table{QStringLiteral("plain"), kEngineMyIsam};
        // The survey is filled by hand, as this user has no rights on h2_dump with which to list
        // its tables.
        survey.tables = {table};
        RunTally tally;
        const int database = tally.AddDatabase(survey.TableCount());
        if (archive) {
            rule.m_nArchive = 1;
            DatabaseBackup(context, &tally, database)
                .Run(rule, survey, BackupTarget{install.Root(), QStringLiteral("20240102090507")});
        } else {
            QVERIFY(!DumpTableAlone(context, &tally, database, rule, table, install.Root()));
        }

        // In archive mode the dump of views and routines fails as well, yet the count stays at 1
        // because it counts tables.
        QCOMPARE(tally.Database(database).failed, 1);
        QCOMPARE(tally.Database(database).saved, 0);
        QCOMPARE(tally.Run().failed, 1);
        QCOMPARE(tally.Run().saved, 0);
        const auto lines = window.Lines();
        // Checked before lines[0] and lines[1] are read, since indexing past the end of the list
        // would end the test program.
        QVERIFY(lines.size() >= 2);
        // Folder mode reports just the table's two lines. Archive mode must report more, as its
        // later dump of views and routines fails too.
        QCOMPARE(lines.size() == 2, !archive);
        QVERIFY2(lines[0].report.strText.contains(QLatin1String("Access denied")),
                 qPrintable(lines[0].report.strText));
        QCOMPARE(lines[0].report.crColor, ReportColor::Red);
        QCOMPARE(lines[0].report.bNoBreak, 1);
        QCOMPARE(lines[1].report.strText, QStringLiteral("plain导出失败"));
        QCOMPARE(lines[1].report.crColor, ReportColor::Red);
        // The failure ends the table's row; the next table starts its own.
        QCOMPARE(lines[1].report.bNoBreak, 0);
        // Per-table archives also dump the views and routines afterwards, which fails the same way.
        // The table's failure carries the program's own reason.
        if (archive)
            QCOMPARE(tally.LastFailure(),
                     QStringLiteral("_schema_objects_.sql导出失败：导出程序以退出码2结束"));
        else
            QVERIFY2(tally.LastFailure().startsWith(
                         QStringLiteral("plain导出失败：mysqldump: Got error: 1044: ")) &&
                         tally.LastFailure().contains(QLatin1String("Access denied for user 'h2_noaccess'")),
                     qPrintable(tally.LastFailure()));
    }

    void findDumpProgram_data()
    {
        QTest::addColumn<bool>("inMysql5");
        QTest::addColumn<bool>("besideProgram");
        QTest::addColumn<bool>("onPath");
        QTest::addColumn<QString>("expected"); // relative to the installation root, or "PATH"
        // Each row takes away the place that won in the row before, so together they prove the
        // order: mysql5/bin, then bin, then PATH.
        QTest::newRow("installation mysql5 first") << true << true << true << "mysql5/bin/mysqldump";
        QTest::newRow("program folder") << false << true << true << "bin/mysqldump";
        QTest::newRow("PATH") << false << false << true << "PATH";
        QTest::newRow("nowhere") << false << false << false << "";
    }
    void findDumpProgram()
    {
        QFETCH(bool, inMysql5);
        QFETCH(bool, besideProgram);
        QFETCH(bool, onPath);
        QFETCH(QString, expected);
        FakeInstallation install(QStringLiteral("QMBackup"));
        const QString root = install.Root();
        if (inMysql5) {
            QDir().mkpath(root + QStringLiteral("mysql5/bin"));
            WriteWholeFile(root + QStringLiteral("mysql5/bin/mysqldump"), "#!/bin/sh\n");
        }
        if (besideProgram)
            WriteWholeFile(root + QStringLiteral("bin/mysqldump"), "#!/bin/sh\n");
        // PATH belongs to the whole test process, so its old value is kept. The folder that
        // replaces it is not created here, which leaves nothing on PATH to find.
        const QByteArray oldPath = qgetenv("PATH");
        if (!onPath)
            qputenv("PATH", QFile::encodeName(root + QStringLiteral("empty")));

        RecordingWindow window;
        const CQMSetup setup = m_server.Setup();
        JobQueue jobs(kBackupRunJobs);
        const BackupContext context = WindowContext(setup, m_language, &window, jobs);
        QString failure;
        const QString program = DumpRunner::FindProgram(context, &failure);
        const bool found = !program.isEmpty();
        // This has to come before the checks: a failed QCOMPARE leaves the slot at once, and later
        // rows would run with the changed PATH.
        qputenv("PATH", oldPath);

        QCOMPARE(found, !expected.isEmpty());
        if (expected == QLatin1String("PATH")) {
            QCOMPARE(program, QStandardPaths::findExecutable(QStringLiteral("mysqldump")));
            QVERIFY(window.Lines().isEmpty());
        } else if (found) {
            QCOMPARE(program, root + expected);
            QVERIFY(window.Lines().isEmpty());
        } else {
            // The message names the first place searched, not all of them. The root ends with a
            // slash, which is cut because the pattern brings its own: /tmp/a/ gives
            // /tmp/a/mysql5/bin/mysqldump.
            const QString text =
                QStringLiteral("找不到程序文件%1/mysql5/bin/mysqldump").arg(root.left(root.size() - 1));
            const auto lines = window.Lines();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines[0].report.strText, text);
            QCOMPARE(lines[0].report.crColor, ReportColor::Red);
            QCOMPARE(lines[0].report.bTime, 1);
            QCOMPARE(failure, text);
        }
    }

    void cleanupTestCase()
    {
        // Qt Test comes here even when initTestCase failed, so each object may be absent and IF
        // EXISTS is needed.
        m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS h2_dump; DROP DATABASE IF EXISTS h2_dump_back; "
                           "DROP USER IF EXISTS 'h2_noaccess'@'%';"));
    }

private:
    TestServer m_server;
    LanguageTable m_language;
};

// This main creates a QCoreApplication, so the test needs no display. The .moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBackupDump)

#include "test_backup_dump.moc"
