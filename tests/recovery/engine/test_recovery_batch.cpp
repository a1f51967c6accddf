// The restore worker's batched clients: several table files through one client, each
// confirmed by a marker with the run's nonce. Faults are injected for real: files that
// swallow or fake the marker against the real client and server, and fake clients that
// are killed or exit with a status in the middle of a batch.
#include "BackupCatalogue.h"
#include "BatchRestore.h"
#include "OaInstallation.h"
#include "ProgramKind.h"
#include "RestoreFixture.h"
#include "RestoreWorker.h"
#include "TableList.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qmrecovery;

namespace {

const QString kDatabase = QStringLiteral("qm_restore_batch");
const QString kStamp = QStringLiteral("20240102090507");
const QStringList kTables{"a", "b", "c", "d", "e", "f"};

// The run's line of a restored item: it names the item's table.
QString Restored(const QString& item)
{
    const QString table = TableLabel(item);
    return table + QString(40 - int(table.size()), QLatin1Char('.')) + QStringLiteral("导入成功");
}

// A table file leaves its mark in its own table.
QByteArray MarkSql(const QString& table)
{
    return QStringLiteral("INSERT INTO `%1` VALUES ('%1');\n").arg(table).toUtf8();
}

// Rows that keep the server busy for a moment, each with the table's mark.
QByteArray SlowRows(const QString& table)
{
    const QByteArray row = "('" + table.toUtf8() + "')";
    QByteArray rows = "INSERT INTO `" + table.toUtf8() + "` VALUES " + row;
    for (int i = 0; i < 30000; ++i)
        rows += ',' + row;
    return rows + ";\n";
}

// The items in the order the worker restores them.
QStringList RestoreOrder()
{
    QStringList items;
    for (const QString& table : kTables)
        items << table + QStringLiteral(".sql");
    return OrderTableList(items);
}

} // namespace

class TestRecoveryBatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostileFile_data();
    void hostileFile();
    void fakeClientFault_data();
    void fakeClientFault();
    void stopBetweenTables();
    void timeLimit();
    void fileChangedWhileFed_data();
    void fileChangedWhileFed();
    void routinesSeen_data();
    void routinesSeen();

private:
    QString Folder() const { return Root() + kDatabase + QLatin1Char('/') + kStamp + QLatin1Char('/'); }
    QString Root() const { return m_dir->path() + QStringLiteral("/bak/"); }
    void WriteTables(const QString& odd, const QByteArray& oddSql);
    RestoreChoices Choices() const;
    QStringList Marks() const;

    TestServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeInstallation> m_installation;
};

void TestRecoveryBatch::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
}

void TestRecoveryBatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_installation = std::make_unique<FakeInstallation>(QStringLiteral("QMRecovery"));
    QString why;
    QVERIFY2(RecreateDatabase(m_server, kDatabase, &why), qPrintable(why));
    QString tables;
    for (char name = 'a'; name <= 'p'; ++name)
        tables += QStringLiteral("CREATE TABLE %1 (v VARCHAR(64));").arg(QLatin1Char(name));
    m_server.RunSql(tables, kDatabase);
}

void TestRecoveryBatch::cleanup()
{
    m_installation.reset();
    m_dir.reset();
}

// Every table leaves its mark; `odd` gets `oddSql` instead.
void TestRecoveryBatch::WriteTables(const QString& odd, const QByteArray& oddSql)
{
    QVERIFY(QDir().mkpath(Folder()));
    for (const QString& table : kTables)
        WriteWholeFile(Folder() + table + QStringLiteral(".sql"), table == odd ? oddSql : MarkSql(table));
}

RestoreChoices TestRecoveryBatch::Choices() const
{
    QStringList items;
    for (const QString& table : kTables)
        items << table + QStringLiteral(".sql");
    return RestoreChoices::Of(TimePoint::Read(Root(), kDatabase, kStamp), items, kNoProof);
}

// The marks left in all tables, each once (a table the batch left unconfirmed may run twice).
QStringList TestRecoveryBatch::Marks() const
{
    QStringList selects;
    for (const QString& table : m_server.BaseTables(kDatabase))
        selects << QStringLiteral("SELECT v FROM `%1`").arg(table);
    QStringList marks =
        m_server
            .RunSql(
                QStringLiteral("SELECT DISTINCT v FROM (%1) AS every_mark;").arg(selects.join(" UNION ALL ")),
                kDatabase)
            .split(QLatin1Char('\n'));
    marks.removeAll(QString());
    marks.sort();
    return marks;
}

void TestRecoveryBatch::hostileFile_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("shown"); // in the failure line; empty when the table passes
    QTest::addColumn<bool>("ran");      // the file's own statements ran
    const QString refused = QStringLiteral("整个文件未执行");
    // In the worker's one client the file after the odd one follows it in the same session.
    QTest::newRow("sql error") << QByteArray(
                                      "INSERT INTO `c` VALUES ('c');\nINSERT INTO `c` VALUES (1, 2);\n")
                               << "ERROR 1136" << true;
    // A file that would swallow the restore's own statements, or make the client echo
    // what looks like a marker, never reaches the client.
    QTest::newRow("unterminated string")
        << QByteArray("INSERT INTO `c` VALUES ('c');\nINSERT INTO `c` VALUES ('never closed);\n") << refused
        << false;
    QTest::newRow("unterminated name")
        << QByteArray("INSERT INTO `c` VALUES ('c');\nINSERT INTO `c VALUES ('x');\n") << refused << false;
    QTest::newRow("marker without nonce")
        << QByteArray("INSERT INTO `c` VALUES ('c');\nSELECT ':3';\n") << refused << false;
    QTest::newRow("guessed marker")
        << QByteArray("INSERT INTO `c` VALUES ('c');\nSELECT '0123456789abcdef0123456789abcdef:3';\n")
        << refused << false;
    QTest::newRow("other database") << QByteArray("INSERT INTO `c` VALUES ('c');\nUSE mysql;\n") << refused
                                    << false;
    // What a file leaves behind must not steer the next one.
    QTest::newRow("delimiter left") << QByteArray("DELIMITER ;;\nINSERT INTO `c` VALUES ('c');;\n") << ""
                                    << true;
    QTest::newRow("table lock left") << QByteArray("INSERT INTO `c` VALUES ('c');\nLOCK TABLES `c` WRITE;\n")
                                     << "" << true;
    QTest::newRow("transaction left")
        << QByteArray("INSERT INTO `c` VALUES ('c');\nSET autocommit=0;\nINSERT INTO `c` VALUES ('c2');\n")
        << "" << true;
}

void TestRecoveryBatch::hostileFile()
{
    QFETCH(QByteArray, sql);
    QFETCH(QString, shown);
    QFETCH(bool, ran);
    WriteTables(QStringLiteral("c"), sql);
    RecordingWindow window;
    RunRestore(m_server, Choices(), &window);

    const QStringList order = RestoreOrder();
    const QList<ReceivedReport> lines = window.Lines();
    QCOMPARE(lines.size(), order.size() + 1);
    for (int i = 0; i < order.size(); ++i) {
        QCOMPARE(lines.at(i).percent, 100 * (i + 1) / int(order.size()));
        if (order.at(i) != QLatin1String("c.sql") || shown.isEmpty()) {
            QCOMPARE(lines.at(i).text, Restored(order.at(i)));
            QCOMPARE(lines.at(i).color, ReportColor::DarkGreen);
            continue;
        }
        QVERIFY2(lines.at(i).text.startsWith(QStringLiteral("c导入失败:")), qPrintable(lines.at(i).text));
        QVERIFY2(lines.at(i).text.contains(shown.toHtmlEscaped()), qPrintable(lines.at(i).text));
        QCOMPARE(lines.at(i).color, ReportColor::Red);
    }
    const int failed = shown.isEmpty() ? 0 : 1;
    QCOMPARE(lines.last().text, Summary(int(order.size()), int(order.size()) - failed, failed));
    // Every table's own statements ran, in the chosen database; a refused file's none.
    QStringList marks = Marks();
    marks.removeAll(QStringLiteral("c2"));
    QStringList expected = kTables;
    if (!ran)
        expected.removeAll(QStringLiteral("c"));
    QCOMPARE(marks, expected);
}

void TestRecoveryBatch::fakeClientFault_data()
{
    QTest::addColumn<QString>("odd");
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("reason");
    // The fake kills itself, or exits, on reading the word; a new client takes the
    // tables after the odd one.
    QTest::newRow("killed mid-batch") << "c" << QByteArray("-- MARK c\n-- KILL\n") << "客户端程序被信号9终止";
    QTest::newRow("status mid-batch")
        << "c" << QByteArray("-- MARK c\n-- STATUS3\n") << "客户端程序以状态3退出";
    // Every marker came back, then the client ends with status 3: the last table it
    // confirmed (the last of all) cannot count as restored.
    QTest::newRow("status at the end")
        << RestoreOrder().last().chopped(4) << QByteArray("-- MARK x\n-- LATE3\n") << "客户端程序以状态3退出";
    // The server went away: every statement after fails, the marker's too, and the client
    // waits for more input. Its own error says why, not a guess about the file.
    QTest::newRow("server lost")
        << "c" << QByteArray("-- MARK c\n-- LOST\n")
        << "与数据库服务器的连接中断\nERROR 2013 (HY000) at line 2: Lost connection to server during query";
    // An error line quoting the marker statement must not hand out the run's nonce.
    QTest::newRow("marker quoted in an error")
        << "c" << QByteArray("-- MARK c\n-- QUOTE\n")
        << "客户端程序没有确认此文件已执行完毕（文件可能结束在未闭合的字符串或注释中）\n"
           "ERROR 1064 (42000) at line 9: near '…:%1'";
}

void TestRecoveryBatch::fakeClientFault()
{
    QFETCH(QString, odd);
    QFETCH(QByteArray, sql);
    QFETCH(QString, reason);
    QVERIFY(QDir().mkpath(Folder()));
    for (const QString& table : kTables)
        WriteWholeFile(Folder() + table + QStringLiteral(".sql"),
                       table == odd ? sql : QByteArray("-- MARK " + table.toUtf8() + "\n"));
    // A client that echoes each marker statement's value, as the real one does, logs the
    // MARK lines it read and acts on the words in the files' comments.
    const QString log = m_dir->path() + QStringLiteral("/marks.log");
    const QString client = m_installation->ProgramFolder() + QStringLiteral("mysql");
    WriteWholeFile(
        client,
        QStringLiteral("#!/bin/sh\n"
                       "case \"$*\" in *--help*) echo --sandbox; exit 0;; esac\n"
                       "late=0\nlost=0\nquote=0\n"
                       "while IFS= read -r line; do\n"
                       "  case \"$line\" in\n"
                       "    \"SELECT '\"*\"';\") m=${line#\"SELECT '\"}; m=${m%%\"';\"}\n"
                       "      if [ $quote = 1 ]; then echo \"ERROR 1064 (42000) at line 9: near '$m'\";\n"
                       "      elif [ $lost = 0 ]; then echo \"$m\"; fi;;\n"
                       "    '-- LOST') lost=1; echo 'ERROR 2013 (HY000) at line 2: Lost connection to server "
                       "during query';;\n"
                       "    '-- QUOTE') quote=1;;\n"
                       "    '-- MARK '*) echo \"${line#-- MARK }\" >> '%1';;\n"
                       "    '-- KILL') kill -9 $$;;\n"
                       "    '-- STATUS3') exit 3;;\n"
                       "    '-- LATE3') late=3;;\n"
                       "  esac\n"
                       "done\n"
                       "exit $late\n")
            .arg(log)
            .toUtf8());
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Two clients: the fault ends one, a new one takes its place.
    RecordingWindow window;
    RunRestore(m_server, Choices(), &window, [](RestoreWorker* worker) { worker->SetClientCount(2); });

    const QStringList order = RestoreOrder();
    const QList<ReceivedReport> lines = window.Lines();
    QCOMPARE(lines.size(), order.size() + 1);
    const QString oddItem = odd + QStringLiteral(".sql");
    for (int i = 0; i < order.size(); ++i) {
        if (order.at(i) == oddItem) {
            const QString expected = reason.contains(QLatin1String("%1")) ? reason.arg(i) : reason;
            QCOMPARE(lines.at(i).text,
                     TableLabel(oddItem) + QStringLiteral("导入失败:") +
                         expected.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;")));
            QCOMPARE(lines.at(i).color, ReportColor::Red);
        } else {
            QCOMPARE(lines.at(i).text, Restored(order.at(i)));
        }
    }
    QCOMPARE(lines.last().text, Summary(int(order.size()), int(order.size()) - 1, 1));
    // Every other table reached a client.
    QFile logged(log);
    QVERIFY(logged.open(QIODevice::ReadOnly));
    QStringList reached = QString::fromUtf8(logged.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    reached.removeAll(QStringLiteral("x"));
    reached.removeDuplicates();
    reached.sort();
    QStringList others = kTables;
    others.removeAll(odd);
    reached.removeAll(odd);
    QCOMPARE(reached, others);
}

void TestRecoveryBatch::stopBetweenTables()
{
    // Each table takes a while on the server, so that a stop asked for at the first line
    // finds tables not yet begun.
    QStringList tables;
    for (char name = 'a'; name <= 'p'; ++name)
        tables << QString(QLatin1Char(name));
    QVERIFY(QDir().mkpath(Folder()));
    QStringList items;
    for (const QString& table : tables) {
        items << table + QStringLiteral(".sql");
        WriteWholeFile(Folder() + items.last(), MarkSql(table) + SlowRows(table));
    }
    RecordingWindow window;
    RestoreWorker* running = nullptr;
    window.onReport = [&running](const ReceivedReport& line) { running->RequestStop(line.run); };
    RunRestore(m_server, RestoreChoices::Of(TimePoint::Read(Root(), kDatabase, kStamp), items, kNoProof),
               &window, [&running](RestoreWorker* worker) {
                   running = worker;
                   worker->SetClientCount(2);
               });

    // The tables whose lines came are exactly those restored, a beginning of the
    // restore order; the run ended after the tables in progress: the first, the other
    // client's, and at most one more that client began before the first was done.
    const QStringList order = OrderTableList(items);
    const QStringList texts = window.Texts();
    const int restored = int(texts.size()) - 2;
    QVERIFY2(restored >= 1 && restored <= 3, qPrintable(texts.join('\n')));
    QStringList expectedMarks;
    for (int i = 0; i < restored; ++i) {
        QCOMPARE(texts.at(i), Restored(order.at(i)));
        expectedMarks << order.at(i).chopped(4);
    }
    expectedMarks.sort();
    QCOMPARE(texts.at(restored), QStringLiteral("手动终止了数据库恢复操作！"));
    // The stop line keeps the last table's percentage; red, the counts black.
    const QList<ReceivedReport> lines = window.Lines();
    QCOMPARE(lines.at(restored).percent, lines.at(restored - 1).percent);
    QCOMPARE(lines.at(restored).color, ReportColor::Red);
    QCOMPARE(lines.at(restored + 1).color, ReportColor::Black);
    QCOMPARE(texts.at(restored + 1), QStringLiteral("共%1个文件，已恢复%2个：成功%2个，失败0个；未恢复%3个。")
                                         .arg(tables.size())
                                         .arg(restored)
                                         .arg(int(tables.size()) - restored));
    QCOMPARE(Marks(), expectedMarks);
    QCOMPARE(window.Events(), (QStringList{"1 started", "1 stopped"}));
}

void TestRecoveryBatch::timeLimit()
{
    // A client that never answers the second file: that file fails at the time limit,
    // the first stays confirmed, a new client takes the third.
    const QString client = m_dir->path() + QStringLiteral("/hang.sh");
    WriteWholeFile(client, "#!/bin/sh\n"
                           "while IFS= read -r line; do\n"
                           "  case \"$line\" in\n"
                           "    '-- HANG') sleep 60;;\n"
                           "    \"SELECT '\"*\"';\") m=${line#\"SELECT '\"}; echo \"${m%\"';\"}\";;\n"
                           "  esac\n"
                           "done\n");
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(QDir().mkpath(Folder()));
    QList<RestoreItem> items;
    for (const char* name : {"a", "b", "c"}) {
        const QString path = Folder() + QLatin1String(name) + QStringLiteral(".sql");
        WriteWholeFile(path, QByteArray(name) == "b" ? "-- HANG\n" : "-- fine\n");
        items << RestoreItem{QLatin1String(name) + QStringLiteral(".sql"),
                             TableSource{false, path, QString(), Root()},
                             ScriptScope{ScriptScope::Kind::Table, name}};
    }
    const RestoreTarget target = RestoreTarget::From(m_server.Setup(), client, kDatabase);
    QMap<int, RestoreOutcome> results;
    BatchRestore restore(
        target, QString(),
        [&results](int index, const RestoreOutcome& result) { results.insert(index, result); },
        [] { return false; });
    restore.SetTimeLimit(1000);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(restore.Run(items, 1), QList<int>{});
    QVERIFY2(clock.elapsed() < 30000, "the hanging client was not stopped");
    QCOMPARE(results.keys(), (QList<int>{0, 1, 2}));
    QVERIFY(results.value(0).bSucceeded);
    QVERIFY(results.value(2).bSucceeded);
    QVERIFY(!results.value(1).bSucceeded);
    QCOMPARE(results.value(1).lines.size(), 1);
    QCOMPARE(results.value(1).lines.at(0).html, QStringLiteral("操作超时,数据文件b导出失败"));
    QCOMPARE(results.value(1).lines.at(0).color, ReportColor::Red);
    QVERIFY(!restore.Stopped());
}

void TestRecoveryBatch::fileChangedWhileFed_data()
{
    // What the file ends with by the time it is fed; the check before saw whole statements.
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("open"); // what the failure names; empty when the file passes
    QTest::newRow("closed") << QByteArray("INSERT INTO `b` VALUES ('b');\n") << QString();
    QTest::newRow("string") << QByteArray("INSERT INTO `b` VALUES ('never closed);\n") << "字符串";
    QTest::newRow("double-quoted string")
        << QByteArray("INSERT INTO `b` VALUES (\"never closed);\n") << "字符串";
    QTest::newRow("quoted name") << QByteArray("INSERT INTO `b VALUES ('b');\n") << "反引号名称";
    QTest::newRow("comment") << QByteArray("/* never closed\n") << "注释";
    QTest::newRow("executable comment") << QByteArray("/*!40000 ALTER TABLE `b` ENABLE KEYS\n") << "注释";
    QTest::newRow("delimiter") << QByteArray("DELIMITER //\nINSERT INTO `b` VALUES ('b')//\n")
                               << "DELIMITER设置或客户端命令";
    QTest::newRow("line comment without line end") << QByteArray("-- the end") << QString();
}

void TestRecoveryBatch::fileChangedWhileFed()
{
    // A file rewritten on the backup folder while the restore feeds it: the check read it
    // whole before, so only what is fed can tell that it now ends where the client would
    // swallow the marker. The real client and server; no look at the client's process.
    QFETCH(QByteArray, tail);
    QFETCH(QString, open);
    const QString client = OaInstallation::FindClientProgram(QStringLiteral("mysql"));
    QVERIFY(!client.isEmpty());
    QVERIFY(QDir().mkpath(Folder()));
    // The second file keeps its client busy long after the first one is confirmed.
    QByteArray rows;
    for (int i = 0; i < 50000; ++i)
        rows += "INSERT INTO `b` VALUES ('b');\n";
    const QByteArray last = "INSERT INTO `b` VALUES ('last');\n";
    QList<RestoreItem> items;
    for (const char* name : {"a", "b", "c"}) {
        const QString path = Folder() + QLatin1String(name) + QStringLiteral(".sql");
        WriteWholeFile(path, QByteArray(name) == "b" ? rows + last : MarkSql(QLatin1String(name)));
        items << RestoreItem{QLatin1String(name) + QStringLiteral(".sql"),
                             TableSource{false, path, QString(), Root()},
                             ScriptScope{ScriptScope::Kind::Table, name}};
    }
    const RestoreTarget target = RestoreTarget::From(m_server.Setup(), client, kDatabase);
    QMap<int, RestoreOutcome> results;
    bool rewritten = false;
    BatchRestore restore(
        target, QString(),
        [&](int index, const RestoreOutcome& result) {
            results.insert(index, result);
            if (index != 0)
                return;
            // The first file is confirmed while the second is still being fed.
            QFile file(items.at(1).source.strPath);
            rewritten = file.open(QIODevice::ReadWrite) && file.seek(rows.size()) &&
                        file.write(tail) == tail.size() && file.resize(rows.size() + tail.size());
        },
        [] { return false; });
    QCOMPARE(restore.Run(items, 2), QList<int>{});
    QVERIFY(rewritten);
    QCOMPARE(results.keys(), (QList<int>{0, 1, 2}));
    QVERIFY(results.value(0).bSucceeded);
    // The next file restores on a client of its own.
    QVERIFY(results.value(2).bSucceeded);
    QCOMPARE(m_server.RunSql(QStringLiteral("SELECT v FROM c;"), kDatabase).trimmed(), QStringLiteral("c"));
    const RestoreOutcome& changed = results.value(1);
    if (open.isEmpty()) {
        QVERIFY(changed.bSucceeded);
        return;
    }
    QVERIFY(!changed.bSucceeded);
    QCOMPARE(changed.lines.size(), 1);
    QCOMPARE(changed.lines.at(0).html,
             QStringLiteral("b导入失败:文件结束在未闭合的%1中，其后的确认语句会被吞掉，此文件未能执行完毕")
                 .arg(open));
    QCOMPARE(changed.lines.at(0).color, ReportColor::Red);
}

void TestRecoveryBatch::routinesSeen_data()
{
    // Two clients only for a database without routines; an unsure answer is yes.
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("routines");
    QTest::newRow("procedure") << QByteArray(
                                      "/*!50003 CREATE DEFINER=`root`@`%` PROCEDURE `p`() SELECT 1 */;;\n")
                               << true;
    QTest::newRow("function, lower case")
        << QByteArray("create function f() returns int return 1;\n") << true;
    QTest::newRow("across a chunk boundary")
        << QByteArray(64 * 1024 - 4, '-') + QByteArray("PROCEDURE `p`") << true;
    QTest::newRow("views only") << QByteArray("CREATE VIEW `v` AS SELECT 1 AS `a`;\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestRecoveryBatch::routinesSeen()
{
    QFETCH(QByteArray, sql);
    QFETCH(bool, routines);
    const QString file = m_dir->path() + QStringLiteral("/schema.sql");
    WriteWholeFile(file, sql);
    QCOMPARE(MayHoldRoutines(file), routines);
    QVERIFY(MayHoldRoutines(m_dir->path() + QStringLiteral("/missing.sql")));
}

QTEST_GUILESS_MAIN(TestRecoveryBatch)
#include "test_recovery_batch.moc"
