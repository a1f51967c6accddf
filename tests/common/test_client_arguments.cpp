// The one builder of the MariaDB programs' command lines: its shape, the gate on options
// read back from a manifest, and the installed programs taking names after "--".
#include "ChildProcessRunner.h"
#include "ClientArguments.h"
#include "TestServer.h"

#include <QStandardPaths>
#include <QtTest>

namespace {

// An empty host, a user that looks like an option and contains a space, and a password with a
// space and both kinds of quotes: values that would come apart if the command line were one string
// to be split.
const ClientConnection kConnection{QString(), 3307, QStringLiteral("-u r"), QStringLiteral("se cret\"'")};
// Built from kConnection by hand: the empty host still yields "--host=", and the user stays one
// argument. The password is missing on purpose.
const QStringList kConnectionArguments{"--host=", "--port=3307", "--user=-u r", "--protocol=TCP"};
const QString kDatabase = QStringLiteral("-qm args");
const QString kTable = QStringLiteral("--t");

// Drops the lines as they arrive, but the result still carries the collected output. The password
// goes to the runner beside the arguments, not among them.
ChildRunResult RunQuietly(const ClientCommand& command)
{
    const ChildProcessRunner runner([](const RunnerLine&) {}, RunnerTexts());
    return runner.Run(command.program, command.arguments, command.password);
}

} // namespace

class TestClientArguments : public QObject
{
    Q_OBJECT

private slots:
    void commandLine()
    {
        ClientArguments arguments(QStringLiteral("/opt/my sql/mysqldump"), kConnection);
        // Options given to Output and to Run share the command line in the order they were added.
        // Only those from Output also appear in `outputOptions`, so the path of the result file,
        // which belongs to one run, stays out of them.
        arguments.Output({QStringLiteral("--quick")}).Run({QStringLiteral("--result-file=/bak/a b.sql")});
        arguments.Output({QStringLiteral("--hex-blob")});
        const ClientCommand command = arguments.Build({QStringLiteral("-db"), QStringLiteral("--t")});
        QCOMPARE(command.program, QStringLiteral("/opt/my sql/mysqldump"));
        QCOMPARE(command.password, kConnection.password);
        // The connection after the options, so that none of them can redirect it; the
        // names after "--", so that none is taken for an option.
        const QStringList options{"--quick", "--result-file=/bak/a b.sql", "--hex-blob"};
        QCOMPARE(command.arguments, options + kConnectionArguments + (QStringList{"--", "-db", "--t"}));
        QCOMPARE(command.outputOptions, (QStringList{"--quick", "--hex-blob"}));
        // Looks for the first part of the password as well, so one split or quoted on its way into
        // the arguments would still be found.
        for (const QString& argument : command.arguments)
            QVERIFY2(!argument.contains(QLatin1String("se cret")), qPrintable(argument));
        // No names, no "--".
        QCOMPARE(arguments.Build().arguments, options + kConnectionArguments);
    }

    void recordedOptions_data()
    {
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("refused");
        // All of these are accepted together, including "--skip-add-locks" beside the
        // "--add-locks" it contradicts: the gate judges each option by itself, not how they fit
        // together.
        const QStringList innoDb{"--default-character-set=utf8mb4",
                                 "--add-drop-table",
                                 "--add-locks",
                                 "--quick",
                                 "--extended-insert",
                                 "--disable-keys",
                                 "--quote-names",
                                 "--hex-blob",
                                 "--single-transaction",
                                 "--triggers",
                                 "--routines",
                                 "--skip-add-locks",
                                 "--dump-history"};
        QTest::newRow("InnoDB table") << innoDb << true << QString();
        QTest::newRow("MyISAM table, utf8")
            << QStringList{"--default-character-set=utf8", "--add-drop-table", "--lock-tables"} << true
            << QString();
        // Each hostile entry among allowed ones: the whole list is refused, naming it.
        const QStringList hostile{"--result-file=/etc/cron.d/x",
                                  "--tab=/tmp",
                                  "--plugin-dir=/tmp/plugins",
                                  "--default-auth=evil",
                                  "--socket=/tmp/other.sock",
                                  "--host=attacker.example",
                                  "--port=1",
                                  "--protocol=SOCKET",
                                  "--user=root",
                                  "--defaults-extra-file=/tmp/x.cnf",
                                  "--defaults-file=/tmp/x.cnf",
                                  "-r/etc/cron.d/x",
                                  "-T/tmp",
                                  "--quick --result-file=/etc/cron.d/x",
                                  "--quick\n--tab=/tmp",
                                  "--quick=1",
                                  "--result_file=/etc/cron.d/x",
                                  "--result=/etc/cron.d/x",
                                  "--loose-result-file=/etc/cron.d/x",
                                  "--QUICK",
                                  " --quick",
                                  "--default-character-set=latin1",
                                  "--default-character-set=utf8mb4 ",
                                  "--",
                                  ""};
        // Puts the refused entry third of four, with allowed ones on both sides. A check that
        // stopped at the first good entry, or dropped only the bad one, would fail. Matching is
        // exact: "--QUICK", "--quick=1" and " --quick" are refused, though "--quick" is allowed.
        for (const QString& entry : hostile)
            QTest::newRow(qPrintable(QStringLiteral("refused ") + entry))
                << QStringList{"--default-character-set=utf8mb4", "--quick", entry, "--hex-blob"} << false
                << entry;
    }
    void recordedOptions()
    {
        QFETCH(QStringList, recorded);
        QFETCH(bool, taken);
        QFETCH(QString, refused);
        ClientArguments arguments(QStringLiteral("mysqldump"), kConnection);
        // A marker value, to show that `why` is left untouched when the list is accepted and
        // overwritten when it is refused.
        QString why = QStringLiteral("unset");
        QCOMPARE(arguments.Recorded(recorded, &why), taken);
        const ClientCommand command = arguments.Build({QStringLiteral("db"), QStringLiteral("t")});
        const QStringList kNames{"--", "db", "t"};
        if (taken) {
            QCOMPARE(why, QStringLiteral("unset"));
            // An accepted list comes through whole and in its recorded order, ahead of the
            // connection.
            QCOMPARE(command.arguments, recorded + kConnectionArguments + kNames);
            for (const QString& option : recorded)
                QVERIFY(IsRecordableOutputOption(option));
        } else {
            // The refused entry is reported exactly as recorded, with its spaces, line break or
            // empty text.
            QCOMPARE(why, refused);
            QVERIFY(!IsRecordableOutputOption(refused));
            // Nothing of a refused list reaches the command line, not even its allowed entries.
            QCOMPARE(command.arguments, kConnectionArguments + kNames);
            // Recorded returned false, yet the builder can still be used: Build gives the
            // connection and the names without any option.
            QVERIFY(command.outputOptions.isEmpty());
        }
    }

    void installedProgramsTakeNamesAfterDashes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("mysqldump") << QStringLiteral("mysqldump");
        QTest::newRow("mysql") << QStringLiteral("mysql");
    }
    void installedProgramsTakeNamesAfterDashes()
    {
        // Names that look like options reach the installed programs as names, and the
        // password reaches them through the runner's option file alone.
        QFETCH(QString, program);
        TestServer server;
        QM_REQUIRE_SERVER(server);
        bool ok = false;
        // The database and table names start with dashes, so they need backticks in SQL. The value
        // 7301 is the mark looked for in the output of either program.
        const QString setup = server.RunSql(
            QStringLiteral(
                "DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1`;"
                "CREATE TABLE `%1`.`%2` (id INT PRIMARY KEY); INSERT INTO `%1`.`%2` VALUES (7301);")
                .arg(kDatabase, kTable),
            QString(), &ok);
        QVERIFY2(ok, qPrintable(setup));
        const QString path = QStandardPaths::findExecutable(program);
        QVERIFY(!path.isEmpty());
        ClientArguments arguments(path,
                                  ClientConnection{server.host, server.port, server.user, server.password});
        // Both programs take the database as a name after "--". Only mysqldump takes the table
        // there too; mysql reads it from the statement instead.
        QStringList names{kDatabase};
        if (program == QLatin1String("mysqldump"))
            names << kTable;
        else
            arguments.Run({QStringLiteral("--batch"), QStringLiteral("--skip-column-names"),
                           QStringLiteral("--execute=SELECT DATABASE(), id FROM `--t`")});
        const ChildRunResult run = RunQuietly(arguments.Build(names));
        // The database is dropped before the result is checked, because a failing check leaves the
        // function at once and would leave the database on the server.
        server.RunSql(QStringLiteral("DROP DATABASE `%1`;").arg(kDatabase));
        QVERIFY2(run.ExitedCleanly(), qPrintable(run.output));
        // mysqldump must have read "--t" as a table to print its row. For mysql, the batch options
        // leave one tab-separated line without a header, so the whole output can be compared, and
        // SELECT DATABASE() proves which database was opened.
        if (program == QLatin1String("mysqldump"))
            QVERIFY2(run.output.contains(QStringLiteral("INSERT INTO `--t` VALUES\n(7301);")),
                     qPrintable(run.output));
        else
            QCOMPARE(run.output, kDatabase + QStringLiteral("\t7301\n"));
    }
};

QTEST_GUILESS_MAIN(TestClientArguments)
#include "test_client_arguments.moc"
