// One table restore through the real mysql client (and a recording fake client for
// the argument list), and the lookup of the client program.
#include "HtmlText.h"
#include "ProgramKind.h"
#include "RestoreFixture.h"
#include "TableRestore.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qmrecovery;

namespace {

// Drives the restore of a single SQL file and the checks around it through a real server, the
// installed mysql client and small shell scripts that stand in for the client. Most tests write an
// SQL file into one shared temporary folder, build a target for a chosen client and call
// Restore(), which collects the reported lines. They then check the returned bool, the single line
// with its colour and, where SQL ran, the rows on the server. The tables made in initTestCase()
// must exist before the tests that count rows. Scripts that read environment variables need these
// set before the restore starts.
const QString kDatabase = QStringLiteral("qm_restore_file");
// Ends in a newline as printed output does; the expected texts below leave it out, because the
// reported reason is compared without the trailing line break.
const QString kPasswordWarning =
    QStringLiteral("mysql: [Warning] Using a password on the command line interface can be insecure.\n");

// One call of the report callback, kept as it came. The text is already HTML, so tests compare
// escaped forms such as &lt;b&gt; and not the raw characters.
struct Line
{
    QString html;
    RgbValue color;
};

// Keeps PATH for the test and puts it back afterwards.
class PathGuard
{
public:
    // Must be constructed before the test changes PATH, since the value is read here once.
    PathGuard() : m_saved(qgetenv("PATH")) {}
    // Runs on every way out of the test function, including the early return of a failed QVERIFY,
    // so a changed PATH can't leak into later tests that start mysql by its bare name.
    ~PathGuard() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

class TestRecoveryRestore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void findClientProgram_data();
    void findClientProgram();
    void restoreTableFile_data();
    void restoreTableFile();
    void unknownDatabaseFails();
    void clientThatCannotStart();
    void clientOutputJudged_data();
    void clientOutputJudged();
    void echoedRowsStayOutOfTheLine();
    void argumentsReachClientWhole();
    void clientCommandsRunNothing_data();
    void clientCommandsRunNothing();
    void clientEndJudged_data();
    void clientEndJudged();
    void hugeOutputBounded();
    void pipeIsNeverRead();
    void sandboxSupport_data();
    void sandboxSupport();

private:
    // Puts a shell script of the test's choice in place of the client; WriteFakeClient() instead
    // writes a fixed script that is steered by environment variables.
    QString WriteScript(const QString& name, const QByteArray& body);
    bool Restore(const RestoreTarget& target, const QString& file, const QString& item, QList<Line>* lines);
    RestoreTarget Target(const QString& client, const QString& database = kDatabase) const;
    QString WriteFakeClient(const QString& folder);

    TestServer m_server;
    // Shared by the tests and deleted with the object. Files stay in it from test to test, so each
    // test uses its own file and folder names or removes what an earlier row left.
    QTemporaryDir m_dir;
};

void TestRecoveryRestore::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
    QString why;
    QVERIFY2(RecreateDatabase(m_server, kDatabase, &why), qPrintable(why));
    bool ok = false;
    // Each restored file adds its own mark to marks, which proves that its SQL ran. The single row
    // in victim must survive, which proves that nothing in a file name was run as SQL.
    const QString out = m_server.RunSql(QStringLiteral("CREATE TABLE marks (v VARCHAR(64)); CREATE TABLE "
                                                       "victim (id INT); INSERT INTO victim VALUES (1);"),
                                        kDatabase, &ok);
    QVERIFY2(ok, qPrintable(out));
}

// Hands back a target by value, so a test can overwrite the host, user, password or port of its
// own copy before restoring.
RestoreTarget TestRecoveryRestore::Target(const QString& client, const QString& database) const
{
    CQMSetup setup = m_server.Setup();
    return RestoreTarget::From(setup, client, database);
}

// Appends to the list without clearing it. A test that expects exactly one line therefore has to
// pass a fresh list for each restore, as the loop in pipeIsNeverRead() does.
bool TestRecoveryRestore::Restore(const RestoreTarget& target, const QString& file, const QString& item,
                                  QList<Line>* lines)
{
    return RestoreTableFile(target, file, item, [lines](const QString& html, RgbValue color) {
        lines->append(Line{html, color});
    });
}

void TestRecoveryRestore::findClientProgram_data()
{
    QTest::addColumn<bool>("inInstallation");
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("onPath");
    // Names the place and not the path, because the real paths are known only once the fake
    // installation has been made; the test maps the word to a path.
    QTest::addColumn<QString>("expected");
    // Each row takes away the place that won the row before. With all three present the
    // installation wins, without it the program's folder, and then PATH, which gives the order of
    // the search.
    QTest::newRow("installation first") << true << true << true << "installation";
    QTest::newRow("beside the program") << false << true << true << "beside";
    QTest::newRow("PATH last") << false << false << true << "path";
    QTest::newRow("nowhere") << false << false << false << "none";
}

void TestRecoveryRestore::findClientProgram()
{
    QFETCH(bool, inInstallation);
    QFETCH(bool, besideProgram);
    QFETCH(bool, onPath);
    QFETCH(QString, expected);

    FakeInstallation installation(QStringLiteral("QMRecovery"));
    // No separator is added here or for the next path, so Root() and ProgramFolder() have to end
    // in a slash.
    const QString installed = installation.Root() + QStringLiteral("mysql5/bin/mysql");
    const QString beside = installation.ProgramFolder() + QStringLiteral("mysql");
    if (inInstallation) {
        QVERIFY(QDir().mkpath(installation.Root() + QStringLiteral("mysql5/bin")));
        WriteWholeFile(installed, "#!/bin/sh\n");
    }
    if (besideProgram)
        WriteWholeFile(beside, "#!/bin/sh\n");
    // Has to stand before the qputenv below, or the emptied PATH would be the one put back.
    PathGuard path;
    // Looked up while PATH is still whole, because it's the expected result of the "PATH last"
    // row. The test needs an installed client even in the rows that don't use this path.
    const QString fromPath = QStandardPaths::findExecutable(QStringLiteral("mysql"));
    QVERIFY2(!fromPath.isEmpty(), "the mysql client must be installed");
    QTemporaryDir emptyFolder;
    // PATH is pointed at a folder that exists but holds nothing, so the search has a valid place
    // to look and finds no program. The folder must live until FindClientProgram() has returned.
    if (!onPath)
        qputenv("PATH", QFile::encodeName(emptyFolder.path()));

    QList<Line> lines;
    QString found;
    const bool ok = FindClientProgram(
        LanguageTable(),
        [&lines](const QString& html, RgbValue color) {
            lines << Line{html, color};
        },
        &found);
    // Failure is reported as one red line, and the early return keeps the path checks below for
    // the rows that find a client.
    if (expected == QLatin1String("none")) {
        QVERIFY(!ok);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).html, QStringLiteral("找不到程序文件mysql"));
        QCOMPARE(lines.at(0).color, ReportColor::Red);
        return;
    }
    QVERIFY(ok);
    // A successful lookup reports nothing, so the caller's report isn't filled with lines about
    // the client.
    QVERIFY(lines.isEmpty());
    const QString want = expected == QLatin1String("installation") ? installed
                         : expected == QLatin1String("beside")     ? beside
                                                                   : fromPath;
    QCOMPARE(found, want);
}

void TestRecoveryRestore::restoreTableFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("restored");
    // For a restored file this is the whole line; for a failed one it's only the beginning, with
    // the variable part checked through detail.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("detail"); // what a failure line holds

    const QString ok = QStringLiteral("导入成功");
    // Name and dots together fill 40 characters: user.sql has 8, so 32 dots follow before the
    // result.
    QTest::newRow("plain") << "plain"
                           << "user.sql" << QByteArray("INSERT INTO marks VALUES ('plain');") << true
                           << "user.sql" + QString(32, QLatin1Char('.')) + ok << QString();
    // 26 letters, 10 digits and the 4 characters of .sql make exactly 40, so no dots are left to
    // add and the result follows the name directly.
    const QString forty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789.sql");
    QTest::newRow("forty characters, no dots")
        << "plain" << forty << QByteArray("INSERT INTO marks VALUES ('forty');") << true << forty + ok
        << QString();
    // The name has 7 characters, 3 Chinese ones and .sql, and gets 33 dots. Counting UTF-8 bytes
    // would give 9 for the Chinese part and only 27 dots.
    QTest::newRow("Chinese name counts characters")
        << "plain"
        << "用户表.sql" << QByteArray("INSERT INTO marks VALUES ('chinese');") << true
        << "用户表.sql" + QString(33, QLatin1Char('.')) + ok << QString();
    // The padding is counted on the plain name and not on its escaped form: the raw name has 14
    // characters, so 26 dots follow, although the HTML is much longer.
    QTest::newRow("hostile names, escaped")
        << "root with blank/db \"q' <b>&"
        << "t \"q' <b>&.sql" << QByteArray("INSERT INTO marks VALUES ('hostile');") << true
        << "t &quot;q&#39; &lt;b&gt;&amp;.sql" + QString(26, QLatin1Char('.')) + ok << QString();
    // If the name were ever put into a client command, the semicolon would end that command and
    // DROP TABLE would run. The victim count at the end of the test would then fail.
    QTest::newRow("delimiter in the name runs nothing of it")
        << "plain"
        << "x;DROP TABLE victim;.sql" << QByteArray("INSERT INTO marks VALUES ('delimiter');") << true
        << "x;DROP TABLE victim;.sql" + QString(16, QLatin1Char('.')) + ok << QString();
    // The mysql client reads \g as the end of a statement, so this name would be cut or misread if
    // it passed through the client's own command parser.
    QTest::newRow("backslash in the name")
        << "back\\slash"
        << "a\\g.sql" << QByteArray("INSERT INTO marks VALUES ('backslash');") << true
        << "a\\g.sql" + QString(33, QLatin1Char('.')) + ok << QString();
    // The server repeats the unknown table name in its error, which brings markup characters from
    // the file into the report line. They have to arrive there escaped.
    QTest::newRow("SQL error, escaped")
        << "plain"
        << "err.sql" << QByteArray("SELECT * FROM `<b>&\"'`;") << false << "err.sql导入失败:"
        << "ERROR";
    // The empty SQL makes the test skip writing the file, so the restore meets a path that doesn't
    // exist.
    QTest::newRow("missing file") << "plain"
                                  << "missing.sql" << QByteArray() << false << "missing.sql导入失败:"
                                  << "无法读取文件";
}

void TestRecoveryRestore::restoreTableFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QByteArray, sql);
    QFETCH(bool, restored);
    QFETCH(QString, line);
    QFETCH(QString, detail);

    const QString dir = m_dir.path() + QLatin1Char('/') + folder + QLatin1Char('/');
    QVERIFY(QDir().mkpath(dir));
    if (!sql.isEmpty())
        WriteWholeFile(dir + file, sql);
    // Takes the text between the first two single quotes as the mark: INSERT INTO marks VALUES
    // ('plain'); gives plain. It's used only for rows that restore, so the quote inside the
    // failing statement doesn't matter.
    const QString mark = QString::fromUtf8(sql).section(QLatin1Char('\''), 1, 1);

    QList<Line> lines;
    // The full path is what gets read, while the bare file name is what the report line shows.
    QCOMPARE(Restore(Target(QStringLiteral("mysql")), dir + file, file, &lines), restored);
    QCOMPARE(lines.size(), 1);
    if (restored) {
        QCOMPARE(lines.at(0).html, line);
        QCOMPARE(lines.at(0).color, ReportColor::DarkGreen);
        // Each row has its own mark, so a count of 1 shows that this file ran, in the right
        // database, and ran once.
        const QString count = m_server.RunSql(
            QStringLiteral("SELECT COUNT(*) FROM marks WHERE v = '%1';").arg(mark), kDatabase);
        QCOMPARE(count.trimmed(), QStringLiteral("1"));
    } else {
        QVERIFY2(lines.at(0).html.startsWith(line), qPrintable(lines.at(0).html));
        QCOMPARE(lines.at(0).color, ReportColor::Red);
        QVERIFY2(lines.at(0).html.contains(detail), qPrintable(lines.at(0).html));
        // No failure line may hold raw markup, whichever part of the message it came from.
        QVERIFY(!lines.at(0).html.contains(QLatin1String("<b>")));
        if (file == QLatin1String("err.sql"))
            QVERIFY2(lines.at(0).html.contains(QLatin1String("&lt;b&gt;&amp;&quot;&#39;")),
                     qPrintable(lines.at(0).html));
    }
    // Checked after failures too, since a broken command line could do harm and still report an
    // error.
    QCOMPARE(m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM victim;"), kDatabase).trimmed(),
             QStringLiteral("1"));
}

void TestRecoveryRestore::unknownDatabaseFails()
{
    const QString file = m_dir.path() + QStringLiteral("/unknown.sql");
    WriteWholeFile(file, "SELECT 1;");
    QList<Line> lines;
    // The file is valid, so the failure can come only from the database name; the server's own
    // words must reach the line.
    QVERIFY(!Restore(Target(QStringLiteral("mysql"), QStringLiteral("qm_no_such_db")), file,
                     QStringLiteral("unknown.sql"), &lines));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).html.startsWith(QStringLiteral("unknown.sql导入失败:")),
             qPrintable(lines.at(0).html));
    QVERIFY2(lines.at(0).html.contains(QLatin1String("Unknown database")), qPrintable(lines.at(0).html));
}

void TestRecoveryRestore::clientThatCannotStart()
{
    const QString file = m_dir.path() + QStringLiteral("/start.sql");
    WriteWholeFile(file, "SELECT 1;");
    // The folder is never created, so the process can't start. Its name holds markup because the
    // message repeats the client's path, which must be escaped.
    RestoreTarget target = Target(m_dir.path() + QStringLiteral("/no client <b>/mysql"));
    // A recognisable password, so that the last check can tell whether the start failure printed
    // the connection data.
    target.strPassword = QStringLiteral("secret password");
    QList<Line> lines;
    QVERIFY(!Restore(target, file, QStringLiteral("start.sql"), &lines));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).color, ReportColor::Red);
    // This line opens with the client and not with the file name, unlike the import failures,
    // because the file was never tried.
    QVERIFY2(lines.at(0).html.startsWith(QStringLiteral("调用MySQL程序时失败：")),
             qPrintable(lines.at(0).html));
    QVERIFY2(lines.at(0).html.contains(QLatin1String("no client &lt;b&gt;/mysql")),
             qPrintable(lines.at(0).html));
    QVERIFY(!lines.at(0).html.contains(QLatin1String("secret")));
}

QString TestRecoveryRestore::WriteFakeClient(const QString& folder)
{
    // Records every argument and the option file, then prints what the test asks for.
    QDir().mkpath(folder);
    const QString client = folder + QStringLiteral("/mysql");
    // The first argument must be the option file, since its prefix is stripped to get the path to
    // copy. Arguments are appended one per line, so blanks inside one stay visible. Standard input
    // is saved beside them, and the wanted output is printed with %s so that percent signs and
    // backslashes stay as they are. The script ends with status 0, which leaves the output as the
    // only ground for a failure.
    WriteWholeFile(client, "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$QM_FAKE_ARGS\"; done\n"
                           "cat \"${1#--defaults-extra-file=}\" > \"$QM_FAKE_ARGS.cnf\"\n"
                           "cat > \"$QM_FAKE_ARGS.in\"\n"
                           "printf '%s' \"$QM_FAKE_OUTPUT\"\n");
    // Without the execute bit the process couldn't start, and the tests would see the start
    // failure instead of the case they set up.
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return client;
}

void TestRecoveryRestore::clientOutputJudged_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("shown"); // the failure line's reason; empty when restored
    QTest::newRow("nothing printed") << QString() << QString();
    // The password never reaches the command line, so its warning is just output.
    QTest::newRow("password warning only")
        << kPasswordWarning
        << QStringLiteral("mysql: [Warning] Using a password on the command line interface can be insecure.");
    QTest::newRow("warning with an error")
        << kPasswordWarning + QStringLiteral("ERROR 1146 at line 3\n")
        << QStringLiteral("mysql: [Warning] Using a password on the command line interface can be insecure.\n"
                          "ERROR 1146 at line 3");
    QTest::newRow("an error") << QStringLiteral("ERROR 1045 (28000): Access denied for user <x>\n")
                              << QStringLiteral("ERROR 1045 (28000): Access denied for user <x>");
    // Rows the file echoed are counted, never shown: they are the backup's data.
    QTest::newRow("echoed rows only")
        << QStringLiteral("secret row 1\nsecret row 2\n") << QStringLiteral("（另有2行输出未显示）");
    // The error line is quoted and the other line is counted, so the note says 1 and stands on its
    // own line after the error.
    QTest::newRow("echoed rows and an error")
        << QStringLiteral("secret row\nERROR 1146 (42S02) at line 2: Table 'd.t' doesn't exist\n")
        << QStringLiteral("ERROR 1146 (42S02) at line 2: Table 'd.t' doesn't exist\n（另有1行输出未显示）");
}

void TestRecoveryRestore::clientOutputJudged()
{
    QFETCH(QString, output);
    QFETCH(QString, shown);
    const QString client = WriteFakeClient(m_dir.path() + QStringLiteral("/fake judged"));
    // Both variables are inherited by the script, so they must be set before Restore() starts it.
    // The recorded arguments aren't read in this test.
    qputenv("QM_FAKE_ARGS", QFile::encodeName(m_dir.path() + QStringLiteral("/judged.args")));
    qputenv("QM_FAKE_OUTPUT", output.toUtf8());
    const QString file = m_dir.path() + QStringLiteral("/judged.sql");
    WriteWholeFile(file, "SELECT 1;");
    QList<Line> lines;
    // An empty expected reason means success, so one column gives both the return value and the
    // text to compare.
    QCOMPARE(Restore(Target(client), file, QStringLiteral("user.sql"), &lines), shown.isEmpty());
    QCOMPARE(lines.size(), 1);
    if (shown.isEmpty()) {
        QCOMPARE(lines.at(0).html, "user.sql" + QString(32, QLatin1Char('.')) + QStringLiteral("导入成功"));
    } else {
        // The whole line is compared, so an extra or missing line break in the reason would also
        // fail the row.
        QCOMPARE(lines.at(0).html, QStringLiteral("user.sql导入失败:") + HtmlEscape(shown));
        QCOMPARE(lines.at(0).color, ReportColor::Red);
    }
}

// With the real client and server: a file that echoes rows and then fails shows the
// server's error, not the rows.
void TestRecoveryRestore::echoedRowsStayOutOfTheLine()
{
    const QString file = m_dir.path() + QStringLiteral("/echo.sql");
    // The first statement prints a row with a value that's easy to search for; the second fails
    // because its table doesn't exist, which gives error 1146.
    WriteWholeFile(file, "SELECT 'salary of the director: 99999';\nINSERT INTO no_such_table VALUES (1);\n");
    QList<Line> lines;
    QVERIFY(!Restore(Target(QStringLiteral("mysql")), file, QStringLiteral("echo.sql"), &lines));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).html.contains(QLatin1String("ERROR 1146")), qPrintable(lines.at(0).html));
    QVERIFY2(!lines.at(0).html.contains(QLatin1String("99999")), qPrintable(lines.at(0).html));
    // The statement the client echoes around its error is the file's text too.
    QVERIFY2(!lines.at(0).html.contains(QLatin1String("INSERT")), qPrintable(lines.at(0).html));
    // The number is left open because the client decides how many lines it prints around the
    // error. The note must stand last and on its own line.
    static const QRegularExpression counted(QStringLiteral("\n（另有\\d+行输出未显示）$"));
    QVERIFY2(counted.match(lines.at(0).html).hasMatch(), qPrintable(lines.at(0).html));
}

void TestRecoveryRestore::argumentsReachClientWhole()
{
    const QString client = WriteFakeClient(m_dir.path() + QStringLiteral("/client with blank"));
    const QString argsFile = m_dir.path() + QStringLiteral("/whole.args");
    // The script appends to this file, so arguments left by an earlier run would be read as part
    // of this one.
    QFile::remove(argsFile);
    qputenv("QM_FAKE_ARGS", QFile::encodeName(argsFile));
    qputenv("QM_FAKE_OUTPUT", QByteArray());

    // Every value here holds a blank, and some hold quotes, markup or a backslash. Each must
    // arrive as one argument, which would fail if the command line were joined into one string and
    // split again.
    RestoreTarget target = Target(client, QStringLiteral("db \"q' <b>&"));
    target.strHost = QStringLiteral("db host");
    target.strUser = QStringLiteral("u ser");
    target.strPassword = QStringLiteral("pass word \"q'\\");
    target.nPort = 3336;
    const QString file = m_dir.path() + QStringLiteral("/bak root;\\g/user.sql");
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    WriteWholeFile(file, "INSERT INTO t VALUES ('whole');\n");
    QList<Line> lines;
    QVERIFY(Restore(target, file, QStringLiteral("user.sql"), &lines));

    QStringList args = ReadWholeFile(argsFile).split(QLatin1Char('\n'));
    // Each recorded argument ends in a newline, so splitting leaves one empty piece at the end,
    // removed here before the lists are compared.
    QCOMPARE(args.takeLast(), QString());
    // The name of the option file isn't fixed, so only its prefix is checked. It must come first,
    // because the mysql client accepts this option only at the start.
    QVERIFY(args.takeFirst().startsWith(QLatin1String("--defaults-extra-file=")));
    // The file reaches the client on its standard input, never named to it.
    QCOMPARE(args,
             (QStringList{"--sandbox", "--default-character-set=utf8", "--force", "--quick", "--host=db host",
                          "--port=3336", "--user=u ser", "--protocol=TCP", "--", "db \"q' <b>&"}));
    QCOMPARE(ReadWholeFile(argsFile + QStringLiteral(".in")),
             QStringLiteral("INSERT INTO t VALUES ('whole');\n"));
    // The password must not be among the arguments, where other users of the machine could read it
    // in the process list.
    QVERIFY(!ReadWholeFile(argsFile).contains(QLatin1String("pass word")));
    QVERIFY(ReadWholeFile(argsFile + QStringLiteral(".cnf"))
                .contains(QLatin1String("password=\"pass word \\\"q'\\\\\"")));
}

// Each name gets its own folder, because the program itself is called mysql in all of them; rows
// with different names therefore don't overwrite each other.
QString TestRecoveryRestore::WriteScript(const QString& name, const QByteArray& body)
{
    const QString folder = m_dir.path() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    const QString client = folder + QStringLiteral("/mysql");
    WriteWholeFile(client, "#!/bin/sh\n" + body);
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return client;
}

void TestRecoveryRestore::clientCommandsRunNothing_data()
{
    QTest::addColumn<QString>("command"); // %1: the marker file the command would create
    QTest::addColumn<bool>("refused");    // the sandbox names it; a pager has no use in batch mode
    QTest::newRow("shell escape") << QStringLiteral("\\! touch %1") << true;
    QTest::newRow("system") << QStringLiteral("system touch %1") << true;
    QTest::newRow("tee") << QStringLiteral("tee %1") << true;
    QTest::newRow("short tee") << QStringLiteral("\\T %1") << true;
    QTest::newRow("pager") << QStringLiteral("pager touch %1") << false;
}

void TestRecoveryRestore::clientCommandsRunNothing()
{
    QFETCH(QString, command);
    QFETCH(bool, refused);
    const QString marker = m_dir.path() + QStringLiteral("/marker-") + QTest::currentDataTag();
    QFile::remove(marker);
    const QString file = m_dir.path() + QStringLiteral("/commands.sql");
    // The command stands alone on the first line, since a client command runs to the end of its
    // line. The statements after it give the client ordinary work, and SELECT 1 prints rows.
    WriteWholeFile(file, (command.arg(marker) + QStringLiteral("\nINSERT INTO marks VALUES ('after "
                                                               "command');\nSELECT 1;\n"))
                             .toUtf8());
    QList<Line> lines;
    // The restore has to fail in the pager row too, where no sandbox message is expected: even
    // echoed rows alone count as a failure.
    QVERIFY(!Restore(Target(QStringLiteral("mysql")), file, QStringLiteral("commands.sql"), &lines));
    QVERIFY(!QFileInfo::exists(marker));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).color, ReportColor::Red);
    QVERIFY2(lines.at(0).html.startsWith(QStringLiteral("commands.sql导入失败:")),
             qPrintable(lines.at(0).html));
    if (refused)
        QVERIFY2(lines.at(0).html.contains(QLatin1String("Not allowed in the sandbox mode")),
                 qPrintable(lines.at(0).html));
}

void TestRecoveryRestore::clientEndJudged_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("reason");
    // The script reads its input to the end and then kills its own shell. With no output, the
    // signal number is the whole reason.
    QTest::newRow("killed, silent") << QByteArray("cat > /dev/null\nkill -KILL $$\n")
                                    << QStringLiteral("客户端程序被信号9终止");
    // A signal is named even when there is output; the output then follows on the next line.
    QTest::newRow("killed after the password warning")
        << QByteArray("echo 'mysql: [Warning] Using a password on the command line interface can be "
                      "insecure.'\nkill -TERM $$\n")
        << QStringLiteral("客户端程序被信号15终止\nmysql: [Warning] Using a password");
    // The exit status is given as the reason when the client printed nothing that could explain
    // it.
    QTest::newRow("non-zero exit, silent")
        << QByteArray("exit 3\n") << QStringLiteral("客户端程序以状态3退出");
    // Here the printed text takes the place of the status: the reason begins with the client's
    // words and not with the state.
    QTest::newRow("non-zero exit, password warning")
        << QByteArray("echo 'mysql: [Warning] Using a password on the command line interface can be "
                      "insecure.'\nexit 1\n")
        << QStringLiteral("mysql: [Warning] Using a password");
}

void TestRecoveryRestore::clientEndJudged()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);
    const QString client = WriteScript(QStringLiteral("end ") + QTest::currentDataTag(), script);
    const QString file = m_dir.path() + QStringLiteral("/ended.sql");
    WriteWholeFile(file, "SELECT 1;");
    QList<Line> lines;
    QVERIFY(!Restore(Target(client), file, QStringLiteral("ended.sql"), &lines));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).color, ReportColor::Red);
    // Only the beginning is compared, so a row may give a shortened reason, as the two rows with
    // the password warning do.
    QVERIFY2(lines.at(0).html.startsWith(QStringLiteral("ended.sql导入失败:") + reason),
             qPrintable(lines.at(0).html));
}

void TestRecoveryRestore::hugeOutputBounded()
{
    // Eight megabytes of errors, as a client echoing a whole dump back prints them.
    const QString client =
        WriteScript(QStringLiteral("loud"),
                    "echo 'FIRST <line>'\n"
                    "yes 'ERROR 2013 (HY000) at line 7: Lost connection during query' | head -c 8000000\n"
                    "echo\necho 'LAST line'\nexit 1\n");
    const QString file = m_dir.path() + QStringLiteral("/loud.sql");
    WriteWholeFile(file, "SELECT 1;");
    QList<Line> lines;
    QVERIFY(!Restore(Target(client), file, QStringLiteral("loud.sql"), &lines));
    QCOMPARE(lines.size(), 1);
    const QString& html = lines.at(0).html;
    // The client's own lines, bounded; the others only counted.
    QVERIFY2(html.startsWith(QStringLiteral("loud.sql导入失败:ERROR 2013")), qPrintable(html.left(200)));
    static const QRegularExpression counted(QStringLiteral("\n（另有\\d+行输出未显示）$"));
    QVERIFY2(counted.match(html).hasMatch(), qPrintable(html.right(100)));
    // FIRST isn't in the form of a client error, so it's counted and not quoted, although it was
    // printed before the errors.
    QVERIFY(!html.contains(QLatin1String("FIRST")));
    // The mark shows that the text was shortened in the middle and not just cut at the end.
    QVERIFY(html.contains(QStringLiteral("……（中间省略）……")));
    // The factor leaves room for what is added to the quoted output, such as the file name, the
    // omission mark and the count, while still ruling out a line that grows with the output.
    QVERIFY2(html.size() < 3 * kShownOutputChars, qPrintable(QString::number(html.size())));
}

void TestRecoveryRestore::pipeIsNeverRead()
{
    // A pipe never ends its input: the client would wait for ever.
    const QString pipe = m_dir.path() + QStringLiteral("/pipe.sql");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The link has to be followed before the kind of file is judged, or the pipe behind it would
    // pass as something else.
    const QString link = m_dir.path() + QStringLiteral("/link.sql");
    QVERIFY(QFile::link(pipe, link));
    for (const QString& path : {pipe, link}) {
        QList<Line> lines;
        QVERIFY(!Restore(Target(QStringLiteral("mysql")), path, QStringLiteral("pipe.sql"), &lines));
        QCOMPARE(lines.size(), 1);
        // The same message as for a file that can't be read, followed by the path as given: for
        // the link that's the link's own path, not the pipe's.
        QCOMPARE(lines.at(0).html, QStringLiteral("pipe.sql导入失败:无法读取文件") + path);
    }
}

void TestRecoveryRestore::sandboxSupport_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: the installed client
    QTest::addColumn<bool>("supported");
    QTest::newRow("installed client") << QByteArray() << true;
    // The help ends normally but doesn't list --sandbox, so the client counts as unable to run a
    // restore.
    QTest::newRow("client without the option")
        << QByteArray("echo 'Usage: mysql [OPTIONS] [database]'\necho '  -f, --force  Continue.'\n") << false;
    // The option appears in the text, but the help run failed. The text alone isn't enough: the
    // program must also end normally with status 0, and the next row checks the same for a signal.
    QTest::newRow("help that fails") << QByteArray("echo '--sandbox'\nexit 1\n") << false;
    QTest::newRow("help killed") << QByteArray("echo '--sandbox'\nkill -KILL $$\n") << false;
}

void TestRecoveryRestore::sandboxSupport()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, supported);
    // The bare name is looked up through PATH, so this row needs an installed client that has the
    // option.
    const QString client = script.isEmpty()
                               ? QStringLiteral("mysql")
                               : WriteScript(QStringLiteral("help ") + QTest::currentDataTag(), script);
    QList<Line> lines;
    QCOMPARE(ClientHasSandbox(Target(client),
                              [&lines](const QString& html, RgbValue color) {
                                  lines.append(Line{html, color});
                              }),
             supported);
    if (supported) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).color, ReportColor::Red);
    // The whole sentence is compared, with the client's path escaped in it, since it's the user's
    // only explanation for the refused restore.
    QCOMPARE(
        lines.at(0).html,
        QStringLiteral("客户端程序%1不支持--sandbox（沙盒模式），为防止备份文件中的命令被执行，拒绝恢复。")
            .arg(client.toHtmlEscaped()));
}

// No GUI is needed, so the test also runs without a display. The class is declared in a .cpp file,
// so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestRecoveryRestore)
#include "test_recovery_restore.moc"
