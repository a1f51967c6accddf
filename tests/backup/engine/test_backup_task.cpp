#include "DecisionRule.h"
#include "EngineTestSupport.h"
#include "GbkText.h"
#include "IniFile.h"
#include "ProgramKind.h"
#include "TestFolders.h"
#include "TestMain.h"
#include "ZipPacker.h"

#include <QtTest>

#include <unzip.h>

using namespace qmbackup;

namespace {

const QString kOa = QStringLiteral("h2_task_oa");

// An OA installation folder holding a copy of the built program in bin/ (the program
// folder is where the real file lies, so a link would not do).
class TaskInstallation
{
public:
    explicit TaskInstallation(const QString& folderName = QStringLiteral("oa"))
    {
        m_root = m_dir.path() + QLatin1Char('/') + folderName + QLatin1Char('/');
        QDir().mkpath(m_root + QStringLiteral("bin"));
        QDir().mkpath(m_root + QStringLiteral("logs"));
        const QString built = qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup");
        m_valid = QFile::copy(built, Program()) &&
                  QFile::setPermissions(Program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool IsValid() const { return m_valid; }
    QString Root() const { return m_root; }
    QString Program() const { return m_root + QStringLiteral("bin/QMBackup"); }
    void WriteServiceIni(const TestServer& server, int port = 0) const
    {
        const QString file = m_root + QStringLiteral("bin/Service.ini");
        const QString s = QStringLiteral("MYSQL");
        IniFile::Write(file, {{s, QStringLiteral("HOST"), server.host},
                              {s, QStringLiteral("USER"), server.user},
                              {s, QStringLiteral("PASSWORD"), server.password},
                              {s, QStringLiteral("DBNAME"), kOa},
                              {s, QStringLiteral("PORT"), QString::number(port ? port : server.port)}});
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
    bool m_valid = false;
};

struct TaskResult
{
    QString out;
    QString err;
    int status = -1;
};

TaskResult RunProgram(const TaskInstallation& install, const QStringList& arguments,
                      const QString& path = QString(), const QString& workingFolder = QString())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!path.isNull())
        env.insert(QStringLiteral("PATH"), path);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingFolder.isEmpty() ? install.Root() + QStringLiteral("bin")
                                                        : workingFolder);
    process.start(install.Program(), arguments);
    process.waitForFinished(600000);
    TaskResult result;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString ReadGbk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? GbkText::Decode(file.readAll()) : QString();
}

QString Hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex().toUpper());
}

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
    }
    return parts.join(QLatin1Char(' '));
}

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
        bool ok = false;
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

    void init()
    {
        bool ok = false;
        const QString out = m_server.RunSql(QStringLiteral(R"SQL(
DROP DATABASE IF EXISTS h2_task_oa; CREATE DATABASE h2_task_oa CHARACTER SET utf8;
CREATE TABLE h2_task_oa.SYS_PARA (PARA_NAME VARCHAR(64) PRIMARY KEY, PARA_VALUE TEXT);
CREATE TABLE h2_task_oa.OFFICE_TASK (TASK_ID INT PRIMARY KEY, EXT_DATA TEXT, EXEC_FLAG CHAR(1), EXEC_MSG VARCHAR(500));
)SQL"),
                                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    void parseTaskRules_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("rules");
        QTest::newRow("two db elements") << R"(<tasks><db name="QM_OA" archive="0" zip="1"/>)"
                                            R"(<db name="QM_OA_ARCHIVE" archive="1">user,log_%,</db></tasks>)"
                                         << "QM_OA|0|1| QM_OA_ARCHIVE|1|0|user,log_%,";
        QTest::newRow("child element means all tables") << R"(<r><db name="a">user,<x/>log,</db></r>)"
                                                        << "a|0|0|";
        QTest::newRow("DB is not db") << R"(<r><DB name="a"/><db name="b"/></r>)"
                                      << "b|0|0|";
        QTest::newRow("prefixed db is not db") << R"(<r xmlns:x="urn:x"><x:db name="a"/><db name="b"/></r>)"
                                               << "b|0|0|";
        QTest::newRow("grandchild db ignored") << R"(<r><g><db name="a"/></g></r>)"
                                               << "";
        QTest::newRow("not well-formed") << R"(<r><db name="a"></r>)"
                                         << "";
        QTest::newRow("empty text") << ""
                                    << "";
        QTest::newRow("atoi attributes")
            << R"(<r><db name="a" archive=" 12abc" zip="-3"/><db archive="x"/></r>)"
            << "a|12|-3| |0|0|";
        QTest::newRow("blanks around the list dropped") << "<r><db name=\"a\">\n  user,log,\n</db></r>"
                                                        << "a|0|0|user,log,";
        QTest::newRow("entities and CDATA") << R"(<r><db name="a&amp;b"><![CDATA[t<1,]]>u,</db></r>)"
                                            << "a&b|0|0|t<1,u,";
        QTest::newRow("other nodes ignored")
            << R"(<?xml version="1.0"?><!-- c --><r>text<!-- c --><db name="a"/></r>)"
            << "a|0|0|";
    }
    void parseTaskRules()
    {
        QFETCH(QString, xml);
        QFETCH(QString, rules);
        CDecisionRuleArray array;
        QVERIFY(array.ParseTaskRules(xml));
        QCOMPARE(Describe(array), rules);
    }

    void twoRulesThenSecondRun()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server);
        const QString hot = install.Root() + QStringLiteral("hot");
        InsertTask(12, QStringLiteral(R"(<tasks><db name="h2_task_a" archive="0" zip="1"></db>)"
                                      R"(<db name="h2_task_b" archive="1"/></tasks>)"));
        SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot);

        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        TaskResult result = RunProgram(install, {QStringLiteral("12")});
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QCOMPARE(result.status, 0);
        const QStringList row = TaskRow(12);
        QCOMPARE(row.value(0), QStringLiteral("1"));
        const QDateTime done = QDateTime::fromString(row.value(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(done.isValid() && done >= before && done <= QDateTime::currentDateTime(),
                 qPrintable(row.value(1)));

        // Rule 1: one packed dump folder and its log; rule 2: an archive per table.
        const QString a = hot + QStringLiteral("/h2_task_a/");
        const QStringList aFiles = FilesBelow(a);
        QCOMPARE(aFiles.size(), 2);
        const QString stamp = aFiles[0].left(14);
        QCOMPARE(aFiles,
                 (QStringList{stamp + QStringLiteral(".zip"), QStringLiteral("Log%1.log").arg(stamp)}));
        QCOMPARE(ArchiveNames(a + stamp + QStringLiteral(".zip")),
                 (QStringList{"my.ini", "user.sql", "流程 记录.sql"}));
        const QString b = hot + QStringLiteral("/h2_task_b/");
        QCOMPARE(FilesBelow(b),
                 (QStringList{QStringLiteral("Log%1.log").arg(stamp), "log_a.zip", "log_b.zip", "my.ini"}));
        QCOMPARE(ArchiveNames(b + QStringLiteral("log_a.zip")), QStringList{"log_a.sql"});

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

        VerifyArchivesRestore(QStringLiteral("h2_task_a"), {a + stamp + QStringLiteral(".zip")},
                              {"user", "流程 记录"});
        VerifyArchivesRestore(QStringLiteral("h2_task_b"),
                              {b + QStringLiteral("log_a.zip"), b + QStringLiteral("log_b.zip")},
                              {"log_a", "log_b"});

        // A later run: per-table archives that exist are passed over.
        while (CurrentStamp() == stamp)
            QTest::qSleep(100);
        InsertTask(12, QStringLiteral(R"(<tasks><db name="h2_task_b" archive="1"/></tasks>)"));
        result = RunProgram(install, {QStringLiteral("12")});
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QCOMPARE(result.status, 0);
        const QStringList logs = QDir(b).entryList({QStringLiteral("Log*.log")}, QDir::Files, QDir::Name);
        QCOMPARE(logs.size(), 2);
        const QString second = ReadGbk(b + logs.last());
        QVERIFY2(second.contains(QStringLiteral("] 2个已存在.\r\n")) &&
                     !second.contains(QStringLiteral("开始导出")),
                 qPrintable(second));
    }

    void noOrders_data()
    {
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
        const QString before = m_server.RunSql(QStringLiteral("SELECT * FROM OFFICE_TASK;"), kOa);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server);
        const TaskResult result = RunProgram(install, {QStringLiteral("7"), QStringLiteral("ignored")});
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
        m_server.RunSql(QStringLiteral("ALTER DATABASE h2_task_oa CHARACTER SET %1;"
                                       "ALTER TABLE OFFICE_TASK CONVERT TO CHARACTER SET %1;")
                            .arg(charset),
                        kOa, &ok);
        QVERIFY(ok);
        TaskInstallation install(QStringLiteral("it's \"oa\"\\安装 目录"));
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server);
        InsertTask(3, QStringLiteral(R"(<tasks><db name="h2_task_a"/></tasks>)"));
        SetParameter(QStringLiteral("HOT_BACKUP_PATH"), install.Root() + QStringLiteral("hot/"));
        const TaskResult result =
            RunProgram(install, {QStringLiteral("3")}, install.Root() + QStringLiteral("nothing"));
        const QString text =
            QStringLiteral("找不到程序文件%1/mysql5/bin/mysqldump").arg(install.Root().chopped(1));
        QCOMPARE(result.out, QStringLiteral("-ERR ") + text);
        QCOMPARE(result.status, 1);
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
        install.WriteServiceIni(m_server, UnusedPort());
        const TaskResult result = RunProgram(install, {QStringLiteral("12abc")});
        QCOMPARE(result.out, QStringLiteral("-ERR 数据库h2_task_oa连接失败!"));
        QCOMPARE(result.status, 1);
    }

    // Where the backup root comes from: HOT_BACKUP_PATH, else beside DEFAULT_ATTACH_PATH.
    void backupRoot_data()
    {
        QTest::addColumn<QString>("hot");
        QTest::addColumn<QString>("attach");
        QTest::addColumn<QString>("root"); // relative to the installation root
        QTest::newRow("hot without separator") << "{root}hot"
                                               << ""
                                               << "hot/";
        QTest::newRow("hot with separator") << "{root}hot/"
                                            << ""
                                            << "hot/";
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
        install.WriteServiceIni(m_server);
        QDir().mkpath(install.Root() + QStringLiteral("bin/sub"));
        QDir().mkpath(install.Root() + QStringLiteral("files"));
        if (!hot.isEmpty())
            SetParameter(QStringLiteral("HOT_BACKUP_PATH"),
                         hot.replace(QStringLiteral("{root}"), install.Root()));
        if (!attach.isEmpty())
            SetParameter(QStringLiteral("DEFAULT_ATTACH_PATH"),
                         attach.replace(QStringLiteral("{root}"), install.Root()));
        InsertTask(5, QStringLiteral("<r><db name=\"h2_task_b\" archive=\"1\">log_b,</db></r>"));
        const TaskResult result =
            RunProgram(install, {QStringLiteral("5")}, QString(), install.Root() + QStringLiteral("bin/sub"));
        QCOMPARE(result.out, QStringLiteral("+OK"));
        const QString folder = install.Root() + root + QStringLiteral("h2_task_b/");
        QVERIFY2(QFileInfo(folder + QStringLiteral("log_b.zip")).isFile(), qPrintable(folder));
    }

    void cleanupTestCase()
    {
        m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS h2_task_a; DROP DATABASE IF EXISTS h2_task_b;"
                           "DROP DATABASE IF EXISTS h2_task_oa; DROP DATABASE IF EXISTS h2_task_back;"));
    }

private:
    static QString CurrentStamp()
    {
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    }

    void InsertTask(int id, const QString& xml)
    {
        bool ok = false;
        const QString escaped = QString(xml).replace(QLatin1Char('\''), QLatin1String("''"));
        const QString out = m_server.RunSql(
            QStringLiteral("REPLACE INTO OFFICE_TASK VALUES (%1, '%2', NULL, NULL);").arg(id).arg(escaped),
            kOa, &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    void SetParameter(const QString& name, const QString& value)
    {
        bool ok = false;
        const QString out = m_server.RunSql(
            QStringLiteral("REPLACE INTO SYS_PARA VALUES ('%1', UNHEX('%2'));").arg(name, Hex(value)), kOa,
            &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    QStringList TaskRow(int id)
    {
        return m_server
            .RunSql(QStringLiteral("SELECT EXEC_FLAG, EXEC_MSG FROM OFFICE_TASK WHERE TASK_ID = %1;").arg(id),
                    kOa)
            .trimmed()
            .split(QLatin1Char('\t'));
    }

    // Extracts each archive's scripts, feeds them to an empty database, compares checksums.
    void VerifyArchivesRestore(const QString& database, const QStringList& archives,
                               const QStringList& tables)
    {
        QTemporaryDir scratch;
        bool ok = false;
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS h2_task_back; CREATE DATABASE h2_task_back;"),
                        QString(), &ok);
        QVERIFY(ok);
        for (const QString& archive : archives) {
            unzFile unz = unzOpen64(QFile::encodeName(archive).constData());
            QVERIFY(unz);
            for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
                char name[512];
                unz_file_info64 info;
                unzGetCurrentFileInfo64(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0);
                const QString entry = QString::fromUtf8(name);
                QByteArray data;
                QVERIFY(unzOpenCurrentFile(unz) == UNZ_OK);
                char buffer[65536];
                int n;
                while ((n = unzReadCurrentFile(unz, buffer, sizeof buffer)) > 0)
                    data.append(buffer, n);
                QCOMPARE(unzCloseCurrentFile(unz), UNZ_OK);
                if (!entry.endsWith(QLatin1String(".sql")))
                    continue;
                const QString file = scratch.filePath(entry);
                WriteWholeFile(file, data);
                const QString out = m_server.RunSqlFile(file, QStringLiteral("h2_task_back"), &ok);
                QVERIFY2(ok, qPrintable(entry + QStringLiteral(": ") + out));
            }
            unzClose(unz);
        }
        QCOMPARE(m_server.Checksums(QStringLiteral("h2_task_back"), tables),
                 m_server.Checksums(database, tables));
    }

    TestServer m_server;
};

QM_TEST_MAIN(TestBackupTask, ProgramKind::Backup)

#include "test_backup_task.moc"
