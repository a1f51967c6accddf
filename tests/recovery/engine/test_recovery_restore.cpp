// One table restore through the real mysql client (and a recording fake client for
// the argument list), and the lookup of the client program.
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

using namespace qmrecovery;

namespace {

const QString kDatabase = QStringLiteral("qm_restore_file");
const QString kPasswordWarning =
    QStringLiteral("mysql: [Warning] Using a password on the command line interface can be insecure.\n");

struct Line
{
    QString html;
    RgbValue color;
};

// Keeps PATH for the test and puts it back afterwards.
class PathGuard
{
public:
    PathGuard() : m_saved(qgetenv("PATH")) {}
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
    void argumentsReachClientWhole();

private:
    bool Restore(const RestoreTarget& target, const QString& file, const QString& item, QList<Line>* lines);
    RestoreTarget Target(const QString& client, const QString& database = kDatabase) const;
    QString WriteFakeClient(const QString& folder);

    TestServer m_server;
    QTemporaryDir m_dir;
};

void TestRecoveryRestore::initTestCase()
{
    SetCurrentProgram(ProgramKind::Recovery);
    QM_REQUIRE_SERVER(m_server);
    QString why;
    QVERIFY2(RecreateDatabase(m_server, kDatabase, &why), qPrintable(why));
    bool ok = false;
    const QString out = m_server.RunSql(QStringLiteral("CREATE TABLE marks (v VARCHAR(64)); CREATE TABLE "
                                                       "victim (id INT); INSERT INTO victim VALUES (1);"),
                                        kDatabase, &ok);
    QVERIFY2(ok, qPrintable(out));
}

RestoreTarget TestRecoveryRestore::Target(const QString& client, const QString& database) const
{
    CQMSetup setup = m_server.Setup();
    return RestoreTarget::From(setup, client, database);
}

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
    QTest::addColumn<QString>("expected");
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
    const QString installed = installation.Root() + QStringLiteral("mysql5/bin/mysql");
    const QString beside = installation.ProgramFolder() + QStringLiteral("mysql");
    if (inInstallation) {
        QVERIFY(QDir().mkpath(installation.Root() + QStringLiteral("mysql5/bin")));
        WriteWholeFile(installed, "#!/bin/sh\n");
    }
    if (besideProgram)
        WriteWholeFile(beside, "#!/bin/sh\n");
    PathGuard path;
    const QString fromPath = QStandardPaths::findExecutable(QStringLiteral("mysql"));
    QVERIFY2(!fromPath.isEmpty(), "the mysql client must be installed");
    QTemporaryDir emptyFolder;
    if (!onPath)
        qputenv("PATH", QFile::encodeName(emptyFolder.path()));

    QList<Line> lines;
    QString found;
    const bool ok = FindClientProgram(
        [&lines](const QString& html, RgbValue color) {
            lines << Line{html, color};
        },
        &found);
    if (expected == QLatin1String("none")) {
        QVERIFY(!ok);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).html, QStringLiteral("找不到程序文件mysql"));
        QCOMPARE(lines.at(0).color, ReportColor::Red);
        return;
    }
    QVERIFY(ok);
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
    QTest::addColumn<QString>("line");

    const QString ok = QStringLiteral("导入成功");
    QTest::newRow("plain") << "plain"
                           << "user.sql" << QByteArray("INSERT INTO marks VALUES ('plain');") << true
                           << "user.sql" + QString(32, QLatin1Char('.')) + ok;
    const QString forty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789.sql");
    QTest::newRow("forty characters, no dots")
        << "plain" << forty << QByteArray("INSERT INTO marks VALUES ('forty');") << true << forty + ok;
    QTest::newRow("Chinese name counts characters")
        << "plain"
        << "用户表.sql" << QByteArray("INSERT INTO marks VALUES ('chinese');") << true
        << "用户表.sql" + QString(33, QLatin1Char('.')) + ok;
    QTest::newRow("hostile names, escaped")
        << "root with blank/db \"q' <b>&"
        << "t \"q' <b>&.sql" << QByteArray("INSERT INTO marks VALUES ('hostile');") << true
        << "t &quot;q&#39; &lt;b&gt;&amp;.sql" + QString(26, QLatin1Char('.')) + ok;
    QTest::newRow("delimiter in the name runs nothing of it")
        << "plain"
        << "x;DROP TABLE victim;.sql" << QByteArray("INSERT INTO marks VALUES ('delimiter');") << true
        << "x;DROP TABLE victim;.sql" + QString(16, QLatin1Char('.')) + ok;
    QTest::newRow("backslash in the name")
        << "back\\slash"
        << "a\\g.sql" << QByteArray("INSERT INTO marks VALUES ('backslash');") << true
        << "a\\g.sql" + QString(33, QLatin1Char('.')) + ok;
    QTest::newRow("SQL error, escaped")
        << "plain"
        << "err.sql" << QByteArray("SELECT * FROM `<b>&\"'`;") << false << "err.sql导入失败:";
    QTest::newRow("missing file") << "plain"
                                  << "missing.sql" << QByteArray() << false << "missing.sql导入失败:";
}

void TestRecoveryRestore::restoreTableFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QByteArray, sql);
    QFETCH(bool, restored);
    QFETCH(QString, line);

    const QString dir = m_dir.path() + QLatin1Char('/') + folder + QLatin1Char('/');
    QVERIFY(QDir().mkpath(dir));
    if (!sql.isEmpty())
        WriteWholeFile(dir + file, sql);
    const QString mark = QString::fromUtf8(sql).section(QLatin1Char('\''), 1, 1);

    QList<Line> lines;
    QCOMPARE(Restore(Target(QStringLiteral("mysql")), dir + file, file, &lines), restored);
    QCOMPARE(lines.size(), 1);
    if (restored) {
        QCOMPARE(lines.at(0).html, line);
        QCOMPARE(lines.at(0).color, ReportColor::DarkGreen);
        const QString count = m_server.RunSql(
            QStringLiteral("SELECT COUNT(*) FROM marks WHERE v = '%1';").arg(mark), kDatabase);
        QCOMPARE(count.trimmed(), QStringLiteral("1"));
    } else {
        QVERIFY2(lines.at(0).html.startsWith(line), qPrintable(lines.at(0).html));
        QCOMPARE(lines.at(0).color, ReportColor::Red);
        QVERIFY2(lines.at(0).html.contains(QLatin1String("ERROR")), qPrintable(lines.at(0).html));
        QVERIFY(!lines.at(0).html.contains(QLatin1String("<b>")));
        if (file == QLatin1String("err.sql"))
            QVERIFY2(lines.at(0).html.contains(QLatin1String("&lt;b&gt;&amp;&quot;&#39;")),
                     qPrintable(lines.at(0).html));
    }
    QCOMPARE(m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM victim;"), kDatabase).trimmed(),
             QStringLiteral("1"));
}

void TestRecoveryRestore::unknownDatabaseFails()
{
    const QString file = m_dir.path() + QStringLiteral("/unknown.sql");
    WriteWholeFile(file, "SELECT 1;");
    QList<Line> lines;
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
    RestoreTarget target = Target(m_dir.path() + QStringLiteral("/no client <b>/mysql"));
    target.strPassword = QStringLiteral("secret password");
    QList<Line> lines;
    QVERIFY(!Restore(target, file, QStringLiteral("start.sql"), &lines));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).color, ReportColor::Red);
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
    WriteWholeFile(client, "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$QM_FAKE_ARGS\"; done\n"
                           "cat \"${1#--defaults-extra-file=}\" > \"$QM_FAKE_ARGS.cnf\"\n"
                           "printf '%s' \"$QM_FAKE_OUTPUT\"\n");
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return client;
}

void TestRecoveryRestore::clientOutputJudged_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("restored");
    QTest::newRow("nothing printed") << QString() << true;
    QTest::newRow("password warning only") << kPasswordWarning << true;
    QTest::newRow("warning with an error")
        << kPasswordWarning + QStringLiteral("ERROR 1146 at line 3\n") << true;
    QTest::newRow("an error") << QStringLiteral("ERROR 1045 (28000): Access denied for user <x>\n") << false;
    QTest::newRow("any other text") << QStringLiteral("note\n") << false;
}

void TestRecoveryRestore::clientOutputJudged()
{
    QFETCH(QString, output);
    QFETCH(bool, restored);
    const QString client = WriteFakeClient(m_dir.path() + QStringLiteral("/fake judged"));
    qputenv("QM_FAKE_ARGS", QFile::encodeName(m_dir.path() + QStringLiteral("/judged.args")));
    qputenv("QM_FAKE_OUTPUT", output.toUtf8());
    QList<Line> lines;
    QCOMPARE(Restore(Target(client), QStringLiteral("/x/user.sql"), QStringLiteral("user.sql"), &lines),
             restored);
    QCOMPARE(lines.size(), 1);
    if (restored) {
        QCOMPARE(lines.at(0).html, "user.sql" + QString(32, QLatin1Char('.')) + QStringLiteral("导入成功"));
    } else {
        QCOMPARE(lines.at(0).html, QStringLiteral("user.sql导入失败:") + output.toHtmlEscaped());
        QCOMPARE(lines.at(0).color, ReportColor::Red);
    }
}

void TestRecoveryRestore::argumentsReachClientWhole()
{
    const QString client = WriteFakeClient(m_dir.path() + QStringLiteral("/client with blank"));
    const QString argsFile = m_dir.path() + QStringLiteral("/whole.args");
    QFile::remove(argsFile);
    qputenv("QM_FAKE_ARGS", QFile::encodeName(argsFile));
    qputenv("QM_FAKE_OUTPUT", QByteArray());

    RestoreTarget target = Target(client, QStringLiteral("db \"q' <b>&"));
    target.strHost = QStringLiteral("db host");
    target.strUser = QStringLiteral("u ser");
    target.strPassword = QStringLiteral("pass word \"q'\\");
    target.nPort = 3336;
    const QString file = QStringLiteral("/bak root/QM_OA/20240102090507/user.sql");
    QList<Line> lines;
    QVERIFY(Restore(target, file, QStringLiteral("user.sql"), &lines));

    QStringList args = ReadWholeFile(argsFile).split(QLatin1Char('\n'));
    QCOMPARE(args.takeLast(), QString());
    QVERIFY(args.takeFirst().startsWith(QLatin1String("--defaults-extra-file=")));
    QCOMPARE(args, (QStringList{"--host=db host", "--user=u ser", "-P", "3336", "--database=db \"q' <b>&",
                                "--default-character-set=utf8", "-f", "-q", "-e", "source " + file}));
    QVERIFY(!ReadWholeFile(argsFile).contains(QLatin1String("pass word")));
    QVERIFY(ReadWholeFile(argsFile + QStringLiteral(".cnf"))
                .contains(QLatin1String("password=\"pass word \\\"q'\\\\\"")));
}

QTEST_GUILESS_MAIN(TestRecoveryRestore)
#include "test_recovery_restore.moc"
