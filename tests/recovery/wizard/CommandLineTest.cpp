// QMRecovery on the command line, run as a child process without any display: it lists
// and restores a backup that QMBackup made, against the real server, and its exit
// status tells a complete restore from anything less.
#include "FixtureDatabase.h"
#include "JoiningThread.h"
#include "LanguageFiles.h"
#include "ManifestFixture.h"
#include "PlantedFile.h"
#include "ProgramKind.h"
#include "ProgramRun.h"
#include "TestServer.h"
#include "Unprivileged.h"
#include "WizardFixture.h"

#include "ArchiveEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <thread>

namespace {

// A restore's result line for a table: its name padded with dots.
QRegularExpression ResultLineOf(const QString& table)
{
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(table) +
                              QStringLiteral("\\.{3,}"));
}

const QString kStamp = QStringLiteral("20240102090507");
// A database folder of tables that cannot be restored, restored into the database of that name.
const QString kFailures = QStringLiteral("qm_cli_failures");
const QString kStopped = QStringLiteral("qm_cli_stop");
// Time points with manifests: only listed, never restored.
const QString kStates = QStringLiteral("qm_cli_states");
// A time point whose schema item holds a view over its two tables.
const QString kSchema = QStringLiteral("qm_cli_schema");
// Tables whose names differ only in letter case, hold dots or cannot be file names,
// backed up by QMBackup in each of its layouts.
const QString kNames = QStringLiteral("qm_cli_names");
const QStringList kNameTables{"User", "user", "a", "a.b", "con/bar", "x.zip"};
// A table whose column takes its default from a sequence.
const QString kSequence = QStringLiteral("qm_cli_sequence");

// The task orders of each layout QMBackup writes.
QString LayoutOrders(const QString& database, const QString& layout)
{
    const QString attributes = layout == QLatin1String("packed") ? QStringLiteral("archive=\"0\" zip=\"1\"")
                               : layout == QLatin1String("archives")
                                   ? QStringLiteral("archive=\"1\" zip=\"0\"")
                                   : QStringLiteral("archive=\"0\" zip=\"0\"");
    return QStringLiteral("<backup><db name=\"%1\" %2/></backup>").arg(database, attributes);
}

QString Quoted(const QString& table)
{
    return QLatin1Char('`') + table + QLatin1Char('`');
}
// A database folder of table files without time points.
const QString kLatest = QStringLiteral("qm_cli_latest");
const QString kHalf = QStringLiteral("qm_cli_half");

// Summary of a run as the command line prints it.
QString PlainSummary(int total, int succeeded, int failed)
{
    return QStringLiteral("共%1个文件，成功%2个，失败%3个。").arg(total).arg(succeeded).arg(failed);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void badArguments_data();
    void badArguments();
    void help();
    void roundTripOfQMBackupArchive();
    void failuresExitOne_data();
    void failuresExitOne();
    void interruptStopsBetweenTables();
    void listShowsStates();
    void allRestoresSchemaAfterTables();
    void exactNamesListed_data();
    void exactNamesListed();
    void exactNamesRestored_data();
    void exactNamesRestored();
    void messagesSayWhatIsTrue_data();
    void messagesSayWhatIsTrue();
    void damagedLeftOutUnlessAsked_data();
    void damagedLeftOutUnlessAsked();
    void damagedFileNeverCertified();
    void plantedFilesEndPromptly_data();
    void plantedFilesEndPromptly();
    void sequenceDefaultRestored_data();
    void sequenceDefaultRestored();

    void unreadableSaidAsSuch_data();
    void unreadableSaidAsSuch();
    void englishHasNoChinese_data();
    void englishHasNoChinese();
    void englishCountsOneTable();

private:
    ProgramRun Run(const QStringList& arguments, const QString& path = QString()) const;
    // Run, killed after two minutes: a guard against a hang, never a measure of speed.
    ProgramRun RunGuarded(const QStringList& arguments) const;
    QStringList Lines(const QString& text) const { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // Backs `database` up with QMBackup in `layout` ("packed", "folder" or "archives")
    // once, and moves the backup into a root of its own: *folder is that root, *time the
    // time point (empty for table archives).
    bool BackupInLayout(const QString& database, const QString& layout, QString* folder, QString* time,
                        QString* why);
    // The --folder/--database/--time arguments of a backup made by BackupInLayout.
    QStringList Location(const QString& database, const QString& layout, QString* why);

    TestServer m_server;
    WizardFixture* m_fixture = nullptr;
    QString m_program;
    QTemporaryDir m_layouts;
    QHash<QString, QStringList> m_madeLayouts; // database/layout -> folder, time
};

void TestCommandLine::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
    m_fixture = new WizardFixture(m_server);
    QString why;
    QVERIFY2(m_fixture->Create({kStamp}, &why), qPrintable(why));
    // The real program file lies in the installation: its folder is the program folder.
    m_program = m_fixture->Installation().ProgramFolder() + QStringLiteral("QMRecovery");
    QVERIFY(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"), m_program));
    QVERIFY(QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    bool ok = false;
    m_server.RunSql(
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; DROP DATABASE IF EXISTS %2; "
                       "CREATE DATABASE %2; DROP DATABASE IF EXISTS %3; CREATE DATABASE %3;")
            .arg(kFailures, kStopped, kSchema),
        QString(), &ok);
    QVERIFY(ok);
    QString tables;
    for (const QString& table : kNameTables)
        tables += QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, v VARCHAR(64)); INSERT INTO %1 "
                                 "VALUES (1, '%2');")
                      .arg(Quoted(table), table);
    const QString out = m_server.RunSql(
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1; ").arg(kNames) + tables,
        QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
}

void TestCommandLine::cleanupTestCase()
{
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; DROP DATABASE IF EXISTS %2; DROP DATABASE IF "
                                   "EXISTS %3; DROP DATABASE IF EXISTS %4; DROP DATABASE IF EXISTS %5;")
                        .arg(kFailures, kStopped, kSchema, kNames, kSequence));
    delete m_fixture;
}

ProgramRun TestCommandLine::Run(const QStringList& arguments, const QString& path) const
{
    QProcess process;
    // No display of any kind: the command line must not need one.
    process.setProcessEnvironment(HeadlessEnvironment(path));
    process.setWorkingDirectory(QDir::tempPath());
    process.start(m_program, arguments);
    return FinishProgram(process);
}

ProgramRun TestCommandLine::RunGuarded(const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment());
    process.setWorkingDirectory(QDir::tempPath());
    process.start(m_program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return ProgramRun{QString(), QStringLiteral("did not end: ") + arguments.join(QLatin1Char(' ')), -1};
    }
    return FinishProgram(process);
}

bool TestCommandLine::BackupInLayout(const QString& database, const QString& layout, QString* folder,
                                     QString* time, QString* why)
{
    const QString key = database + QLatin1Char('/') + layout;
    if (!m_madeLayouts.contains(key)) {
        if (!m_fixture->BackupWithQMBackup(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"),
                                           LayoutOrders(database, layout), why))
            return false;
        const QString root = m_layouts.path() + QLatin1Char('/') + layout + QLatin1Char('/');
        if (!QDir().mkpath(root) || !QDir().rename(m_fixture->BackupFolder() + database, root + database)) {
            *why = QStringLiteral("cannot move the backup of ") + database;
            return false;
        }
        QString point;
        for (const QString& entry :
             QDir(root + database).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
            if (entry.startsWith(QLatin1Char('2')))
                point = entry.section(QLatin1Char('.'), 0, 0);
        }
        m_madeLayouts.insert(key, {root, point});
    }
    *folder = m_madeLayouts.value(key).at(0);
    *time = m_madeLayouts.value(key).at(1);
    return true;
}

QStringList TestCommandLine::Location(const QString& database, const QString& layout, QString* why)
{
    QString folder;
    QString time;
    if (!BackupInLayout(database, layout, &folder, &time, why))
        return QStringList();
    QStringList arguments{QStringLiteral("--folder"), folder, QStringLiteral("--database"), database};
    if (!time.isEmpty())
        arguments << QStringLiteral("--time") << time;
    return arguments;
}

void TestCommandLine::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString db = WizardFixture::kFixture;
    QTest::newRow("unknown option") << QStringList{"--restore", "--databse", db}
                                    << "无法识别的参数：--databse";
    QTest::newRow("no mode") << QStringList{"--database", db} << "请只指定--list或--restore之一";
    QTest::newRow("both modes") << QStringList{"--list", "--restore"} << "请只指定--list或--restore之一";
    QTest::newRow("missing value") << QStringList{"--list", "--folder"} << "--folder后面缺少值";
    QTest::newRow("restore without database")
        << QStringList{"--restore", "--all"} << "--restore需要--database";
    QTest::newRow("restore without tables")
        << QStringList{"--restore", "--database", db} << "--restore需要--table或--all，二者只能取一";
    QTest::newRow("tables and all") << QStringList{"--restore", "--database", db, "--all", "--table", "dept"}
                                    << "--restore需要--table或--all，二者只能取一";
    QTest::newRow("list with yes") << QStringList{"--list", "--yes"}
                                   << "--table、--all和--yes只能与--restore一起使用";
    // The server's own schemas, in any letter case, are never a target, not even with --yes.
    for (const QString& schema : {QStringLiteral("mysql"), QStringLiteral("MySQL"), QStringLiteral("sys"),
                                  QStringLiteral("Performance_Schema"), QStringLiteral("information_schema")})
        QTest::newRow(qPrintable(QStringLiteral("into ") + schema))
            << QStringList{"--restore", "--database", db, "--all", "--into", schema, "--yes"}
            << schema + QStringLiteral("是数据库服务器自己的数据库，不能恢复到其中");
    QTest::newRow("time without database")
        << QStringList{"--list", "--time", kStamp} << "--time需要--database";
}

void TestCommandLine::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const ProgramRun result = Run(arguments);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.startsWith(message + QLatin1Char('\n') + QStringLiteral("用法：")),
             qPrintable(result.err));
}

void TestCommandLine::help()
{
    const ProgramRun result = Run({QStringLiteral("--help")});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains(QStringLiteral("QMRecovery --restore [--folder 文件夹] --database 数据库")),
             qPrintable(result.out));
    QVERIFY(result.out.contains(QStringLiteral("退出码：0 全部恢复成功")));
}

void TestCommandLine::roundTripOfQMBackupArchive()
{
    const QString db = WizardFixture::kFixture;
    QString why;
    QVERIFY2(
        m_fixture->BackupWithQMBackup(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"), &why),
        qPrintable(why));
    const QStringList tables = FixtureBaseTables();
    const QStringList before = m_server.Checksums(db, tables);

    // The folder defaults to the one the wizard proposes: bak/ beside the attachments.
    ProgramRun result = Run({QStringLiteral("--list")});
    QCOMPARE(result.status, 0);
    QVERIFY2(Lines(result.out).contains(db), qPrintable(result.out));
    result = Run({QStringLiteral("--list"), QStringLiteral("--database"), db});
    QCOMPARE(result.status, 0);
    // Each time point with its state after two spaces.
    const QStringList points = Lines(result.out);
    QCOMPARE(points.size(), 2);
    QCOMPARE(points.at(0), kStamp + QStringLiteral("  未校验（没有清单）"));
    const QString archive = points.at(1).section(QStringLiteral("  "), 0, 0);
    QVERIFY2(archive.endsWith(QLatin1String(".zip")), qPrintable(result.out));
    const QString stamp = archive.chopped(4);
    result = Run({QStringLiteral("--list"), QStringLiteral("--folder"), m_fixture->BackupFolder(),
                  QStringLiteral("--database"), db, QStringLiteral("--time"), stamp});
    QCOMPARE(result.status, 0);
    QStringList sorted = tables;
    sorted.sort(Qt::CaseInsensitive);
    // The time point's state first, then its tables and the schema item of views and routines.
    QStringList listed = Lines(result.out).mid(1);
    QCOMPARE(int(listed.removeIf(
                 [](const QString& line) { return line.startsWith(QLatin1String("_schema_objects_")); })),
             1);
    QCOMPARE(listed, sorted);

    bool ok = false;
    m_server.RunSql(
        QStringLiteral("SET FOREIGN_KEY_CHECKS=0; DELETE FROM staff_audit; DELETE FROM staff LIMIT 3; "
                       "DROP TABLE dept;"),
        db, &ok);
    QVERIFY(ok);
    const QStringList damaged = m_server.Checksums(db, tables);
    QVERIFY(damaged != before);

    // Without --yes: what would be restored, and nothing restored.
    const QStringList restore{
        QStringLiteral("--restore"), QStringLiteral("--database"), db, QStringLiteral("--time"), stamp,
        QStringLiteral("--all")};
    result = Run(restore);
    QCOMPARE(result.status, 2);
    // --all takes the tables and the item of views, routines and events.
    const int items = int(tables.size()) + 1;
    QVERIFY2(result.out.contains(QStringLiteral("的%1个数据表：").arg(items)), qPrintable(result.out));
    QCOMPARE(m_server.Checksums(db, tables), damaged);

    result = Run(restore + QStringList{QStringLiteral("--yes")});
    QCOMPARE(result.status, 0);
    const QStringList lines = Lines(result.out);
    // Every table read back from the server and found as its file holds it; the schema
    // item, restored last, is no table.
    QCOMPARE(lines.size(), items + 2);
    QCOMPARE(lines.last(), PlainSummary(items, items, 0));
    QCOMPARE(lines.at(items), QStringLiteral("已核实%1个数据表：服务器中的数据与备份一致。").arg(items - 1));
    for (int i = 0; i + 1 < items; ++i)
        QVERIFY2(lines.at(i).endsWith(QStringLiteral("导入成功，已核实")), qPrintable(lines.at(i)));
    QVERIFY2(lines.at(items - 1).endsWith(QStringLiteral("导入成功")), qPrintable(lines.at(items - 1)));
    QCOMPARE(m_server.Checksums(db, tables), before);
    // Extracted entries went with the run's own folder.
    const QString temp = m_fixture->Installation().ProgramFolder() + QStringLiteral("temp/");
    QCOMPARE(QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{});
}

void TestCommandLine::failuresExitOne_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("clientOnPath");
    QTest::addColumn<QString>("first");  // the first line printed starts so
    QTest::addColumn<QString>("reason"); // and the output holds this
    QTest::newRow("SQL error")
        << "broken" << QByteArray("INSERT INTO `broken` VALUES (1);\n") << true << "broken导入失败:"
        << "ERROR 1146 (42S02) at line 1: Table 'qm_cli_failures.broken' doesn't exist";
    // Refused before the client sees it (the client's sandbox would refuse it too).
    QTest::newRow("shell escape") << "escape" << QByteArray("\\! touch MARKER\n") << true << "escape导入失败:"
                                  << "第1行的语句不是此项备份应有的内容，整个文件未执行：\\!";
    QTest::newRow("no client") << "fine" << QByteArray("SET @a = 1;\n") << false << "找不到程序文件mysql"
                               << "找不到程序文件mysql";
}

void TestCommandLine::failuresExitOne()
{
    QFETCH(QString, table);
    QFETCH(QByteArray, sql);
    QFETCH(bool, clientOnPath);
    QFETCH(QString, first);
    QFETCH(QString, reason);
    const QString marker = m_fixture->Installation().Root() + QStringLiteral("marker");
    m_fixture->AddFile(kFailures, table + QStringLiteral(".sql"),
                       QByteArray(sql).replace("MARKER", marker.toUtf8()));
    QTemporaryDir empty;
    const ProgramRun result = Run({QStringLiteral("--restore"), QStringLiteral("--database"), kFailures,
                                   QStringLiteral("--table"), table, QStringLiteral("--yes")},
                                  clientOnPath ? QString() : empty.path());
    QCOMPARE(result.status, 1);
    const QStringList lines = Lines(result.out);
    QVERIFY2(lines.value(0).startsWith(first), qPrintable(result.out));
    QVERIFY2(result.out.contains(reason), qPrintable(result.out));
    // A run that started ends with its summary; one that found no client has none.
    if (clientOnPath)
        QCOMPARE(lines.last(), PlainSummary(1, 0, 1));
    else
        QCOMPARE(lines.size(), 1);
    QVERIFY(!QFile::exists(marker));
}

void TestCommandLine::interruptStopsBetweenTables()
{
    // Ctrl-C during the first of three tables: that table is finished, the rest is not
    // touched, the counts are printed and the run's folder goes. Another session holds
    // the first table (c) for a while, so its file waits on the server.
    const QString database = kStopped;
    for (const QString& table : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        m_fixture->AddFile(database, table + QStringLiteral(".sql"),
                           "DROP TABLE IF EXISTS `" + table.toUtf8() + "`;\nCREATE TABLE `" + table.toUtf8() +
                               "` (id INT);\n");
    bool ok = false;
    m_server.RunSql(QStringLiteral("DROP TABLE IF EXISTS c; CREATE TABLE c (id INT);"), database, &ok);
    QVERIFY(ok);
    JoiningThread holder([this, &database] {
        m_server.RunSql(QStringLiteral("LOCK TABLES c WRITE; DO SLEEP(3); UNLOCK TABLES;"), database);
    });
    const auto holding = [this] {
        return m_server
                   .RunSql(
                       QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE "
                                      "'DO SLEEP%';"))
                   .trimmed() != QLatin1String("0");
    };
    QTRY_VERIFY_WITH_TIMEOUT(holding(), 30000);
    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment());
    process.start(m_program,
                  {QStringLiteral("--restore"), QStringLiteral("--database"), database,
                   QStringLiteral("--all"), QStringLiteral("--yes"), QStringLiteral("--no-proof")});
    QVERIFY(process.waitForStarted());
    // The run's folder appears once the run has begun, after the signals are taken.
    const QString temp = m_fixture->Installation().ProgramFolder() + QStringLiteral("temp/");
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::Dirs).isEmpty(), 30000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(Lines(out),
             (QStringList{QStringLiteral("c") + QString(39, QLatin1Char('.')) + QStringLiteral("导入成功"),
                          QStringLiteral("手动终止了数据库恢复操作！"),
                          QStringLiteral("共3个文件，已恢复1个：成功1个，失败0个；未恢复2个。")}));
    QCOMPARE(QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{});
    holder.join();
}

void TestCommandLine::listShowsStates()
{
    QVERIFY(m_fixture->AddTimePointStates(kStates));

    const QStringList list{QStringLiteral("--list"), QStringLiteral("--database"), kStates};
    ProgramRun result = Run(list);
    QCOMPARE(result.status, 0);
    QCOMPARE(
        Lines(result.out),
        (QStringList{
            QStringLiteral("20240301000000  不完整：备份被终止，1个失败，1个未保存"),
            QStringLiteral("20240302000000  完整"), QStringLiteral("20240303000000  未校验（没有清单）"),
            QStringLiteral("20240304000000  已损坏：1个文件校验失败，1个文件缺失"),
            QStringLiteral("20240305000000  不完整：备份没有结束（仍在进行或已中断），0个失败，1个未保存"),
            QStringLiteral("20240306000000  不完整：备份中断，0个失败，1个未保存")}));

    result = Run(list + QStringList{QStringLiteral("--time"), QStringLiteral("20240301000000")});
    QCOMPARE(result.status, 0);
    QCOMPARE(
        Lines(result.out),
        (QStringList{QStringLiteral("2024-03-01 00:00:00  不完整：备份被终止，1个失败，1个未保存"),
                     QStringLiteral("_schema_objects_  [视图、存储过程和事件]"), QStringLiteral("a"),
                     QStringLiteral("b  !! 校验失败，文件已损坏"), QStringLiteral("c  !! 备份时失败或未保存"),
                     QStringLiteral("d  !! 备份时失败或未保存")}));

    // Without a manifest the tables are listed as before, under the time point's state.
    result = Run(list + QStringList{QStringLiteral("--time"), QStringLiteral("20240303000000")});
    QCOMPARE(Lines(result.out),
             (QStringList{QStringLiteral("2024-03-03 00:00:00  未校验（没有清单）"), QStringLiteral("a")}));
}

void TestCommandLine::allRestoresSchemaAfterTables()
{
    // The schema item is named so that the tables' own order would restore it first;
    // only the manifest's kind says what it is.
    const QString stamp = QStringLiteral("20240401000000");
    QVERIFY(WriteManifestTimePoint(
        m_fixture->BackupFolder() + kSchema + QLatin1Char('/') + stamp, kSchema,
        {{QStringLiteral("t1.sql"), "DROP TABLE IF EXISTS t1; CREATE TABLE t1 (id INT PRIMARY KEY, a INT);\n"
                                    "INSERT INTO t1 VALUES (1, 10), (2, 20);\n"},
         {QStringLiteral("t2.sql"), "DROP TABLE IF EXISTS t2; CREATE TABLE t2 (id INT PRIMARY KEY, b INT);\n"
                                    "INSERT INTO t2 VALUES (1, 5), (2, 7);\n"},
         {QStringLiteral("zz_views.sql"),
          "CREATE OR REPLACE VIEW v AS SELECT t1.id, t1.a + t2.b AS s FROM t1 JOIN t2 ON t1.id = t2.id;\n",
          ManifestItem::Kind::Schema}},
        BackupManifest::Outcome::Complete));

    const ProgramRun result =
        Run({QStringLiteral("--restore"), QStringLiteral("--database"), kSchema, QStringLiteral("--time"),
             stamp, QStringLiteral("--all"), QStringLiteral("--yes")});
    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    const QStringList lines = Lines(result.out);
    QCOMPARE(lines.size(), 5);
    // The schema item by its display name, each table by its own.
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("视图、存储过程和事件.")), qPrintable(result.out));
    // Hand-written files with a manifest that records no dump options: restored, not proven.
    for (int i = 0; i < 2; ++i)
        QVERIFY2(lines.at(i).endsWith(QStringLiteral("导入成功，未核实（备份清单没有记录此表的导出方式）")),
                 qPrintable(result.out));
    QCOMPARE(lines.at(3), QStringLiteral("未核实：t2、t1"));
    QCOMPARE(lines.last(), PlainSummary(3, 3, 0));
    bool ok = false;
    const QString sums =
        m_server.RunSql(QStringLiteral("SELECT GROUP_CONCAT(s ORDER BY id) FROM v;"), kSchema, &ok);
    QVERIFY(ok);
    QVERIFY2(sums.contains(QStringLiteral("15,27")), qPrintable(sums));
}

void TestCommandLine::exactNamesListed_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("file"); // where con/bar is kept, relative to the time point
    QTest::newRow("time-point archive") << "packed"
                                        << "con@002fbar.sql";
    QTest::newRow("time-point folder") << "folder"
                                       << "con@002fbar.sql";
    QTest::newRow("table archives") << "archives"
                                    << "con@002fbar.zip";
}

void TestCommandLine::exactNamesListed()
{
    QFETCH(QString, layout);
    QFETCH(QString, file);
    QString why;
    const QStringList location = Location(kNames, layout, &why);
    QVERIFY2(!location.isEmpty(), qPrintable(why));
    // The name that cannot be a file name is kept as MariaDB keeps it on disk; the others
    // keep their own file names.
    QString folder = location.at(1) + kNames + QLatin1Char('/');
    QStringList kept;
    if (layout == QLatin1String("packed")) {
        QVERIFY(qmrecovery::ReadArchiveEntryNames(folder + location.last() + QStringLiteral(".zip"), &kept));
    } else {
        if (location.size() > 4)
            folder += location.last() + QLatin1Char('/');
        kept = QDir(folder).entryList(QDir::Files);
    }
    const QString extension = file.right(4);
    QVERIFY2(kept.contains(file), qPrintable(kept.join(QLatin1Char(' '))));
    for (const QString& table : {QStringLiteral("User"), QStringLiteral("user"), QStringLiteral("a.b")})
        QVERIFY2(kept.contains(table + extension), qPrintable(kept.join(QLatin1Char(' '))));

    const ProgramRun result = Run(QStringList{QStringLiteral("--list")} + location);
    QCOMPARE(result.status, 0);
    QStringList listed;
    for (const QString& line : Lines(result.out).mid(1))
        listed << line.section(QStringLiteral("  "), 0, 0);
    listed.removeAll(QStringLiteral("_schema_objects_"));
    QStringList expected = kNameTables;
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
}

void TestCommandLine::exactNamesRestored_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("chosen");
    for (const QString& layout :
         {QStringLiteral("packed"), QStringLiteral("folder"), QStringLiteral("archives")}) {
        for (const QString& table : kNameTables)
            QTest::addRow("%s %s", qPrintable(layout), qPrintable(table)) << layout << QStringList{table};
    }
    QTest::newRow("packed user and a") << "packed" << QStringList{"user", "a"};
    QTest::newRow("packed User and a.b") << "packed" << QStringList{"User", "a.b"};
}

void TestCommandLine::exactNamesRestored()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, chosen);
    QString why;
    const QStringList location = Location(kNames, layout, &why);
    QVERIFY2(!location.isEmpty(), qPrintable(why));
    QString damage;
    for (const QString& table : kNameTables)
        damage += QStringLiteral("UPDATE %1 SET v = 'damaged';").arg(Quoted(table));
    bool ok = false;
    QString out = m_server.RunSql(damage, kNames, &ok);
    QVERIFY2(ok, qPrintable(out));

    QStringList arguments = QStringList{QStringLiteral("--restore")} + location;
    for (const QString& table : chosen)
        arguments << QStringLiteral("--table") << table;
    const ProgramRun result = Run(arguments + QStringList{QStringLiteral("--yes")});
    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    QCOMPARE(Lines(result.out).last(), PlainSummary(int(chosen.size()), int(chosen.size()), 0));
    // Exactly the chosen tables hold their backed-up rows again; the others are untouched.
    for (const QString& table : kNameTables) {
        out = m_server.RunSql(QStringLiteral("SELECT v FROM %1;").arg(Quoted(table)), kNames, &ok);
        QVERIFY2(ok, qPrintable(out));
        QCOMPARE(out.trimmed(), chosen.contains(table) ? table : QStringLiteral("damaged"));
    }
}

void TestCommandLine::messagesSayWhatIsTrue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("restore without --time lists the stamps")
        << QStringList{"--restore", "--database", kStates, "--all"} << 2 << QString()
        << QStringLiteral("数据库%1有以下时间点，请用--time指定其中之一：\n"
                          "20240301000000  2024-03-01 00:00:00\n"
                          "20240302000000  2024-03-02 00:00:00\n"
                          "20240303000000  2024-03-03 00:00:00\n")
               .arg(kStates);
    QTest::newRow("tables kept without time points")
        << QStringList{"--list", "--database", kLatest} << 0
        << QStringLiteral("每个表的最新备份  未校验（没有清单）\nt\n") << QString();
    // A folder holding only a copy under way: no time point, and no tables of its own either.
    QTest::newRow("copy under way lists no backup")
        << QStringList{"--list", "--database", kHalf} << 2 << QString()
        << QStringLiteral("数据库%1还没有可恢复的备份").arg(kHalf);
    QTest::newRow("copy under way restores nothing")
        << QStringList{"--restore", "--database", kHalf, "--all", "--yes"} << 2 << QString()
        << QStringLiteral("数据库%1还没有可恢复的备份").arg(kHalf);
    QTest::newRow("restore of tables kept without time points")
        << QStringList{"--restore", "--database", kLatest, "--all"} << 2
        << QStringLiteral("将从%1恢复数据库%2（时间点每个表的最新备份）的1个数据表：\nt\n"
                          "恢复会覆盖现有的数据表；确认无误后加上--yes执行恢复。\n")
        << QString();
}

void TestCommandLine::messagesSayWhatIsTrue()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QVERIFY(m_fixture->AddTimePointStates(kStates));
    m_fixture->AddFile(kLatest, QStringLiteral("t.sql"), "SELECT 1;\n");
    const QString partial = m_fixture->BackupFolder() + kHalf + QStringLiteral("/20990101000000.partial/");
    QVERIFY(QDir().mkpath(partial));
    WriteWholeFile(partial + QStringLiteral("t.sql"), "SELECT 1;\n");
    const ProgramRun result = Run(arguments);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out,
             out.contains(QLatin1String("%1")) ? out.arg(m_fixture->BackupFolder(), kLatest) : out);
    // The fixture's list of time points may grow: the first ones, in order, are enough.
    if (err.isEmpty())
        QCOMPARE(result.err, err);
    else
        QVERIFY2(result.err.startsWith(err), qPrintable(result.err));
}

void TestCommandLine::damagedLeftOutUnlessAsked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("restored"); // the tables the database holds afterwards
    QTest::addColumn<bool>("cutManifest");     // the manifest cut short as well
    QTest::addColumn<QStringList>("named");    // lines naming the items left out or taken
    const QStringList changed{QStringLiteral("t2  !! 校验失败，文件已损坏")};
    QTest::newRow("dry run names it") << QStringList{} << 2 << QStringList{} << false << changed;
    QTest::newRow("left out") << QStringList{"--yes"} << 1 << QStringList{"t1"} << false << changed;
    QTest::newRow("taken when asked")
        << QStringList{"--yes", "--include-damaged"} << 0 << QStringList{"t1", "t2"} << false << changed;
    // A manifest that cannot be read checks nothing: every item is damaged, never "old".
    const QStringList unchecked{QStringLiteral("t1  !! 清单已损坏，无法校验"),
                                QStringLiteral("t2  !! 清单已损坏，无法校验")};
    QTest::newRow("manifest cut short, dry run") << QStringList{} << 2 << QStringList{} << true << unchecked;
    QTest::newRow("manifest cut short, left out")
        << QStringList{"--yes"} << 1 << QStringList{} << true << unchecked;
    QTest::newRow("manifest cut short, taken when asked")
        << QStringList{"--yes", "--include-damaged"} << 0 << QStringList{"t1", "t2"} << true << unchecked;
}

void TestCommandLine::damagedLeftOutUnlessAsked()
{
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QStringList, restored);
    QFETCH(bool, cutManifest);
    QFETCH(QStringList, named);
    const QString database = QStringLiteral("qm_cli_damaged");
    const QString stamp = QStringLiteral("20240501000000");
    const QString folder = m_fixture->BackupFolder() + database + QLatin1Char('/') + stamp;
    QVERIFY(WriteManifestTimePoint(
        folder, database,
        {{QStringLiteral("t1.sql"), "CREATE TABLE t1 (a INT);\nINSERT INTO t1 VALUES (1);\n"},
         {QStringLiteral("t2.sql"), "CREATE TABLE t2 (a INT);\nINSERT INTO t2 VALUES (2);\n"}},
        BackupManifest::Outcome::Complete));
    // Changed on disk after the backup: the manifest's checksum no longer matches.
    WriteWholeFile(folder + QStringLiteral("/t2.sql"),
                   "CREATE TABLE t2 (a INT);\nINSERT INTO t2 VALUES (666);\n");
    QString why;
    QVERIFY2(!cutManifest ||
                 PlantFile(folder + QStringLiteral("/manifest.json"), QStringLiteral("cut"), &why),
             qPrintable(why));
    bool ok = false;
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(database),
                    QString(), &ok);
    QVERIFY(ok);

    const ProgramRun result =
        Run(QStringList{QStringLiteral("--restore"), QStringLiteral("--database"), database,
                        QStringLiteral("--time"), stamp, QStringLiteral("--all")} +
            options);
    QVERIFY2(result.status == status, qPrintable(result.out + result.err));
    for (const QString& line : named)
        QVERIFY2(Lines(result.out).contains(line), qPrintable(line + QLatin1Char('\n') + result.out));
    // A damaged file restored as asked is never said to be the backup, nor an old backup.
    if (options.contains(QStringLiteral("--include-damaged"))) {
        QVERIFY2(!result.out.contains(QStringLiteral("没有清单")), qPrintable(result.out));
        const QStringList lines = Lines(result.out).filter(QStringLiteral("导入成功"));
        for (const QString& table : named)
            QVERIFY2(lines.filter(ResultLineOf(table.section(QLatin1Char(' '), 0, 0)))
                         .value(0)
                         .contains(QStringLiteral("此文件未通过校验，不能证明与备份一致")),
                     qPrintable(result.out));
    }
    QVERIFY2(result.out.contains(
                 options.contains(QStringLiteral("--include-damaged"))
                     ? QStringLiteral("以下数据表未通过校验，仍将恢复：")
                     : QStringLiteral("以下数据表未通过校验，不恢复（加上--include-damaged仍然恢复）：")),
             qPrintable(result.out));
    QCOMPARE(m_server.BaseTables(database), restored);
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(database));
}

// A real backup whose table file was changed by one value: restored with
// --include-damaged, the proof finds the server holding what the changed file holds. The
// line says so, and never that the server holds the backup.
void TestCommandLine::damagedFileNeverCertified()
{
    QString folder;
    QString time;
    QString why;
    QVERIFY2(BackupInLayout(kNames, QStringLiteral("folder"), &folder, &time, &why), qPrintable(why));
    QTemporaryDir copy;
    const QString point = copy.path() + QLatin1Char('/') + kNames + QLatin1Char('/') + time;
    QVERIFY(QDir().mkpath(point));
    for (const QString& file : QDir(folder + kNames + QLatin1Char('/') + time).entryList(QDir::Files))
        QVERIFY(QFile::copy(folder + kNames + QLatin1Char('/') + time + QLatin1Char('/') + file,
                            point + QLatin1Char('/') + file));
    const QString file = point + QStringLiteral("/a.sql");
    QByteArray text = ReadWholeFile(file).toUtf8();
    QVERIFY2(text.contains("(1,'a')"), text.constData());
    WriteWholeFile(file, text.replace("(1,'a')", "(1,'z')"));
    const QString into = QStringLiteral("qm_cli_suspect");

    const ProgramRun result =
        Run({QStringLiteral("--restore"), QStringLiteral("--folder"), copy.path(),
             QStringLiteral("--database"), kNames, QStringLiteral("--time"), time, QStringLiteral("--table"),
             QStringLiteral("a"), QStringLiteral("--table"), QStringLiteral("user"), QStringLiteral("--into"),
             into, QStringLiteral("--include-damaged"), QStringLiteral("--yes")});
    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    const QStringList lines = Lines(result.out);
    const QString damaged =
        lines.filter(ResultLineOf(QStringLiteral("a"))).filter(QStringLiteral("导入成功")).value(0);
    QVERIFY2(damaged.endsWith(QStringLiteral(
                 "导入成功，服务器中现在是此文件的内容（已读回核实）；此文件未通过校验，不能证明与备份一致")),
             qPrintable(result.out));
    // The intact table is proven as ever; the count of proven tables leaves the other out.
    QVERIFY2(lines.filter(ResultLineOf(QStringLiteral("user")))
                 .value(0)
                 .endsWith(QStringLiteral("导入成功，已核实")),
             qPrintable(result.out));
    QVERIFY2(lines.contains(QStringLiteral("已核实1个数据表：服务器中的数据与备份一致。")),
             qPrintable(result.out));
    QVERIFY2(lines.contains(
                 QStringLiteral("从未通过校验的文件恢复（服务器中是这些文件的内容，不能证明与备份一致）：a")),
             qPrintable(result.out));
    bool ok = false;
    const QString value = m_server.RunSql(QStringLiteral("SELECT v FROM a;"), into, &ok);
    QVERIFY2(ok && value.trimmed() == QStringLiteral("z"), qPrintable(value));
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(into));
}

// A pipe or a device in place of a manifest or a table file is never read: every command
// ends at once with its lines, the item named damaged and left out.
void TestCommandLine::plantedFilesEndPromptly_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("state");     // the time point's state
    QTest::addColumn<QStringList>("named"); // the items' lines
    QTest::addColumn<QStringList>("left");  // the tables --all --yes restores
    const QStringList unchecked{QStringLiteral("t1  !! 清单已损坏，无法校验"),
                                QStringLiteral("t2  !! 清单已损坏，无法校验")};
    for (const QString& kind :
         {QStringLiteral("fifo"), QStringLiteral("link to fifo"), QStringLiteral("link to zero")}) {
        QTest::addRow("manifest %s", qPrintable(kind))
            << "manifest.json" << kind << QStringLiteral("已损坏：清单不是普通文件，所有文件都无法校验")
            << unchecked << QStringList{};
        QTest::addRow("table %s", qPrintable(kind))
            << "t2.sql" << kind << QStringLiteral("已损坏：1个文件校验失败，0个文件缺失")
            << QStringList{QStringLiteral("t1"), QStringLiteral("t2  !! 不是普通文件，不读取")}
            << QStringList{QStringLiteral("t1")};
    }
}

void TestCommandLine::plantedFilesEndPromptly()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, state);
    QFETCH(QStringList, named);
    QFETCH(QStringList, left);
    const QString database = QStringLiteral("qm_cli_planted");
    const QString stamp = QStringLiteral("20240601000000");
    QTemporaryDir root;
    const QString folder = root.path() + QLatin1Char('/') + database + QLatin1Char('/') + stamp;
    QVERIFY(WriteManifestTimePoint(
        folder, database,
        {{QStringLiteral("t1.sql"), "CREATE TABLE t1 (a INT);\nINSERT INTO t1 VALUES (1);\n"},
         {QStringLiteral("t2.sql"), "CREATE TABLE t2 (a INT);\nINSERT INTO t2 VALUES (2);\n"}},
        BackupManifest::Outcome::Complete));
    QString why;
    QVERIFY2(PlantFile(folder + QLatin1Char('/') + file, kind, &why), qPrintable(why));
    bool ok = false;
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(database),
                    QString(), &ok);
    QVERIFY(ok);
    const QStringList at{QStringLiteral("--folder"), root.path(), QStringLiteral("--database"), database};
    const QStringList time{QStringLiteral("--time"), stamp};

    ProgramRun result = RunGuarded(QStringList{QStringLiteral("--list")} + at);
    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    QCOMPARE(Lines(result.out), QStringList{stamp + QStringLiteral("  ") + state});

    result = RunGuarded(QStringList{QStringLiteral("--list")} + at + time);
    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    QCOMPARE(Lines(result.out), QStringList{QStringLiteral("2024-06-01 00:00:00  ") + state} + named);

    // The dry run names what it leaves out; the run restores the rest and says it left some.
    const QStringList all{QStringLiteral("--restore"), QStringLiteral("--all")};
    result = RunGuarded(all + at + time);
    QVERIFY2(result.status == 2, qPrintable(result.out + result.err));
    QVERIFY2(result.out.contains(QStringLiteral("以下数据表未通过校验，不恢复")), qPrintable(result.out));
    result = RunGuarded(all + at + time + QStringList{QStringLiteral("--yes")});
    QVERIFY2(result.status == 1, qPrintable(result.out + result.err));
    QCOMPARE(m_server.BaseTables(database), left);

    // Taken when asked, a pipe or device still fails its table (a link out of the backup
    // folder, as to /dev/zero, is refused for that first), never blocks the client.
    result = RunGuarded(all + at + time +
                        QStringList{QStringLiteral("--yes"), QStringLiteral("--include-damaged")});
    QVERIFY2(result.status == (file == BackupManifest::kFileName ? 0 : 1),
             qPrintable(result.out + result.err));
    if (file != BackupManifest::kFileName) {
        const QString line = Lines(result.out).filter(QStringLiteral("t2.sql")).value(0);
        QVERIFY2(line.contains(QStringLiteral("导入失败")) && line.endsWith(QStringLiteral("，不读取")),
                 qPrintable(result.out));
    }
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(database));
}

void TestCommandLine::sequenceDefaultRestored_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("time-point archive") << "packed";
    QTest::newRow("time-point folder") << "folder";
    QTest::newRow("table archives") << "archives";
}

void TestCommandLine::sequenceDefaultRestored()
{
    QFETCH(QString, layout);
    // Made afresh for each layout's backup. The sequence sorts before the table, so the
    // tables' reverse order would restore it after the table that needs it.
    bool ok = false;
    QString out = m_server.RunSql(
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1; CREATE SEQUENCE seq_t_i; "
                       "CREATE TABLE t (id INT PRIMARY KEY DEFAULT NEXTVAL(seq_t_i), v INT); INSERT INTO t "
                       "(v) VALUES (1), (2), (3);")
            .arg(kSequence),
        QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
    QString why;
    const QStringList location = Location(kSequence, layout, &why);
    QVERIFY2(!location.isEmpty(), qPrintable(why));
    out = m_server.RunSql(QStringLiteral("DROP TABLE t; DROP SEQUENCE seq_t_i;"), kSequence, &ok);
    QVERIFY2(ok, qPrintable(out));

    const ProgramRun result = Run(QStringList{QStringLiteral("--restore")} + location +
                                  QStringList{QStringLiteral("--all"), QStringLiteral("--yes")});
    QVERIFY2(result.status == 0, qPrintable(result.out + result.err));
    const QStringList lines = Lines(result.out);
    // The sequence, the table, the schema item, the proof of both, the summary.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(3), QStringLiteral("已核实2个数据表：服务器中的数据与备份一致。"));
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("seq_t_i.")), qPrintable(result.out));
    QCOMPARE(lines.last(), PlainSummary(3, 3, 0));
    // The table is back, and its default draws from the restored sequence.
    out = m_server.RunSql(QStringLiteral("INSERT INTO t (v) VALUES (4); SELECT COUNT(*), "
                                         "SUM(v), MAX(id) > 3 FROM t;"),
                          kSequence, &ok);
    QVERIFY2(ok, qPrintable(out));
    QCOMPARE(out.trimmed(), QStringLiteral("4\t10\t1"));
}

void TestCommandLine::unreadableSaidAsSuch_data()
{
    QTest::addColumn<QStringList>("arguments"); // {locked}: a backup root only root reads,
                                                // {open}: one whose database folder is so
    QTest::addColumn<QString>("message");       // {bin}: the program folder
    const QString db = WizardFixture::kFixture;
    QTest::newRow("list, backup folder")
        << QStringList{"--list", "--folder", "{locked}"} << "不能读取备份文件夹{locked}：Permission denied";
    QTest::newRow("restore, backup folder")
        << QStringList{"--restore", "--folder", "{locked}", "--database", db, "--all", "--yes"}
        << "不能读取备份文件夹{locked}：Permission denied";
    QTest::newRow("list, database folder") << QStringList{"--list", "--folder", "{open}", "--database", db}
                                           << "不能读取备份文件夹{open}" + db + "/：Permission denied";
    // No --folder: the settings are read for the connection.
    QTest::newRow("settings") << QStringList{"--list"}
                              << "数据库参数不正确，请打开{bin}Service.ini文件修改数据库参数！ "
                                 "设置文件{bin}Service.ini不能读取：Permission denied。";
}

// Folders and settings the user cannot read are said to be so, with the system's reason,
// and the run fails: not taken for a folder without backups or for wrong settings. Root
// reads everything, so the program runs as the unprivileged user; as root the same
// command succeeds.
void TestCommandLine::unreadableSaidAsSuch()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    Unprivileged user;
    if (!Unprivileged::Find(&user))
        QSKIP("no unprivileged user (nobody) on this system");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    const QString bin = root + QStringLiteral("bin/");
    const QString locked = root + QStringLiteral("locked/");
    const QString open = root + QStringLiteral("open/");
    const QString db = WizardFixture::kFixture;
    const QString point = open + db + QLatin1Char('/') + kStamp + QLatin1Char('/');
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(locked + db) && QDir().mkpath(point));
    QVERIFY(QFile::copy(m_program, bin + QStringLiteral("QMRecovery")));
    QVERIFY(QFile::copy(m_fixture->Installation().ProgramFolder() + QStringLiteral("Service.ini"),
                        bin + QStringLiteral("Service.ini")));
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("Service.ini"), QFile::ReadOwner | QFile::WriteOwner));
    const auto exe = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                     QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup;
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("QMRecovery"), exe));
    QVERIFY(QFile::setPermissions(bin, exe) && QFile::setPermissions(open, exe));
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(open + db, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(Unprivileged::OpenPath(root));
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("{locked}"), locked).replace(QStringLiteral("{open}"), open);
    message.replace(QStringLiteral("{locked}"), locked)
        .replace(QStringLiteral("{open}"), open)
        .replace(QStringLiteral("{bin}"), bin);

    const auto run = [&](bool unprivileged) {
        QProcess process;
        process.setProcessEnvironment(HeadlessEnvironment());
        process.setWorkingDirectory(QDir::tempPath());
        if (unprivileged)
            process.start(QStringLiteral("setpriv"),
                          Unprivileged::Command(bin + QStringLiteral("QMRecovery"), arguments));
        else
            process.start(bin + QStringLiteral("QMRecovery"), arguments);
        return FinishProgram(process);
    };
    const ProgramRun denied = run(true);
    QCOMPARE(denied.err, message + QLatin1Char('\n'));
    QCOMPARE(denied.out, QString());
    QCOMPARE(denied.status, 1);
    // Without --yes a restore only says what it would do; the listing lists.
    if (arguments.contains(QStringLiteral("--yes")))
        return;
    const ProgramRun allowed = run(false);
    QCOMPARE(allowed.status, 0);
    QVERIFY2(allowed.err.isEmpty(), qPrintable(allowed.err));
}

void TestCommandLine::englishHasNoChinese_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says"); // a piece of the English output
    const QString db = WizardFixture::kFixture;
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage:";
    QTest::newRow("bad argument") << QStringList{"--restore", "--databse", db} << 2 << "Unknown argument";
    QTest::newRow("databases") << QStringList{"--list"} << 0 << db;
    QTest::newRow("time points and states")
        << QStringList{"--list", "--database", kStates} << 0 << "20240302000000";
    QTest::newRow("tables and problems")
        << QStringList{"--list", "--database", kStates, "--time", "20240301000000"} << 0 << "!! ";
    QTest::newRow("tables without time points")
        << QStringList{"--list", "--database", kLatest} << 0 << "Each table's latest backup";
    QTest::newRow("no such database")
        << QStringList{"--list", "--database", "nothing here"} << 2 << "see --list";
    QTest::newRow("no such time point")
        << QStringList{"--restore", "--database", db, "--time", "1", "--all"} << 2 << "see --list";
    QTest::newRow("stamps to choose from")
        << QStringList{"--restore", "--database", kStates, "--all"} << 2 << "with --time:\n20240301000000";
    QTest::newRow("what would be restored")
        << QStringList{"--restore", "--database", db, "--time", kStamp, "--table", "dept"} << 2
        << "add --yes";
    QTest::newRow("restored") << QStringList{"--restore", "--database", db,     "--time",
                                             kStamp,      "--table",    "dept", "--yes"}
                              << 0 << "1 in all: 1 restored, 0 failed.";
    QTest::newRow("failed") << QStringList{"--restore", "--database", kFailures, "--table", "broken", "--yes"}
                            << 1 << "broken not restored: ERROR 1146";
}

void TestCommandLine::englishHasNoChinese()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    const QString programFolder = m_fixture->Installation().ProgramFolder();
    QVERIFY(LanguageFiles::Use(programFolder, QStringLiteral("English")));
    QVERIFY(m_fixture->AddTimePointStates(kStates));
    m_fixture->AddFile(kLatest, QStringLiteral("t.sql"), "SELECT 1;\n");
    m_fixture->AddFile(kFailures, QStringLiteral("broken.sql"), "INSERT INTO `broken` VALUES (1);\n");
    const ProgramRun result = Run(arguments);
    LanguageFiles::Drop(programFolder);
    QCOMPARE(result.status, status);
    QVERIFY2((result.out + result.err).contains(says), qPrintable(result.out + result.err));
    // The table names here are ASCII: any Chinese is a text that was not translated.
    QVERIFY2(LanguageFiles::ChineseIn(result.out + result.err).isEmpty(),
             qPrintable(result.out + result.err));
}

// English says "1 table", never "1 tables": in what would be restored and in the proof's summary.
void TestCommandLine::englishCountsOneTable()
{
    const QString database = QStringLiteral("qm_cli_one");
    bool ok = false;
    const QString out = m_server.RunSql(
        QStringLiteral(
            "DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1; CREATE TABLE t (id INT PRIMARY "
            "KEY); INSERT INTO t VALUES (1), (2); CREATE TABLE u (id INT PRIMARY KEY);")
            .arg(database),
        QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
    QString why;
    const QStringList location = Location(database, QStringLiteral("folder"), &why);
    QVERIFY2(!location.isEmpty(), qPrintable(why));
    const QString programFolder = m_fixture->Installation().ProgramFolder();
    QVERIFY(LanguageFiles::Use(programFolder, QStringLiteral("English")));
    const QStringList restore = QStringList{QStringLiteral("--restore")} + location;
    const ProgramRun one = Run(restore + QStringList{QStringLiteral("--table"), QStringLiteral("t")});
    const ProgramRun two = Run(restore + QStringList{QStringLiteral("--table"), QStringLiteral("t"),
                                                     QStringLiteral("--table"), QStringLiteral("u")});
    const ProgramRun restored =
        Run(restore + QStringList{QStringLiteral("--table"), QStringLiteral("t"), QStringLiteral("--yes")});
    LanguageFiles::Drop(programFolder);
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(database));
    QCOMPARE(one.status, 2);
    QVERIFY2(one.out.contains(QStringLiteral("), 1 table:\nt\n")), qPrintable(one.out));
    QCOMPARE(two.status, 2);
    QVERIFY2(two.out.contains(QStringLiteral("), 2 tables:\nt\nu\n")), qPrintable(two.out));
    QVERIFY2(restored.status == 0, qPrintable(restored.out + restored.err));
    QVERIFY2(Lines(restored.out)
                 .contains(QStringLiteral("1 table verified: the server holds what the backup holds.")),
             qPrintable(restored.out));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "CommandLineTest.moc"
