/*
 * Runs whole backup tasks against a real database server and checks what they leave: the status
 * line, the exit status, the task's row in OFFICE_TASK, and the folders, archives and logs. A
 * typical test sets up a TaskInstallation, writes Service.ini, stores the backup root and the
 * task's XML orders through m_oa, starts the program with the task number and compares the
 * results. Where a failure or a certain moment is needed, WriteFakeDump puts a shell script in
 * place of the dump program. A few tests drive BackupWorker inside the test process instead, to
 * set waits the program is not given here. The source databases h2_task_a and h2_task_b are shared
 * by the tests and must keep their content.
 */
#include "BackupWorker.h"
#include "DecisionRule.h"
#include "EngineTestSupport.h"
#include "FolderLock.h"
#include "IniFile.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "PlantedFile.h"
#include "ProgramKind.h"
#include "TaskFixture.h"
#include "TestFolders.h"
#include "ZipPacker.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

using namespace qmbackup;

namespace {

// The same name is spelled out in the expected failure texts, in the ALTER statements of
// dumpProgramMissing and in cleanupTestCase, so a new name has to go there too.
const QString kOa = QStringLiteral("h2_task_oa");

// The dump program the task finds first: <installation>/mysql5/bin/mysqldump. The script
// sees the arguments in "$@", the result file in $out and the table in $t.
void WriteFakeDump(const TaskInstallation& install, const QString& body)
{
    const QString folder = install.Root() + QStringLiteral("mysql5/bin/");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("mysqldump");
    // The loop walks all arguments: $out gets what follows --result-file= and stays empty when the
    // dump goes to standard output, while $t ends up as the last argument. With
    // "--result-file=/x/user.sql db user" the body sees out=/x/user.sql and t=user.
    WriteWholeFile(file, (QStringLiteral("#!/bin/sh\n"
                                         "for a in \"$@\"; do case \"$a\" in --result-file=*) "
                                         "out=\"${a#--result-file=}\";; esac; t=\"$a\"; done\n") +
                          body)
                             .toUtf8());
    // Without the execute bit the script could not be started and the tests would see a start
    // failure instead of the staged one.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Nothing below the folder carries a final name without being complete: no work file
// is left, every script ends with the dump program's closing comment, every archive
// reads back.
void VerifyNothingIncomplete(const QString& folder)
{
    // A failed QVERIFY in a helper like this one returns from the helper only: the test is marked
    // as failed, but the caller's next lines still run.
    for (const QString& name : FilesBelow(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY2(!name.contains(QLatin1String(".qmbackup-")), qPrintable(name));
        if (name.endsWith(QLatin1String(".sql"))) {
            // Trimming removes the final newline, so the last remaining one starts the closing
            // line. A text of one line has none: lastIndexOf gives -1 and mid(0) takes the whole
            // text.
            const QByteArray text = ReadWholeFile(path).toUtf8().trimmed();
            QVERIFY2(text.mid(text.lastIndexOf('\n') + 1).startsWith("-- Dump completed"), qPrintable(name));
        }
        if (name.endsWith(QLatin1String(".zip")))
            QVERIFY2(ZipPacker::Verify(path), qPrintable(name));
    }
}

// A TCP listener on 127.0.0.1 that never answers: the kernel completes the handshake,
// nobody reads or writes.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below then fills
        // in the port it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is stored only when all three calls succeed. Otherwise Port() stays 0, which
        // silentServer checks before it goes on.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Writes each rule as name|archive|zip|list, joined by blanks, with the retention numbers only
// where a rule has them. A rule without a name and with zero attributes becomes "|0|0|", which is
// why an expected text can hold a blank followed by a bar.
QString Describe(const CDecisionRuleArray& rules)
{
    QStringList parts;
    for (int i = 0; i < rules.GetSize(); ++i) {
        const CDecisionRule* r = rules.GetAt(i);
        parts << QStringLiteral("%1|%2|%3|%4")
                     .arg(r->m_strDatabase)
                     .arg(r->m_nArchive)
                     .arg(r->m_nZip)
                     .arg(r->m_strTableList);
        // The retention rule only where one is set, as keep,days,weeks,months.
        if (r->m_retention.Enabled())
            parts.last() += QStringLiteral("|%1,%2,%3,%4")
                                .arg(r->m_retention.keep)
                                .arg(r->m_retention.days)
                                .arg(r->m_retention.weeks)
                                .arg(r->m_retention.months);
    }
    return parts.join(QLatin1Char(' '));
}

// Uses Verify for the list of names and drops its verdict; tests that need the verdict call Verify
// themselves. The names are sorted by character code, so expected lists have to be written that
// way: "_schema_objects_.sql" before the lower-case names, Chinese names last.
QStringList ArchiveNames(const QString& archive)
{
    QStringList names;
    ZipPacker::Verify(archive, &names);
    names.sort();
    return names;
}

} // namespace

class TestBackupTask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        // This table serves the tests that run BackupWorker inside the test process. The paths are
        // set before Load is called.
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
        bool ok = false;
        // The rows hold what a dump can easily spoil: Chinese text, a quote, NULL, bytes such as
        // 00 and FF in a BLOB, and a table name with a blank. VerifyArchivesRestore compares them
        // after a restore. The DROPs make the script repeatable after an aborted run.
        const QString out = m_server.RunSql(QStringLiteral(R"SQL(
DROP DATABASE IF EXISTS h2_task_a; CREATE DATABASE h2_task_a CHARACTER SET utf8;
CREATE TABLE h2_task_a.user (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB;
INSERT INTO h2_task_a.user VALUES (1, '张三'), (2, 'O''Neil');
CREATE TABLE h2_task_a.`流程 记录` (id INT, note TEXT) ENGINE=MyISAM;
INSERT INTO h2_task_a.`流程 记录` VALUES (1, '审批通过'), (2, NULL);
DROP DATABASE IF EXISTS h2_task_b; CREATE DATABASE h2_task_b;
CREATE TABLE h2_task_b.log_a (id INT, b BLOB) ENGINE=InnoDB;
INSERT INTO h2_task_b.log_a VALUES (1, UNHEX('00FF7F')), (2, 'x');
CREATE TABLE h2_task_b.log_b (id INT) ENGINE=MEMORY;
INSERT INTO h2_task_b.log_b VALUES (7);
)SQL"),
                                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    // Qt calls this before each test function and again before each data row, so a task row a test
    // relies on has to be inserted by that test itself.
    void init() { QVERIFY2(m_oa.Create(), qPrintable(m_oa.LastError())); }

    void parseTaskRules_data()
    {
        // The expected rules are written in the form Describe gives. Only db elements directly
        // below the root count, with the exact name "db" and no prefix.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("two db elements") << R"(<tasks><db name="QM_OA" archive="0" zip="1"/>)"
                                            R"(<db name="QM_OA_ARCHIVE" archive="1">user,log_%,</db></tasks>)"
                                         << "QM_OA|0|1| QM_OA_ARCHIVE|1|0|user,log_%," << true;
        // As soon as the db element has a child element its text is not used as a list: "user,"
        // and "log," are both dropped and the rule covers all tables.
        QTest::newRow("child element means all tables") << R"(<r><db name="a">user,<x/>log,</db></r>)"
                                                        << "a|0|0|" << true;
        QTest::newRow("DB is not db") << R"(<r><DB name="a"/><db name="b"/></r>)"
                                      << "b|0|0|" << true;
        QTest::newRow("prefixed db is not db") << R"(<r xmlns:x="urn:x"><x:db name="a"/><db name="b"/></r>)"
                                               << "b|0|0|" << true;
        QTest::newRow("grandchild db ignored") << R"(<r><g><db name="a"/></g></r>)"
                                               << "" << true;
        // The rule read before the error must not survive: a text that is not well-formed leaves
        // the array empty.
        QTest::newRow("not well-formed") << R"(<r><db name="a"></r>)"
                                         << "" << false;
        QTest::newRow("empty text") << ""
                                    << "" << false;
        // Numbers are read as atoi does: leading blanks are skipped and reading stops at the first
        // other character, so " 12abc" gives 12 and "x" gives 0. A negative zip value is kept as
        // it is. The second element has no name and still becomes a rule.
        QTest::newRow("atoi attributes")
            << R"(<r><db name="a" archive=" 12abc" zip="-3"/><db archive="x"/></r>)"
            << "a|12|-3| |0|0|" << true;
        QTest::newRow("retention attributes")
            << R"(<r><db name="a" zip="1" keep="7" days="14" weeks="8" months="12"/><db name="b" months="6"/></r>)"
            << "a|0|1||7,14,8,12 b|0|0||0,0,0,6" << true;
        // Unlike zip above, a negative retention count becomes 0. In the first rule "3x" gives 3
        // and the others 0; in the second all four are 0, so retention is off and Describe leaves
        // the part out.
        QTest::newRow("retention counts read like the other attributes")
            << R"(<r><db name="a" keep="-2" days="3x" weeks="" months="abc"/><db name="b" keep="-1"/></r>)"
            << "a|0|0||0,3,0,0 b|0|0|" << true;
        // Only the blanks and newlines around the whole list go; those inside an entry belong to
        // the name, as the list is split without trimming.
        QTest::newRow("blanks around the list dropped") << "<r><db name=\"a\">\n  user,log,\n</db></r>"
                                                        << "a|0|0|user,log," << true;
        // The text and CDATA pieces of one element are joined before the list is used: "t<1," and
        // "u," become one list.
        QTest::newRow("entities and CDATA") << R"(<r><db name="a&amp;b"><![CDATA[t<1,]]>u,</db></r>)"
                                            << "a&b|0|0|t<1,u," << true;
        QTest::newRow("other nodes ignored")
            << R"(<?xml version="1.0"?><!-- c --><r>text<!-- c --><db name="a"/></r>)"
            << "a|0|0|" << true;
    }
    void parseTaskRules()
    {
        QFETCH(QString, xml);
        QFETCH(QString, rules);
        QFETCH(bool, wellFormed);
        CDecisionRuleArray array;
        QCOMPARE(array.ParseTaskRules(xml), wellFormed);
        // Compared for rejected texts as well, where the expected string is empty.
        QCOMPARE(Describe(array), rules);
    }

    // Takes one task with both layouts through the program: h2_task_a as a packed time point and
    // h2_task_b as one archive for each table. The results are restored and compared, and a second
    // run over h2_task_b shows that archives already there are passed over.
    void twoRulesThenSecondRun()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        // Given without a trailing separator on purpose; the folders checked below must still lie
        // inside hot.
        const QString hot = install.Root() + QStringLiteral("hot");
        QVERIFY2(m_oa.InsertTask(12, QStringLiteral(R"(<tasks><db name="h2_task_a" archive="0" zip="1"></db>)"
                                                    R"(<db name="h2_task_b" archive="1"/></tasks>)")),
                 qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));

        // The row stores whole seconds. A run that starts at 10:00:00.700 and ends at 10:00:00.900
        // is recorded as 10:00:00, which would lie before the start without this second of slack.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ProgramRun result = RunProgram(install, {QStringLiteral("12")});
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QCOMPARE(result.status, 0);
        const QStringList row = m_oa.TaskRow(12);
        QCOMPARE(row.value(0), QStringLiteral("1"));
        const QDateTime done = QDateTime::fromString(row.value(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(done.isValid() && done >= before && done <= QDateTime::currentDateTime(),
                 qPrintable(row.value(1)));

        // Rule 1: one packed dump folder and its log; rule 2: an archive per table.
        const QString a = hot + QStringLiteral("/h2_task_a/");
        const QStringList aFiles = FilesBelow(a);
        // Checked before the list is indexed: the next line needs an element at position 1.
        QCOMPARE(aFiles.size(), 3);
        // In sorted order the dot of the lock file comes before the digits, and those before the L
        // of the log, so position 1 is the archive. Its first 14 characters are the time point as
        // yyyyMMddHHmmss.
        const QString stamp = aFiles[1].left(14);
        QCOMPARE(aFiles, (QStringList{QStringLiteral(".qmbackup.lock"), stamp + QStringLiteral(".zip"),
                                      QStringLiteral("Log%1.log").arg(stamp)}));
        QCOMPARE(
            ArchiveNames(a + stamp + QStringLiteral(".zip")),
            (QStringList{"_schema_objects_.sql", "manifest.json", "my.ini", "user.sql", "流程 记录.sql"}));
        const QString b = hot + QStringLiteral("/h2_task_b/");
        // The log here carries the stamp taken from h2_task_a: both rules of a run share one time
        // point, however long the first one took.
        QCOMPARE(FilesBelow(b),
                 (QStringList{QStringLiteral(".qmbackup.lock"), QStringLiteral("Log%1.log").arg(stamp),
                              "_schema_objects_.zip", "log_a.zip", "log_b.zip", "manifest.json", "my.ini"}));
        QCOMPARE(ArchiveNames(b + QStringLiteral("log_a.zip")), QStringList{"log_a.sql"});

        // The logs are in GBK with CRLF line ends, hence the \r\n in the expected pieces. The
        // count of 2 covers the tables alone, although the schema item is dumped as well.
        const QString logA = ReadGbk(a + QStringLiteral("Log%1.log").arg(stamp));
        QVERIFY2(logA.contains(QStringLiteral("开始导出 user")) &&
                     logA.contains(QStringLiteral("] 成功\r\n")) &&
                     logA.contains(QStringLiteral("] 共2个数据库表，\r\n")) &&
                     logA.contains(QStringLiteral("] 压缩成功\r\n")),
                 qPrintable(logA));
        const QString logB = ReadGbk(b + QStringLiteral("Log%1.log").arg(stamp));
        QVERIFY2(logB.contains(QStringLiteral("] 0个已存在.\r\n")), qPrintable(logB));
        // The root folder did not exist: code 2 and the creation's result 0 in the program's
        // daily log, each saying what it is.
        const QString daily = ReadGbk(
            install.Root() +
            QStringLiteral("logs/QMBackup/QMBackup%1.log").arg(QDate::currentDate().toString(Qt::ISODate)));
        QVERIFY2(daily.contains(QStringLiteral("] 备份目录不存在（代码2），新建目录：")) &&
                     daily.contains(QStringLiteral("] 新建备份目录的结果代码：0（0表示成功）\r\n")) &&
                     !daily.contains(QStringLiteral("] 2\r\n")) &&
                     daily.contains(QStringLiteral("] 4个导出成功，\r\n")),
                 qPrintable(daily));

        // Names and sizes would not show damaged content, so the scripts are played back and the
        // table checksums compared with the source.
        VerifyArchivesRestore(QStringLiteral("h2_task_a"), {a + stamp + QStringLiteral(".zip")},
                              {"user", "流程 记录"});
        VerifyArchivesRestore(QStringLiteral("h2_task_b"),
                              {b + QStringLiteral("log_a.zip"), b + QStringLiteral("log_b.zip")},
                              {"log_a", "log_b"});

        // A later run: per-table archives that exist are passed over.
        while (CurrentStamp() == stamp)
            QTest::qSleep(100);
        // Orders are stored for task 12 a second time, now for h2_task_b alone; the run below must
        // work from these.
        QVERIFY2(m_oa.InsertTask(12, QStringLiteral(R"(<tasks><db name="h2_task_b" archive="1"/></tasks>)")),
                 qPrintable(m_oa.LastError()));
        result = RunProgram(install, {QStringLiteral("12")});
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QCOMPARE(result.status, 0);
        // The stamp in the name has a fixed width, so sorting by name is sorting by time and
        // last() is the log of the second run.
        const QStringList logs = QDir(b).entryList({QStringLiteral("Log*.log")}, QDir::Files, QDir::Name);
        QCOMPARE(logs.size(), 2);
        const QString second = ReadGbk(b + logs.last());
        // No table is dumped again; only the schema item, which changes without its tables.
        QVERIFY2(second.contains(QStringLiteral("] 2个已存在.\r\n")) &&
                     second.count(QStringLiteral("开始导出")) == 1 &&
                     second.contains(QStringLiteral("开始导出视图、存储过程和事件")),
                 qPrintable(second));
    }

    void noOrders_data()
    {
        // Empty orders, NULL orders and no row for the task must look the same from outside. The
        // values '9' and 'old' are marks the program would not leave standing if it wrote to the
        // row.
        QTest::addColumn<QString>("insert");
        QTest::newRow("empty EXT_DATA") << "INSERT INTO OFFICE_TASK VALUES (7, '', '9', 'old');";
        QTest::newRow("NULL EXT_DATA") << "INSERT INTO OFFICE_TASK VALUES (7, NULL, '9', 'old');";
        QTest::newRow("no row") << "INSERT INTO OFFICE_TASK VALUES (8, '<r/>', '9', 'old');";
    }
    void noOrders()
    {
        QFETCH(QString, insert);
        bool ok = false;
        m_server.RunSql(insert, kOa, &ok);
        QVERIFY(ok);
        // The whole table is kept as text and compared after the run: a refused start may change
        // neither this task's row nor another's.
        const QString before = m_server.RunSql(QStringLiteral("SELECT * FROM OFFICE_TASK;"), kOa);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        // The second argument must have no influence on the result.
        const ProgramRun result = RunProgram(install, {QStringLiteral("7"), QStringLiteral("ignored")});
        QCOMPARE(result.out, QStringLiteral("-ERR 规则<7>正在执行中!"));
        QCOMPARE(result.status, 1);
        QCOMPARE(m_server.RunSql(QStringLiteral("SELECT * FROM OFFICE_TASK;"), kOa), before);
    }

    // Dump program missing, with a quote, a double quote, a backslash and Chinese in the
    // installation path: the failure text reaches EXEC_MSG unchanged, over either connection.
    void dumpProgramMissing_data()
    {
        QTest::addColumn<QString>("charset");
        QTest::newRow("utf8 OA database") << "utf8";
        QTest::newRow("gbk OA database") << "gbk";
    }
    void dumpProgramMissing()
    {
        QFETCH(QString, charset);
        bool ok = false;
        // Converts both the database default and the table, so the message column itself holds GBK
        // in the second row and the text has to survive the conversion on the way in.
        m_server.RunSql(QStringLiteral("ALTER DATABASE h2_task_oa CHARACTER SET %1;"
                                       "ALTER TABLE OFFICE_TASK CONVERT TO CHARACTER SET %1;")
                            .arg(charset),
                        kOa, &ok);
        QVERIFY(ok);
        // The folder is named it's "oa"\安装 目录: characters that matter in SQL, in a shell and in
        // the client's output all occur in one path.
        TaskInstallation install(QStringLiteral("it's \"oa\"\\安装 目录"));
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        QVERIFY2(m_oa.InsertTask(3, QStringLiteral(R"(<tasks><db name="h2_task_a"/></tasks>)")),
                 qPrintable(m_oa.LastError()));
        QVERIFY2(
            m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), install.Root() + QStringLiteral("hot/")),
            qPrintable(m_oa.LastError()));
        const ProgramRun result =
            RunProgram(install, {QStringLiteral("3")}, install.Root() + QStringLiteral("nothing"));
        // Root() ends with a separator and the pattern brings its own, so one is cut off;
        // otherwise the expected path would have two.
        const QString text =
            QStringLiteral("找不到程序文件%1/mysql5/bin/mysqldump").arg(install.Root().chopped(1));
        QCOMPARE(result.out, QStringLiteral("-ERR ") + text);
        QCOMPARE(result.status, 1);
        // The client escapes backslashes in its output, which would alter the path. HEX avoids
        // that, and CONVERT to utf8mb4 first makes the bytes the same for the GBK table as for the
        // UTF-8 one.
        QCOMPARE(m_server
                     .RunSql(QStringLiteral(
                                 "SELECT EXEC_FLAG, HEX(CONVERT(EXEC_MSG USING utf8mb4)) FROM OFFICE_TASK "
                                 "WHERE TASK_ID = 3;"),
                             kOa)
                     .trimmed(),
                 QStringLiteral("2\t") + Hex(text));
    }

    void oaDatabaseUnreachable()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        // The last argument writes a port into Service.ini on which no server listens; the rest of
        // the settings are the valid ones.
        install.WriteServiceIni(m_server, kOa, UnusedPort());
        // The argument is not a clean number, yet what gets reported is the failed connection.
        const ProgramRun result = RunProgram(install, {QStringLiteral("12abc")});
        // The client library's own reason follows.
        QVERIFY2(
            result.out.startsWith(QStringLiteral("-ERR 数据库h2_task_oa连接失败! Can't connect to server")),
            qPrintable(result.out));
        QCOMPARE(result.status, 1);
    }

    // Where the backup root comes from: HOT_BACKUP_PATH, else beside DEFAULT_ATTACH_PATH.
    void backupRoot_data()
    {
        // The installation folder is not known while the rows are built, so they hold {root} and
        // the test puts the real path in.
        QTest::addColumn<QString>("hot");
        QTest::addColumn<QString>("attach");
        QTest::addColumn<QString>("root"); // relative to the installation root
        QTest::newRow("hot without separator") << "{root}hot"
                                               << ""
                                               << "hot/";
        QTest::newRow("hot with separator") << "{root}hot/"
                                            << ""
                                            << "hot/";
        // Without HOT_BACKUP_PATH the root is a folder bak next to the attach folder, not inside
        // it: {root}files/attach/ in the next row gives files/bak/, with or without the final
        // separator.
        QTest::newRow("attach folder") << ""
                                       << "{root}attach"
                                       << "bak/";
        QTest::newRow("attach with separator") << ""
                                               << "{root}files/attach/"
                                               << "files/bak/";
        // "../attach" is meant from the program folder, wherever the program was started.
        QTest::newRow("no parameters") << ""
                                       << ""
                                       << "bak/";
    }
    void backupRoot()
    {
        QFETCH(QString, hot);
        QFETCH(QString, attach);
        QFETCH(QString, root);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        // The program is started in this folder. If "../attach" were taken from here, the backup
        // would land in bin/bak instead of bak, so the last row would fail.
        QDir().mkpath(install.Root() + QStringLiteral("bin/sub"));
        // The parent of the attach folder exists here, but attach itself is not created in any
        // row.
        QDir().mkpath(install.Root() + QStringLiteral("files"));
        if (!hot.isEmpty())
            QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"),
                                       hot.replace(QStringLiteral("{root}"), install.Root())),
                     qPrintable(m_oa.LastError()));
        if (!attach.isEmpty())
            QVERIFY2(m_oa.SetParameter(QStringLiteral("DEFAULT_ATTACH_PATH"),
                                       attach.replace(QStringLiteral("{root}"), install.Root())),
                     qPrintable(m_oa.LastError()));
        QVERIFY2(
            m_oa.InsertTask(5, QStringLiteral("<r><db name=\"h2_task_b\" archive=\"1\">log_b,</db></r>")),
            qPrintable(m_oa.LastError()));
        const ProgramRun result =
            RunProgram(install, {QStringLiteral("5")}, QString(), install.Root() + QStringLiteral("bin/sub"));
        QCOMPARE(result.out, QStringLiteral("+OK"));
        const QString folder = install.Root() + root + QStringLiteral("h2_task_b/");
        QVERIFY2(QFileInfo(folder + QStringLiteral("log_b.zip")).isFile(), qPrintable(folder));
    }

    // A dump program that fails after its progress line, one killed mid-table, one that
    // exits 0 with a cut file: the table is failed in both layouts and the task says so.
    void dumpProgramFails_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("reason");
        // The script's own message on standard error is ordinary dump output; the reason expected
        // is the exit code, since nothing but the code tells the failure for certain in all three
        // rows.
        QTest::newRow("exits 5") << "echo 'mysqldump: Got errno 28 on write' >&2\nexit 5\n"
                                 << "导出程序以退出码5结束";
        // $$ is the shell running the script, so the program sees its direct child die by signal 9
        // and not an exit code.
        QTest::newRow("killed") << "kill -9 $$\n"
                                << "导出程序被信号9终止";
        // The exit code claims success. Only the content gives it away: the file ends inside an
        // INSERT and has no closing comment.
        QTest::newRow("exit 0, cut file") << "exit 0\n"
                                          << "导出文件不完整";
    }
    void dumpProgramFails()
    {
        QFETCH(QString, ending);
        QFETCH(QString, reason);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        // Announces the table as the real program does, then writes the start of an INSERT. So at
        // the moment of failure there is a progress line and a partial file that has to be
        // removed.
        WriteFakeDump(install, QStringLiteral("echo \"-- Retrieving table structure for table $t...\" >&2\n"
                                              "printf 'INSERT INTO `x` VALUES (1,' > \"$out\"\n") +
                                   ending);
        QVERIFY2(m_oa.InsertTask(9, QStringLiteral(R"(<r><db name="h2_task_a" zip="1">user,</db>)"
                                                   R"(<db name="h2_task_b" archive="1">log_a,</db></r>)")),
                 qPrintable(m_oa.LastError()));
        const ProgramRun result = RunProgram(install, {QStringLiteral("9")});
        // The same program dumps the schema item last, which fails as well.
        const QString text =
            QStringLiteral("2个表导出失败，最后一个失败：_schema_objects_.sql导出失败：") + reason;
        // The 2 counts user from the first rule and log_a from the second. The schema item is
        // named as the last failure but does not raise the number of failed tables.
        QCOMPARE(result.out, QStringLiteral("-ERR ") + text);
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(9), (QStringList{QStringLiteral("2"), text}));

        // The archive of the time point holds my.ini and the manifest only; no per-table archive.
        const QString a = hot + QStringLiteral("h2_task_a/");
        // The time point begins with the year, so "2*.zip" picks its archive and no table archive.
        const QStringList archives = QDir(a).entryList({QStringLiteral("2*.zip")}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        QCOMPARE(ArchiveNames(a + archives.first()), (QStringList{"manifest.json", "my.ini"}));
        QVERIFY(!QFileInfo::exists(hot + QStringLiteral("h2_task_b/log_a.zip")));
        // The unpacked script is checked as well: a cut log_a.sql left behind would look like a
        // finished dump.
        QVERIFY(!QFileInfo::exists(hot + QStringLiteral("h2_task_b/log_a.sql")));
        VerifyNothingIncomplete(hot);
        // Archive and log share the time point, so the first 14 characters of the archive's name
        // lead to the matching log.
        const QString log = ReadGbk(a + QStringLiteral("Log%1.log").arg(archives.first().left(14)));
        QVERIFY2(log.contains(reason) && log.contains(QStringLiteral("user导出失败")), qPrintable(log));
    }

    // archive="1": a table whose dump failed gets no archive and is dumped by the next
    // run; an archive cut short is not passed over as existing either.
    void archiveRerunAfterFailure()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        // Only log_a fails; other dumps are handed to the real program. The exec replaces the
        // shell, so the exit code and signals are those of the real program.
        WriteFakeDump(install, QStringLiteral("if [ \"$t\" = log_a ]; then\n"
                                              "  echo \"-- Retrieving table structure for table $t...\" >&2\n"
                                              "  exit 5\nfi\nexec '%1' \"$@\"\n")
                                   .arg(RealDump()));
        QVERIFY2(m_oa.InsertTask(10, QStringLiteral(R"(<r><db name="h2_task_b" archive="1"/></r>)")),
                 qPrintable(m_oa.LastError()));
        ProgramRun result = RunProgram(install, {QStringLiteral("10")});
        const QString text =
            QStringLiteral("1个表导出失败，最后一个失败：log_a导出失败：导出程序以退出码5结束");
        QCOMPARE(result.out, QStringLiteral("-ERR ") + text);
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(10).value(0), QStringLiteral("2"));
        const QString b = hot + QStringLiteral("h2_task_b/");
        QVERIFY(!QFileInfo::exists(b + QStringLiteral("log_a.zip")));
        // The failure of log_a, which is dumped in the same run, must not cost log_b its archive.
        QCOMPARE(ArchiveNames(b + QStringLiteral("log_b.zip")), QStringList{"log_b.sql"});
        VerifyNothingIncomplete(hot);

        // Cut log_b.zip short, as a crash while writing it would have.
        QFile cut(b + QStringLiteral("log_b.zip"));
        // A zip file keeps its directory at the end, so half a file cannot be opened as an archive
        // even though its name is the final one.
        QVERIFY(cut.resize(cut.size() / 2));
        // With the script gone the second run uses the real dump program, which makes success
        // possible for log_a.
        QVERIFY(QFile::remove(install.Root() + QStringLiteral("mysql5/bin/mysqldump")));
        QTest::qSleep(1100); // a new log name for the second run
        result = RunProgram(install, {QStringLiteral("10")});
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QCOMPARE(result.status, 0);
        QCOMPARE(m_oa.TaskRow(10).value(0), QStringLiteral("1"));
        QCOMPARE(ArchiveNames(b + QStringLiteral("log_a.zip")), QStringList{"log_a.sql"});
        QCOMPARE(ArchiveNames(b + QStringLiteral("log_b.zip")), QStringList{"log_b.sql"});
        VerifyNothingIncomplete(hot);
        const QStringList logs = QDir(b).entryList({QStringLiteral("Log*.log")}, QDir::Files, QDir::Name);
        QCOMPARE(logs.size(), 2);
        const QString second = ReadGbk(b + logs.last());
        // log_b must appear among the dumped tables and not among the existing ones: a file of the
        // right name is passed over only if it can be read as an archive.
        QVERIFY2(second.contains(QStringLiteral("开始导出 log_a")) &&
                     second.contains(QStringLiteral("开始导出 log_b")) &&
                     second.contains(QStringLiteral("] 0个已存在.\r\n")),
                 qPrintable(second));
    }

    // A real dump into a folder that fills up: a 256 KiB tmpfs when the test may mount
    // one (root), otherwise a 256 KiB file-size limit on the program and its children.
    void realDumpIntoFullFolder()
    {
        bool ok = false;
        // The rows come from MariaDB's sequence tables. Each text is 4 times 32 characters, so
        // 20000 rows make about 2.5 million bytes, roughly ten times the 256 KiB available.
        const QString out = m_server.RunSql(QStringLiteral(R"SQL(
DROP DATABASE IF EXISTS h2_task_c; CREATE DATABASE h2_task_c;
CREATE TABLE h2_task_c.big (id INT PRIMARY KEY, t TEXT) ENGINE=InnoDB;
INSERT INTO h2_task_c.big SELECT seq, REPEAT(MD5(seq), 4) FROM h2_task_c.seq_1_to_20000;
)SQL"),
                                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("full/");
        QDir().mkpath(hot);
        // Fails without the right to mount, and the result then selects the file-size limit
        // instead. Both ways stop the dump in the middle, with different errno values.
        const bool mounted =
            ::mount("tmpfs", QFile::encodeName(hot).constData(), "tmpfs", 0, "size=256k") == 0;
        qInfo("full folder: %s", mounted ? "256 KiB tmpfs" : "RLIMIT_FSIZE 256 KiB");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(11, QStringLiteral(R"(<r><db name="h2_task_c"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        if (!mounted) {
            // Runs in the child between fork and exec, so the limit holds for the program and what
            // it starts but not for the test process. A write past it gives EFBIG only where
            // SIGXFSZ does not end the writer.
            process.setChildProcessModifier([] {
                const rlimit limit{256 * 1024, 256 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        // Started in two steps, not through RunProgram, because the child modifier has to be set
        // on the QProcess first.
        StartProgram(process, install, {QStringLiteral("11")});
        const ProgramRun result = FinishProgram(process);
        const QStringList row = m_oa.TaskRow(11);
        // The file list and the log are read before the unmount, which takes the content of the
        // folder away with it. The checks come afterwards, so a failed one does not leave the
        // tmpfs mounted.
        const QStringList files = FilesBelow(hot);
        const QStringList logs = files.filter(QRegularExpression(QStringLiteral("/Log\\d+\\.log$")));
        const QString log = logs.isEmpty() ? QString() : ReadGbk(hot + logs.first());
        if (mounted)
            ::umount(QFile::encodeName(hot).constData());
        // The views-and-routines dump, made while the table is, may be the last to fail.
        QVERIFY2(result.out.startsWith(QStringLiteral("-ERR 1个表导出失败，最后一个失败：")) &&
                     result.out.contains(QStringLiteral("导出失败：")),
                 qPrintable(result.out));
        QCOMPARE(result.status, 1);
        QCOMPARE(row.value(0), QStringLiteral("2"));
        // The row must hold the very text of the status line, without the "-ERR " in front.
        QCOMPARE(QStringLiteral("-ERR ") + row.value(1), result.out);
        // A full folder must leave neither a cut big.sql nor a work file.
        for (const QString& name : files)
            QVERIFY2(!name.endsWith(QLatin1String("big.sql")) && !name.contains(QLatin1String(".qmbackup-")),
                     qPrintable(files.join(QLatin1Char(' '))));
        // The stream's failed write is told with its errno (the stream's partial file is gone
        // by then, so the log has room for the line).
        const QString error = QString::fromLocal8Bit(std::strerror(mounted ? ENOSPC : EFBIG));
        // Matches the file name as a run of characters other than blanks, so the path must not
        // contain one. The system's error text is escaped because it may hold characters with a
        // meaning in a pattern.
        QVERIFY2(log.contains(QRegularExpression(QStringLiteral("批量导出中断（写入文件\\S+失败：%1）")
                                                     .arg(QRegularExpression::escape(error)))),
                 qPrintable(log));
        QVERIFY2(!log.contains(QLatin1String("Unknown error")), qPrintable(log));
    }

    // Orders and databases that cannot give a backup: "-ERR" with their own text, flag 2,
    // and no folder for a database that could not be surveyed.
    void refusedTasks_data()
    {
        QTest::addColumn<QString>("orders");
        QTest::addColumn<QString>("hot"); // "{file}": a regular file stands where the root should be
        QTest::addColumn<QString>("text");
        // The name is valid, but the server has no such database. The server's own reason must
        // follow the program's text, and the test later checks that no folder was made.
        QTest::newRow("missing database") << R"(<r><db name="h2_task_none"/></r>)"
                                          << ""
                                          << "数据库h2_task_none连接失败! Unknown database 'h2_task_none'";
        QTest::newRow("not well-formed") << R"(<r><db name="h2_task_a"></r>)"
                                         << ""
                                         << "任务<4>的规则不是格式正确的XML";
        // The element exists in capitals only, which does not count, so the orders are well-formed
        // but contain no rule.
        QTest::newRow("no db element") << R"(<r><DB name="h2_task_a"/></r>)"
                                       << ""
                                       << "任务<4>的规则中没有db元素";
        QTest::newRow("root is a file") << R"(<r><db name="h2_task_a"/></r>)"
                                        << "{file}"
                                        << "不能创建备份文件夹{hot}：Not a directory";
    }
    void refusedTasks()
    {
        QFETCH(QString, orders);
        QFETCH(QString, hot);
        QFETCH(QString, text);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString root = install.Root() + QStringLiteral("hot/");
        // The file is called hot while the parameter says hot/, so creating the folder meets a
        // regular file on its path and the system answers "Not a directory".
        if (hot == QLatin1String("{file}"))
            WriteWholeFile(install.Root() + QStringLiteral("hot"), "not a folder");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), root), qPrintable(m_oa.LastError()));
        text.replace(QStringLiteral("{hot}"), root);
        QVERIFY2(m_oa.InsertTask(4, orders), qPrintable(m_oa.LastError()));
        const ProgramRun result = RunProgram(install, {QStringLiteral("4")});
        QCOMPARE(result.out, QStringLiteral("-ERR ") + text);
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(4), (QStringList{QStringLiteral("2"), text}));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("h2_task_none")));
        // In the row with the regular file there is no folder to look into, and in the other rows
        // the root need not have been created.
        if (QFileInfo(root).isDir())
            QCOMPARE(FilesBelow(root), QStringList());
    }

    // Orders naming a table twice, a table that is not there, or a pattern that matches
    // nothing, run by the real program: each table is saved once, a name that is no table
    // fails the task with a line of its own, a pattern that matches nothing is only told.
    void listedTables_data()
    {
        QTest::addColumn<QString>("orders");
        QTest::addColumn<QString>("text");      // the status line after "+OK" or "-ERR "
        QTest::addColumn<QStringList>("saved"); // in the time point's archive, or the folder's archives
        QTest::addColumn<QString>("logLine");
        // %1 occurs twice and is replaced in both places by the table name, %2 by the database.
        // For nosuch the text says that one table failed and that h2_task_a has no table nosuch.
        const QString missing = QStringLiteral("1个表导出失败，最后一个失败：%1导出失败：数据库%2中没有表%1");
        // What a time point's archive holds besides tables; the next line is the same for the
        // layout with one archive for each table, where the schema item is a zip of its own.
        const QStringList point{"_schema_objects_.sql", "manifest.json", "my.ini"};
        const QStringList folder{"_schema_objects_.zip", "manifest.json", "my.ini"};
        // user is named twice and matched by u%, yet there is one user.sql and the log counts one
        // table.
        QTest::newRow("named twice and matched, packed time point")
            << R"(<r><db name="h2_task_a" zip="1">user,u%,user,</db></r>)"
            << "" << point + QStringList{"user.sql"} << "] 共1个数据库表，";
        QTest::newRow("named twice and matched, table archives")
            << R"(<r><db name="h2_task_b" archive="1">log_a,log_%,log_a,</db></r>)"
            << "" << folder + QStringList{"log_a.zip", "log_b.zip"} << "] 共2个数据库表，";
        // The missing name fails the task, but user is still saved: one bad entry does not stop
        // the others.
        QTest::newRow("missing name, packed time point")
            << R"(<r><db name="h2_task_a" zip="1">user,nosuch,</db></r>)"
            << missing.arg("nosuch", "h2_task_a") << point + QStringList{"user.sql"}
            << "] 数据库h2_task_a中没有表nosuch\r\n";
        QTest::newRow("missing name, table archives")
            << R"(<r><db name="h2_task_b" archive="1">nosuch,log_b,</db></r>)"
            << missing.arg("nosuch", "h2_task_b") << folder + QStringList{"log_b.zip"}
            << "] nosuch导出失败\r\n";
        // Table names are compared with their case, so USER is missing although user exists. The
        // archive is written all the same, without a table in it.
        QTest::newRow("name in another case")
            << R"(<r><db name="h2_task_a" zip="1">USER,</db></r>)" << missing.arg("USER", "h2_task_a")
            << point << "] 数据库h2_task_a中没有表USER\r\n";
        // A pattern without a match is different from a missing name: the log tells of it and the
        // task still ends with +OK.
        QTest::newRow("pattern matching nothing")
            << R"(<r><db name="h2_task_a" zip="1">zz%,user,</db></r>)"
            << "" << point + QStringList{"user.sql"} << "] 没有与zz%相符的表\r\n";
        // The quotes belong to the pattern, so it matches nothing. If they changed the query
        // instead, tables of h2_task_a would turn up in the archive.
        QTest::newRow("quotes in a pattern") << R"(<r><db name="h2_task_a" zip="1">%' OR '1'='1,</db></r>)"
                                             << "" << point << "] 没有与%' OR '1'='1相符的表\r\n";
        QTest::newRow("quotes in a name")
            << R"(<r><db name="h2_task_a" zip="1">x' OR '1'='1,user,</db></r>)"
            << missing.arg("x' OR '1'='1", "h2_task_a") << point + QStringList{"user.sql"}
            << "] 数据库h2_task_a中没有表x' OR '1'='1\r\n";
    }
    void listedTables()
    {
        QFETCH(QString, orders);
        QFETCH(QString, text);
        QFETCH(QStringList, saved);
        QFETCH(QString, logLine);
        // The rows append the tables at the end, while the lists compared with it below are in
        // sorted order.
        saved.sort();
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(61, orders), qPrintable(m_oa.LastError()));
        const ProgramRun result = RunProgram(install, {QStringLiteral("61")});
        const bool passed = text.isEmpty();
        QCOMPARE(result.out, passed ? QStringLiteral("+OK") : QStringLiteral("-ERR ") + text);
        QCOMPARE(result.status, passed ? 0 : 1);
        QCOMPARE(m_oa.TaskRow(61).value(0), passed ? QStringLiteral("1") : QStringLiteral("2"));
        if (!passed)
            QCOMPARE(m_oa.TaskRow(61).value(1), text);

        // Takes the text between the first two double quotes. For <r><db name="h2_task_a" zip="1">
        // that is h2_task_a, so name has to stay the first attribute in the rows above.
        const QString database = orders.section(QLatin1Char('"'), 1, 1);
        const QString db = hot + database + QLatin1Char('/');
        const QStringList logs = QDir(db).entryList({QStringLiteral("Log*.log")}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        const QString log = ReadGbk(db + logs.first());
        QVERIFY2(log.contains(logLine), qPrintable(log));
        const QStringList archives = QDir(db).entryList({QStringLiteral("2*.zip")}, QDir::Files);
        // zip="1" in the orders tells the packed layout, where the tables are inside one archive.
        // Otherwise the folder itself is listed, less the lock file and the log, which are there
        // in both layouts.
        if (orders.contains(QLatin1String("zip=\"1\""))) {
            QCOMPARE(archives.size(), 1);
            QVERIFY(ZipPacker::Verify(db + archives.first()));
            QCOMPARE(ArchiveNames(db + archives.first()), saved);
        } else {
            QStringList files = FilesBelow(db);
            files.removeAll(QStringLiteral(".qmbackup.lock"));
            files.removeAll(logs.first());
            QCOMPARE(files, saved);
        }
        VerifyNothingIncomplete(hot);
    }

    // Failures that must say what happened: the errno of the call that failed, which of
    // the settings file or the server refused, and never an empty text.
    void failureTexts_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("orders");
        QTest::addColumn<QString>("text");  // after "-ERR "; {hot}: the backup root, {ini}: Service.ini
        QTest::addColumn<bool>("exact");    // otherwise the status line starts with it
        QTest::addColumn<bool>("recorded"); // the task's row carries the text
        const QString a = QStringLiteral(R"(<r><db name="h2_task_a"/></r>)");
        // Both tables of h2_task_a count as failed although none was tried: the folder for the
        // database cannot be created. The OA database is not affected, so the text reaches the
        // row.
        QTest::newRow("read-only backup root")
            << "read-only root" << a
            << "2个表导出失败，最后一个失败：不能创建文件夹{hot}h2_task_a/：Read-only file system" << true
            << true;
        // Only the start is compared, since the server goes on with the user and host. Nothing can
        // be recorded, as the row lies in the database that refused the connection.
        QTest::newRow("wrong password")
            << "wrong password" << a << "数据库h2_task_oa连接失败! Access denied for user " << false << false;
        // Without settings the database name in the text is QM_OA, the name in use when
        // Service.ini gives none, and not the test's h2_task_oa.
        QTest::newRow("no Service.ini")
            << "no settings" << a
            << "数据库QM_OA连接失败! 设置文件{ini}不能读取：No such file or directory。 " << false << false;
        QTest::newRow("Service.ini is a FIFO")
            << "settings FIFO" << a << "数据库QM_OA连接失败! 设置文件{ini}不能读取：不是普通文件。" << true
            << false;
        // The rule has no list, so no table is counted and the text stands alone. The next row has
        // the same fault but lists user, which counts as one failed table and puts the usual
        // beginning in front.
        QTest::newRow("db without a name") << ""
                                           << R"(<r><db/></r>)"
                                           << "规则中的db元素没有数据库名称" << true << true;
        QTest::newRow("db with an empty name and a list")
            << ""
            << R"(<r><db name="">user,</db></r>)"
            << "1个表导出失败，最后一个失败：规则中的db元素没有数据库名称" << true << true;
    }
    void failureTexts()
    {
        QFETCH(QString, fault);
        QFETCH(QString, orders);
        QFETCH(QString, text);
        QFETCH(bool, exact);
        QFETCH(bool, recorded);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        const QString ini = install.Root() + QStringLiteral("bin/Service.ini");
        // The pipe takes the place of Service.ini, so it must not be written as a file as well;
        // writing to it would block without a reader.
        if (fault == QLatin1String("settings FIFO"))
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        else if (fault != QLatin1String("no settings"))
            install.WriteServiceIni(m_server, kOa);
        if (fault == QLatin1String("wrong password"))
            QVERIFY(IniFile::Write(ini, QStringLiteral("MYSQL"), QStringLiteral("PASSWORD"),
                                   QStringLiteral("not the password")));
        const QString hot = install.Root() + QStringLiteral("hot/");
        // The folder has to exist before the tmpfs can be mounted over it.
        QDir().mkpath(hot);
        bool mounted = false;
        if (fault == QLatin1String("read-only root")) {
            mounted =
                ::mount("tmpfs", QFile::encodeName(hot).constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
            if (!mounted)
                QSKIP("a read-only file system needs a tmpfs mount (root)");
        }
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(62, orders), qPrintable(m_oa.LastError()));

        QProcess process;
        StartProgram(process, install, {QStringLiteral("62")});
        // Bounded: a program blocked on the FIFO is set free by a writer that comes and goes.
        const bool ended = process.waitForFinished(120000);
        // Opening without blocking succeeds only if something reads the pipe, and closing at once
        // gives that reader its end of file. With no reader, open gives -1 and close merely fails.
        if (!ended) {
            ::close(::open(QFile::encodeName(ini).constData(), O_WRONLY | O_NONBLOCK));
            process.kill();
        }
        const ProgramRun result = FinishProgram(process);
        if (mounted)
            ::umount(QFile::encodeName(hot).constData());
        // Checked after the unmount, so that a run that hung does not leave the read-only folder
        // mounted for the tests that follow.
        QVERIFY2(ended, "the program did not end");
        text.replace(QStringLiteral("{hot}"), hot).replace(QStringLiteral("{ini}"), ini);
        if (exact)
            QCOMPARE(result.out, QStringLiteral("-ERR ") + text);
        else
            QVERIFY2(result.out.startsWith(QStringLiteral("-ERR ") + text), qPrintable(result.out));
        QCOMPARE(result.status, 1);
        // Without a connection to the OA database the flag must still be NULL, as it was inserted:
        // the failure is told in the status line alone.
        if (recorded)
            QCOMPARE(m_oa.TaskRow(62), (QStringList{QStringLiteral("2"), text}));
        else
            QCOMPARE(m_oa.TaskRow(62).value(0), QStringLiteral("NULL"));
    }

    // A run's failure text tells of that run alone: a worker whose run failed and whose
    // next run saved everything has no failure left to tell.
    void failureTextOfThisRunOnly()
    {
        FakeInstallation folders(QStringLiteral("QMBackup"));
        const QString root = folders.Root() + QStringLiteral("hot/");
        QVERIFY(QDir().mkpath(root));
        const CQMSetup setup = m_server.Setup(kOa);
        // One worker serves both runs. With a new one for each, a text left from the first run
        // could not show.
        BackupWorker worker(setup, m_language);
        // The empty name makes the first run fail; the second has a real database and succeeds.
        for (const QString& name : {QString(), QStringLiteral("h2_task_b")}) {
            // Clears the rule of the run before; with it still there the second run would fail for
            // the old reason.
            worker.Rules().Clear();
            auto rule = std::make_unique<CDecisionRule>();
            rule->m_strDatabase = name;
            rule->m_nArchive = 1;
            rule->m_strTableList = QStringLiteral("log_b,");
            worker.Rules().Add(std::move(rule));
            const RunTally tally = worker.RunRules(BackupTarget{root, QStringLiteral("20260101120000")});
            QCOMPARE(tally.Succeeded(), !name.isEmpty());
            // The first run gives the text about the missing name, the second an empty string.
            QCOMPARE(tally.LastFailure(),
                     name.isEmpty() ? QStringLiteral("规则中的db元素没有数据库名称") : QString());
        }
    }

    // A server of its own is killed (SIGKILL) while the dump of a large table flows: the
    // stream ends with the program's lost-connection error, the table's own run then finds
    // no server, and the failure text carries the program's reason.
    void serverKilledMidDump()
    {
        QTemporaryDir serverFolder;
        const QString script =
            qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/scripts/test-server.sh");
        // True only if the script ended by itself with code 0 within three minutes. The folder
        // passed along holds the server's files, so start and stop refer to the same server.
        const auto control = [&](const QString& command) {
            QProcess process;
            process.start(script, {command, serverFolder.path()});
            return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit &&
                   process.exitCode() == 0;
        };
        QVERIFY(control(QStringLiteral("start")));
        const QByteArray sharedServer = qgetenv("QM_TEST_SERVER_ENV");
        // TestServer::Load finds its server through this variable, so it points to the private
        // server just for the one call. It is set back before the result is checked: a failed
        // check leaves the function, and later tests must find the shared server.
        qputenv("QM_TEST_SERVER_ENV", QFile::encodeName(serverFolder.filePath(QStringLiteral("server.env"))));
        TestServer dying;
        QString why;
        const bool loaded = TestServer::Load(&dying, &why);
        qputenv("QM_TEST_SERVER_ENV", sharedServer);
        QVERIFY2(loaded, qPrintable(why));
        // The private server needs its own task tables; m_oa belongs to the shared one, which this
        // test must not disturb.
        OaTaskTables oa(dying, kOa);
        QVERIFY2(oa.Create(), qPrintable(oa.LastError()));
        bool ok = false;
        const QString out = dying.RunSql(QStringLiteral(R"SQL(
CREATE DATABASE h2_task_k; CREATE TABLE h2_task_k.big (id INT PRIMARY KEY, t TEXT) ENGINE=InnoDB;
INSERT INTO h2_task_k.big SELECT seq, REPEAT(MD5(seq), 4) FROM h2_task_k.seq_1_to_20000;
)SQL"),
                                         QString(), &ok);
        QVERIFY2(ok, qPrintable(out));

        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(dying, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(oa.LastError()));
        QVERIFY2(oa.InsertTask(71, QStringLiteral(R"(<r><db name="h2_task_k"/></r>)")),
                 qPrintable(oa.LastError()));
        // The table dump over the stream kills the server once its first bytes passed (and the
        // views-and-routines dump, begun first, has long ended); every other run is the real one.
        const QString status = install.Root() + QStringLiteral("stream-status");
        // Three ways through the script: without --add-drop-table it is the dump of views and
        // routines and runs normally; without a result file it is the stream, which loses its
        // server; otherwise it is the table's own run. A pipeline reports the status of its last
        // command, so the real program's exit code goes through a file to become the script's own.
        WriteFakeDump(
            install, QStringLiteral("case \" $* \" in *' --add-drop-table '*) ;; *) exec '%1' \"$@\";; esac\n"
                                    "if [ -z \"$out\" ]; then\n"
                                    "  { '%1' \"$@\"; echo $? > '%2'; } | "
                                    "{ head -c 4096; sleep 2; kill -9 $(cat '%3'); cat; }\n"
                                    "  exit $(cat '%2')\n"
                                    "fi\n"
                                    "exec '%1' \"$@\"\n")
                         .arg(RealDump(), status, serverFolder.filePath(QStringLiteral("mariadbd.pid"))));
        const ProgramRun result = RunProgram(install, {QStringLiteral("71")});
        // The result is not checked, as the server process has already been killed.
        control(QStringLiteral("stop"));
        QCOMPARE(result.status, 1);
        // The text must come from the table's own run after the stream broke: a refused
        // connection, not the lost one that ended the stream.
        const QRegularExpression text(QStringLiteral(
            "^-ERR 1个表导出失败，最后一个失败：big导出失败：mysqldump: .*Can't connect to server on "
            "'127\\.0\\.0\\.1'"));
        QVERIFY2(text.match(result.out).hasMatch(), qPrintable(result.out));
        // The stream did end on the lost connection, not on the test's wrapper.
        QCOMPARE(ReadWholeFile(status).trimmed(), QStringLiteral("2"));
        VerifyNothingIncomplete(hot);
    }

    // Two tasks for one database started together: each waits for the other's folder
    // lock, each writes its own time point, both archives are complete.
    void twoRunsOneDatabase()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        // The pause before each dump makes the runs last for seconds, so the second one really
        // finds the folder in use.
        WriteFakeDump(install, QStringLiteral("sleep 1\nexec '%1' \"$@\"\n").arg(RealDump()));
        QVERIFY2(m_oa.InsertTask(21, QStringLiteral(R"(<r><db name="h2_task_a" zip="1"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(22, QStringLiteral(R"(<r><db name="h2_task_a" zip="1"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess first;
        QProcess second;
        // Both programs are started before either is waited for; with RunProgram the second would
        // start only after the first had ended.
        StartProgram(first, install, {QStringLiteral("21")});
        StartProgram(second, install, {QStringLiteral("22")});
        const ProgramRun one = FinishProgram(first);
        const ProgramRun two = FinishProgram(second);
        QCOMPARE(one.out, QStringLiteral("+OK"));
        QCOMPARE(two.out, QStringLiteral("+OK"));
        QCOMPARE(one.status + two.status, 0);
        const QString a = hot + QStringLiteral("h2_task_a/");
        const QStringList archives = QDir(a).entryList({QStringLiteral("2*.zip")}, QDir::Files, QDir::Name);
        // Two archives mean two different time points: with the same one, the second run would
        // have replaced or joined the first.
        QCOMPARE(archives.size(), 2);
        for (const QString& archive : archives)
            QCOMPARE(ArchiveNames(a + archive), (QStringList{"_schema_objects_.sql", "manifest.json",
                                                             "my.ini", "user.sql", "流程 记录.sql"}));
        // Packed time points leave no unpacked folder behind.
        QCOMPARE(QDir(a).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        VerifyNothingIncomplete(hot);
    }

    // A run that finds the database folder held by another run past its wait fails with
    // "-ERR" and writes nothing there.
    void lockedFolderTimesOut()
    {
        FakeInstallation folders(QStringLiteral("QMBackup"));
        const QString hot = folders.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(31, QStringLiteral(R"(<r><db name="h2_task_a"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QDir().mkpath(hot + QStringLiteral("h2_task_a"));
        // Stays in scope to the end of the function, so the lock is held during the whole run and
        // while the results are checked.
        FolderLock held;
        QVERIFY(held.Acquire(hot + QStringLiteral("h2_task_a/"), 0));

        const CQMSetup setup = m_server.Setup(kOa); // the worker keeps a reference
        BackupWorker worker(setup, m_language);
        worker.SetTaskId(31);
        // Cuts the wait to 300 ms, which is why the worker runs inside the test process here and
        // not as a program.
        worker.SetLockWaitMs(300);
        worker.RunTask();
        // The whole database is given up, so both of its tables count as failed and not just one.
        const QString text =
            QStringLiteral("2个表导出失败，最后一个失败：另一个备份正在使用文件夹%1h2_task_a/，等待超时")
                .arg(hot);
        QCOMPARE(worker.StatusLine(), QStringLiteral("-ERR ") + text);
        QCOMPARE(worker.ExitStatus(), 1);
        QCOMPARE(m_oa.TaskRow(31), (QStringList{QStringLiteral("2"), text}));
        // The lock file comes from the test's own lock. Not even a log may be written into a
        // folder that another run holds.
        QCOMPARE(FilesBelow(hot + QStringLiteral("h2_task_a")), QStringList{".qmbackup.lock"});
    }

    // A listener that accepts and never answers: the task fails with "-ERR" once the
    // session's wait bound passes (shortened here to two seconds).
    void silentServer()
    {
        SilentListener listener;
        QVERIFY(listener.Port() > 0);
        CQMSetup setup = m_server.Setup(kOa);
        // Keeps the account and database of the test server and changes only where the connection
        // goes.
        setup.m_strHost = QStringLiteral("127.0.0.1");
        setup.m_nPort = listener.Port();
        // These bounds are static and apply to the whole process. They are put back right after
        // the run and before the checks, since a failed check would leave the function and later
        // tests would go on with two seconds.
        MySqlSession::SetTimeouts(2, 2);
        BackupWorker worker(setup, m_language);
        worker.SetTaskId(1);
        worker.RunTask();
        MySqlSession::SetTimeouts(MySqlSession::kDefaultConnectTimeoutSeconds,
                                  MySqlSession::kDefaultIoTimeoutSeconds);
        const QString prefix = QStringLiteral("-ERR 数据库h2_task_oa连接失败! ");
        // The size check asks for something after the prefix: a failure without a reason would
        // pass startsWith alone.
        QVERIFY2(worker.StatusLine().startsWith(prefix) && worker.StatusLine().size() > prefix.size(),
                 qPrintable(worker.StatusLine()));
        QCOMPARE(worker.ExitStatus(), 1);
    }

    // SIGTERM during a table: that table is finished, no further one is started, the task
    // ends as stopped.
    void stoppedBySignal()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        // Lies beside the backup root and not in it, so it does not turn up among the files of the
        // backup.
        const QString mark = install.Root() + QStringLiteral("started");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        // Only a table dump marks and lingers; the dump of views and routines comes first.
        WriteFakeDump(install,
                      QStringLiteral("case \" $* \" in *' --add-drop-table '*) touch '%1'; sleep 2;; "
                                     "esac\nexec '%2' \"$@\"\n")
                          .arg(mark, RealDump()));
        QVERIFY2(m_oa.InsertTask(41, QStringLiteral(R"(<r><db name="h2_task_a"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        StartProgram(process, install, {QStringLiteral("41")});
        // The mark appears when the first table's dump begins, and the script then waits two
        // seconds. The signal sent next therefore arrives during a table and not before or after
        // the work.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark), 60000);
        process.terminate();
        const ProgramRun result = FinishProgram(process);
        QCOMPARE(result.out, QStringLiteral("-ERR 操作已终止"));
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(41), (QStringList{QStringLiteral("2"), QStringLiteral("操作已终止")}));
        const QString a = hot + QStringLiteral("h2_task_a/");
        const QStringList sql = FilesBelow(a).filter(QStringLiteral(".sql"));
        // A full run of h2_task_a would give three scripts: two tables and the schema item. Just
        // one is there, so the run stopped early, and the check below shows that it is complete.
        QCOMPARE(sql.size(), 1);
        VerifyNothingIncomplete(hot);
    }

    // A table whose name holds a newline fails to dump: the status line and the task's
    // message stay one line, the newline shown escaped.
    void failedNameStaysOneLine()
    {
        bool ok = false;
        // The second line of the table's name begins with "-ERR", so an unescaped newline would
        // make the output look like two status lines.
        const QString out =
            m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS h2_task_nl; CREATE DATABASE h2_task_nl; "
                                           "CREATE TABLE h2_task_nl.`nl\n-ERR x` (id INT) ENGINE=InnoDB; "
                                           "CREATE TABLE h2_task_nl.fine (id INT) ENGINE=InnoDB;"),
                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        // Only a table whose name starts with nl fails, with exit code 2 and a message; the table
        // fine goes to the real program.
        WriteFakeDump(install, QStringLiteral("case \"$t\" in nl*) echo 'mysqldump: Got error: 1146' >&2; "
                                              "exit 2;; esac\nexec '%1' \"$@\"\n")
                                   .arg(RealDump()));
        QVERIFY2(m_oa.InsertTask(63, QStringLiteral(R"(<r><db name="h2_task_nl" zip="0"/></r>)")),
                 qPrintable(m_oa.LastError()));
        const ProgramRun result = RunProgram(install, {QStringLiteral("63")});
        QVERIFY2(result.out.startsWith(QStringLiteral("-ERR 1个表导出失败，最后一个失败：")),
                 qPrintable(result.out));
        // Looks for a backslash followed by the letter n, the escaped form, while the next check
        // rules out a real newline in the output.
        QVERIFY2(result.out.contains(QStringLiteral("nl\\n-ERR x")), qPrintable(result.out));
        QVERIFY2(!result.out.contains(QLatin1Char('\n')), qPrintable(result.out));
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(63).value(0), QStringLiteral("2"));
        // The client escapes a newline in its output: the message is compared as bytes.
        QCOMPARE(
            m_server.RunSql(QStringLiteral("SELECT HEX(EXEC_MSG) FROM OFFICE_TASK WHERE TASK_ID = 63;"), kOa)
                .trimmed()
                .section(QLatin1Char('\n'), -1),
            Hex(result.out.mid(5)));
        // The other table is saved.
        const QStringList points =
            QDir(hot + QStringLiteral("h2_task_nl")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The rule has zip="0", so the time point is a folder and not an archive, and the saved
        // table can be looked up in it directly.
        QCOMPARE(points.size(), 1);
        QVERIFY(QFileInfo::exists(hot + QStringLiteral("h2_task_nl/") + points.first() +
                                  QStringLiteral("/fine.sql")));
    }

    // The survey before a backup and the retention rule read every earlier time point's
    // manifest. A pipe or a device planted there (or in place of a table file) is never
    // read: the run ends as any run does, and a time point whose manifest cannot be read
    // stays, since its state cannot be told.
    void plantedFilesInOldTimePoint_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        // Each kind is planted once in place of the manifest and once in place of a table's
        // script, since the two are to have opposite results for the old time point.
        for (const QString& kind : PlantedKinds()) {
            QTest::addRow("manifest %s", qPrintable(kind)) << "manifest.json" << kind;
            QTest::addRow("table %s", qPrintable(kind)) << "log_a.sql" << kind;
        }
    }

    void plantedFilesInOldTimePoint()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        const QString old = hot + QStringLiteral("h2_task_b/20200101000000");
        const BackupManifest::Outcome complete = BackupManifest::Outcome::Complete;
        // It holds a table the new run saves too, so the rule may let it go once it can be read.
        QVERIFY(SeedTimePoint(hot + QStringLiteral("h2_task_b/"), QStringLiteral("20200101000000"), &complete,
                              false, {QStringLiteral("log_a")}));
        QString why;
        // Replaces one file of a time point that was complete until now; the rest of it stays
        // readable.
        QVERIFY2(PlantFile(old + QLatin1Char('/') + file, kind, &why), qPrintable(why));
        // keep="1" retains the newest time point alone, so this run makes the seeded one of 2020 a
        // candidate for removal.
        QVERIFY2(m_oa.InsertTask(81, QStringLiteral(R"(<r><db name="h2_task_b" keep="1"/></r>)")),
                 qPrintable(m_oa.LastError()));

        QProcess process;
        StartProgram(process, install, {QStringLiteral("81")});
        // A guard, not a measure: a run that hangs is killed and fails here.
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            QFAIL("the task run did not end");
        }
        const ProgramRun result = FinishProgram(process);
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QCOMPARE(result.status, 0);
        QCOMPARE(m_oa.TaskRow(81).value(0), QStringLiteral("1"));
        // With the manifest replaced, the state of the old time point is unknown and the folder
        // stays. With only log_a.sql replaced, the manifest can still be read, so the retention
        // rule removes the folder without opening the planted file.
        QCOMPARE(QFileInfo(old).isDir(), file == BackupManifest::kFileName);
    }

    // A pipe in place of an earlier manifest no longer holds the run before its backup:
    // SIGTERM during a table stops it as it stops any run.
    void stoppedBySignalBesidePlantedManifest()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        const QString mark = install.Root() + QStringLiteral("started");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        const BackupManifest::Outcome complete = BackupManifest::Outcome::Complete;
        // A complete time point is seeded first, and the pipe then takes the place of its
        // manifest, so the folder looks like an earlier backup in everything else.
        QVERIFY(SeedTimePoint(hot + QStringLiteral("h2_task_a/"), QStringLiteral("20200101000000"), &complete,
                              false));
        QString why;
        QVERIFY2(PlantFile(hot + QStringLiteral("h2_task_a/20200101000000/manifest.json"),
                           QStringLiteral("fifo"), &why),
                 qPrintable(why));
        WriteFakeDump(install,
                      QStringLiteral("case \" $* \" in *' --add-drop-table '*) touch '%1'; sleep 2;; "
                                     "esac\nexec '%2' \"$@\"\n")
                          .arg(mark, RealDump()));
        QVERIFY2(m_oa.InsertTask(82, QStringLiteral(R"(<r><db name="h2_task_a"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        StartProgram(process, install, {QStringLiteral("82")});
        // Reaching the first table's dump is already part of the check: a run that blocked on the
        // old manifest would not get there and this wait would time out.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark), 60000);
        process.terminate();
        // The same guard as in plantedFilesInOldTimePoint: a run that does not react to SIGTERM is
        // killed before the test fails.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            QFAIL("SIGTERM did not stop the task run");
        }
        const ProgramRun result = FinishProgram(process);
        QCOMPARE(result.out, QStringLiteral("-ERR 操作已终止"));
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(82).value(0), QStringLiteral("2"));
    }

    void cleanupTestCase()
    {
        // IF EXISTS lets this run after a test that failed before creating its database. h2_task_k
        // is not listed because it lived on the private server of serverKilledMidDump.
        m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS h2_task_a; DROP DATABASE IF EXISTS h2_task_b;"
                           "DROP DATABASE IF EXISTS h2_task_oa; DROP DATABASE IF EXISTS h2_task_back;"
                           "DROP DATABASE IF EXISTS h2_task_c; DROP DATABASE IF EXISTS h2_task_nl;"));
    }

private:
    // Has the form of the time points in file names, so twoRulesThenSecondRun can wait until the
    // second has passed and the next run gets a name of its own.
    static QString CurrentStamp()
    {
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    }

    // Extracts each archive's scripts, feeds them to an empty database, compares checksums.
    void VerifyArchivesRestore(const QString& database, const QStringList& archives,
                               const QStringList& tables)
    {
        QTemporaryDir scratch;
        bool ok = false;
        // Starts from an empty database on each call, so tables restored by an earlier call cannot
        // stand in for ones that these archives lack.
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS h2_task_back; CREATE DATABASE h2_task_back;"),
                        QString(), &ok);
        QVERIFY(ok);
        for (const QString& archive : archives) {
            unzFile unz = unzOpen64(QFile::encodeName(archive).constData());
            QVERIFY(unz);
            for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
                char name[512];
                unz_file_info64 info;
                // The name is cut off if it does not fit the buffer; the entries here are table
                // names with an ending, far shorter than 512 bytes.
                unzGetCurrentFileInfo64(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0);
                const QString entry = QString::fromUtf8(name);
                QByteArray data;
                QVERIFY(unzOpenCurrentFile(unz) == UNZ_OK);
                char buffer[65536];
                int n;
                // Reading gives 0 at the end and a negative number on an error, and both end the
                // loop. Closing the entry afterwards compares the checksum of what was read, so
                // damaged data shows up there.
                while ((n = unzReadCurrentFile(unz, buffer, sizeof buffer)) > 0)
                    data.append(buffer, n);
                QCOMPARE(unzCloseCurrentFile(unz), UNZ_OK);
                // my.ini and manifest.json are read, and so checked, like the scripts, but there
                // is nothing in them to run.
                if (!entry.endsWith(QLatin1String(".sql")))
                    continue;
                const QString file = scratch.filePath(entry);
                WriteWholeFile(file, data);
                const QString out = m_server.RunSqlFile(file, QStringLiteral("h2_task_back"), &ok);
                QVERIFY2(ok, qPrintable(entry + QStringLiteral(": ") + out));
            }
            unzClose(unz);
        }
        // The names are passed in the same order for both databases, so the two results can be
        // compared as a whole. A table that was not restored shows up as a difference as well.
        QCOMPARE(m_server.Checksums(QStringLiteral("h2_task_back"), tables),
                 m_server.Checksums(database, tables));
    }

    TestServer m_server;
    // Has to stay below m_server: members are built in the order of their declaration, and this
    // one is given m_server.
    OaTaskTables m_oa{m_server, kOa};
    LanguageTable m_language;
};

// Gives the tests an application object without a display, so they can run on a machine that has
// no graphical session.
QTEST_GUILESS_MAIN(TestBackupTask)

#include "test_backup_task.moc"
