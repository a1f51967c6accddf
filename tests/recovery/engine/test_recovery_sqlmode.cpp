// Routines, triggers and events created under every sql_mode the server accepts: the text
// check reads a mode name as the server does, and what the installed dump program writes
// for such objects, backed up by the real QMBackup, passes the restore's file check and
// comes back through the real QMRecovery, proven and read back from the server.
#include "BackupCatalogue.h"
#include "BackupState.h"
#include "ItemScopes.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "ProgramKind.h"
#include "ProgramRun.h"
#include "RestoreFixture.h"
#include "ScriptCheck.h"
#include "SqlMode.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

using namespace qmrecovery;

namespace {

// The tests drop and recreate this database, and cleanupTestCase drops it at the end. The name
// goes into the statements unquoted, so it must stay a plain identifier.
const QString kDb = QStringLiteral("h29_sqlmode");
const QString kOa = QStringLiteral("h29_sqlmode_oa");
// The same number keys the OFFICE_TASK row and is QMBackup's only argument, so the program finds
// its orders only while both come from here.
constexpr int kTaskId = 29;

// The modes combined beyond the server's single names.
const QStringList kCombined{QStringLiteral("ANSI_QUOTES,NO_BACKSLASH_ESCAPES"),
                            QStringLiteral("ORACLE,NO_BACKSLASH_ESCAPES"),
                            QStringLiteral("MSSQL,NO_BACKSLASH_ESCAPES"), QStringLiteral("ansi,traditional"),
                            QStringLiteral(",Oracle,,ANSI_QUOTES")};

// Hex digits hold no quote, backslash or comma, so a value cannot end its own literal whatever
// sql_mode is in force: "ANSI" becomes UNHEX('414E5349').
QString Literal(const QString& value)
{
    return QStringLiteral("UNHEX('%1')").arg(QString::fromLatin1(value.toUtf8().toHex()));
}

// How a mode reads text, told by the server's own expansion of it.
struct ServerMode
{
    // The flags in text mean something only when this is true, so modeReadAsTheServer returns
    // before comparing them for a refused mode.
    bool accepted = false;
    SqlTextMode text;
};

// The server expands a combination mode when it is set, so reading @@sql_mode back gives flags the
// name itself does not show. ORACLE, for example, comes back with ANSI_QUOTES in the list, so both
// oracle and ansiQuotes are set.
ServerMode AskServer(const TestServer& server, const QString& mode)
{
    ServerMode answer;
    bool ok = false;
    // Both statements must share one session, because SET without GLOBAL changes only its own.
    // Literal also makes the value a string expression, so DEFAULT is tried as a mode name and not
    // taken as the keyword.
    const QString out = server.RunSql(
        QStringLiteral("SET sql_mode = %1; SELECT @@sql_mode;").arg(Literal(mode)), QString(), &ok);
    answer.accepted = ok;
    // Trimming removes the line end that would otherwise stick to the last name. Each later test
    // compares whole list entries, so ANSI does not pass for ANSI_QUOTES.
    const QStringList names = out.trimmed().split(QLatin1Char(','));
    answer.text.ansiQuotes = names.contains(QStringLiteral("ANSI_QUOTES"));
    answer.text.noBackslashEscapes = names.contains(QStringLiteral("NO_BACKSLASH_ESCAPES"));
    answer.text.brackets = names.contains(QStringLiteral("MSSQL"));
    answer.text.oracle = names.contains(QStringLiteral("ORACLE"));
    return answer;
}

// The list comes from the running server, so the tests follow whatever modes that server knows.
// Empty output gives an empty list rather than one empty name, which the size check in
// modeReadAsTheServer_data then catches.
QStringList ServerModeNames(const TestServer& server)
{
    return server
        .RunSql(QStringLiteral("SELECT ENUM_VALUE_LIST FROM information_schema.SYSTEM_VARIABLES "
                               "WHERE VARIABLE_NAME = 'SQL_MODE';"))
        .trimmed()
        .split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// A short name for the objects made under `mode`.
QString Suffix(const QString& mode)
{
    QString suffix = mode.toLower();
    suffix.replace(QLatin1Char(','), QLatin1Char('_'));
    // Leading and trailing commas have become underscores by now. ",Oracle,,ANSI_QUOTES" turns
    // into "_oracle__ansi_quotes" and ends as "oracle__ansi_quotes"; the inner pair stays.
    while (suffix.startsWith(QLatin1Char('_')))
        suffix.remove(0, 1);
    while (suffix.endsWith(QLatin1Char('_')))
        suffix.chop(1);
    // With a prefix of up to three characters the object names stay well inside the server's limit
    // of 64. Modes used together must differ within these 40 characters, or the second CREATE
    // TABLE meets a name already taken.
    return suffix.left(40);
}

// The statements that make a table and, under `mode`, its trigger, a procedure, a function,
// an event (and under ORACLE a package) whose bodies hold quotes, backslashes and names
// quoted as the mode reads them.
QString ObjectsUnder(const QString& mode, const SqlTextMode& text)
{
    const QString s = Suffix(mode);
    // Brackets are tested first because MSSQL switches on ANSI_QUOTES as well; in the other order
    // no name would ever be written in brackets.
    const auto name = [&text](const QString& n) {
        if (text.brackets)
            return QLatin1Char('[') + n + QLatin1Char(']');
        return text.ansiQuotes ? QLatin1Char('"') + n + QLatin1Char('"')
                               : QLatin1Char('`') + n + QLatin1Char('`');
    };
    const QString t = name(QStringLiteral("t_") + s);
    // A backslash that ends the string without escapes, or one that escapes a quote.
    const QString slashed =
        text.noBackslashEscapes ? QStringLiteral("'back\\slash\\'") : QStringLiteral("'it\\'s \\\\ back'");
    QString sql =
        QStringLiteral("SET sql_mode = '';\n"
                       "CREATE TABLE `t_%1` (id INT PRIMARY KEY, note VARCHAR(200)) ENGINE=InnoDB;\n"
                       "INSERT INTO `t_%1` VALUES (1, 'q''uote \\\\ back \"dq\" ;'), (2, NULL);\n"
                       "SET sql_mode = '%2';\n"
                       "DELIMITER ;;\n")
            .arg(s, mode);
    // ORACLE mode makes the server parse routine bodies in another grammar, so these objects need
    // their own text: IN after the parameter name, := for assignment, ELSIF, EXCEPTION and :NEW.
    // The || joins strings here because ORACLE's expansion includes PIPES_AS_CONCAT.
    if (text.oracle) {
        sql +=
            QStringLiteral(
                "CREATE PROCEDURE %1(x IN INT, r OUT VARCHAR2) AS\n"
                "  v VARCHAR2(100) := %3 || '\"x\"';\n  n INT := 0;\n"
                "BEGIN\n  IF x > 0 THEN r := v; ELSIF x < 0 THEN r := 'neg;'; ELSE NULL; END IF;\n"
                "  FOR i IN 1..3 LOOP n := n + i; END LOOP;\n"
                "  DECLARE w INT; BEGIN w := n; END;\n"
                "  SELECT \"note\" INTO r FROM %2 WHERE \"id\" = 1;\n"
                "EXCEPTION WHEN OTHERS THEN r := 'it''s';\nEND;;\n"
                "CREATE FUNCTION %4(x VARCHAR2) RETURN VARCHAR2 AS\nBEGIN\n  RETURN x || %3;\nEND;;\n"
                "CREATE TRIGGER %5 BEFORE INSERT ON %2 FOR EACH ROW\n"
                "DECLARE z VARCHAR2(20) := %3;\nBEGIN\n  :NEW.\"note\" := :NEW.\"note\" || z || ';';\nEND;;\n"
                "CREATE EVENT %6 ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO\n"
                "BEGIN INSERT INTO %2 VALUES (99, %3); END;;\n"
                "CREATE PACKAGE %7 AS\n  FUNCTION f(x VARCHAR2) RETURN VARCHAR2;\n  PROCEDURE p;\nEND;;\n"
                "CREATE PACKAGE BODY %7 AS\n  n INT := 0;\n"
                "  FUNCTION f(x VARCHAR2) RETURN VARCHAR2 AS BEGIN RETURN x || %3 || n; END;\n"
                "  PROCEDURE p IS v VARCHAR2(20) := 'it''s;'; BEGIN IF n > 0 THEN n := n + 1; END IF; END "
                "p;\n"
                "BEGIN\n  n := 1;\nEND;;\n")
                .arg(name(QStringLiteral("p_") + s), t, slashed, name(QStringLiteral("f_") + s),
                     name(QStringLiteral("tr_") + s), name(QStringLiteral("ev_") + s),
                     name(QStringLiteral("pk_") + s));
    } else {
        // Columns follow ansiQuotes alone while name() prefers brackets, so under MSSQL one body
        // mixes both styles, such as [t_mssql] and "id".
        const QString id = text.ansiQuotes ? QStringLiteral("\"id\"") : QStringLiteral("`id`");
        const QString note = text.ansiQuotes ? QStringLiteral("\"note\"") : QStringLiteral("`note`");
        // The strings hold semicolons, a double quote and -- so that a reader who loses track of
        // the quoting splits the body in the wrong place. The event is disabled, so it never adds
        // row 99 and the checksums taken by State stay stable.
        sql += QStringLiteral("CREATE PROCEDURE %1(IN x INT)\nBEGIN\n  DECLARE v VARCHAR(100) DEFAULT %3;\n"
                              "  SELECT v, 'it''s;', %5 FROM %2 WHERE %4 = x;\nEND;;\n"
                              "CREATE FUNCTION %6(x VARCHAR(20)) RETURNS VARCHAR(200) DETERMINISTIC\n"
                              "RETURN CONCAT(x, %3, '\";--');;\n"
                              "CREATE TRIGGER %7 BEFORE INSERT ON %2 FOR EACH ROW\n"
                              "BEGIN SET NEW.%5 = CONCAT(NEW.%5, %3, ';'); END;;\n"
                              "CREATE EVENT %8 ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE\n"
                              "DO INSERT INTO %2 (%4, %5) VALUES (99, %3);;\n")
                   .arg(name(QStringLiteral("p_") + s), t, slashed, id, note, name(QStringLiteral("f_") + s),
                        name(QStringLiteral("tr_") + s), name(QStringLiteral("ev_") + s));
    }
    sql += QStringLiteral("DELIMITER ;\nSET sql_mode = DEFAULT;\n");
    return sql;
}

} // namespace

// The central test makes objects under every mode, records them with State, backs them up, checks
// the written files, empties the database, restores it and compares a second State with the first.
// Qt Test runs the slots in the order declared here, all on one server. The two tests that restore
// share kDb, and each recreates it first, so neither depends on what the other left.
class TestRecoverySqlMode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void modeReadAsTheServer_data();
    void modeReadAsTheServer();
    void objectsOfEveryModeRestored();
    void skippedCommentEndRefused();
    void cleanupTestCase();

private:
    // The objects, their modes and definitions, the rows, and what the routines and
    // triggers do, as comparable texts.
    QStringList State(const QStringList& modes) const;

    TestServer m_server;
};

void TestRecoverySqlMode::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
}

// The rows carry no expected answer; modeReadAsTheServer asks the server for it, so a mode that
// one server accepts and another refuses needs no change here.
void TestRecoverySqlMode::modeReadAsTheServer_data()
{
    QTest::addColumn<QString>("mode");
    const QStringList names = ServerModeNames(m_server);
    // A failed or empty query would otherwise leave only the hand-written rows, and the test would
    // pass without having tried the server's modes.
    QVERIFY(names.size() > 30);
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
    for (const QString& mode : kCombined)
        QTest::newRow(qPrintable(mode)) << mode;
    // Blanks the server drops or refuses, and values it refuses.
    for (const char* odd : {"ANSI ", "ANSI,  ", " ANSI", "ANSI, DB2", "ANSI\t", "NO_SUCH_MODE", "DEFAULT",
                            "4", "ANSI,,BOGUS", "NO_BACKSLASH_E\\SCAPES"})
        QTest::newRow(odd) << QString::fromLatin1(odd);
    QTest::newRow("empty") << QString();
}

void TestRecoverySqlMode::modeReadAsTheServer()
{
    QFETCH(QString, mode);
    const ServerMode server = AskServer(m_server, mode);
    SqlTextMode mine;
    // This fails in both directions: when the parser refuses a mode the server takes, and when it
    // takes one the server refuses.
    QCOMPARE(ParseSqlMode(mode.toUtf8(), &mine), server.accepted);
    if (!server.accepted)
        return;
    // The comparison is with the expanded mode, so for plain "ORACLE" the parser must report
    // ansiQuotes although the text never names it.
    QCOMPARE(mine.ansiQuotes, server.text.ansiQuotes);
    QCOMPARE(mine.noBackslashEscapes, server.text.noBackslashEscapes);
    QCOMPARE(mine.brackets, server.text.brackets);
    QCOMPARE(mine.oracle, server.text.oracle);
}

// The routine listing must stay the first entry, because objectsOfEveryModeRestored reads it as
// at(0). The queries are ordered so that two calls on equal databases give equal texts.
QStringList TestRecoverySqlMode::State(const QStringList& modes) const
{
    const QString schema = QStringLiteral("'%1'").arg(kDb);
    QStringList state;
    // The type is a second sort key because a package and its body share one name.
    state << m_server.RunSql(
        QStringLiteral("SELECT ROUTINE_NAME, ROUTINE_TYPE, SQL_MODE, ROUTINE_DEFINITION FROM "
                       "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1 ORDER BY 1, 2;")
            .arg(schema));
    state << m_server.RunSql(
        QStringLiteral("SELECT TRIGGER_NAME, SQL_MODE, ACTION_STATEMENT FROM "
                       "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = %1 ORDER BY 1;")
            .arg(schema));
    // STATUS is included so that an event that comes back enabled counts as a difference.
    state << m_server.RunSql(QStringLiteral("SELECT EVENT_NAME, SQL_MODE, EVENT_DEFINITION, STATUS FROM "
                                            "information_schema.EVENTS WHERE EVENT_SCHEMA = %1 ORDER BY 1;")
                                 .arg(schema));
    QStringList tables;
    for (const QString& mode : modes)
        tables << QStringLiteral("t_") + Suffix(mode);
    state << m_server.Checksums(kDb, tables);
    // What the objects do: each function's answer and each trigger's change to a new row.
    for (const QString& mode : modes) {
        const QString s = Suffix(mode);
        state << m_server.RunSql(QStringLiteral("SELECT `f_%1`('x');\nSTART TRANSACTION;\n"
                                                "INSERT INTO `t_%1` (id, note) VALUES (3, 'n');\n"
                                                "SELECT note FROM `t_%1` WHERE id = 3;\nROLLBACK;\n")
                                     .arg(s),
                                 kDb);
    }
    return state;
}

void TestRecoverySqlMode::objectsOfEveryModeRestored()
{
    QString why;
    QVERIFY2(RecreateDatabase(m_server, kDb, &why), qPrintable(why));
    QStringList modes = ServerModeNames(m_server);
    // Two of the combined modes hold ORACLE, which together with the server's own ORACLE name
    // gives the three package bodies demanded below.
    modes << kCombined;
    bool ok = false;
    for (const QString& mode : modes) {
        const QString out = m_server.RunSql(ObjectsUnder(mode, AskServer(m_server, mode).text), kDb, &ok);
        QVERIFY2(ok, qPrintable(mode + QStringLiteral(": ") + out));
    }
    // Taken before the backup, this is the reference for the final comparison. The counts below
    // look for the type between tabs, so the word PROCEDURE inside a package body is not counted.
    const QStringList original = State(modes);
    // Every object was made under its mode, and every one does something.
    QVERIFY2(original.at(0).count(QStringLiteral("\tPROCEDURE\t")) == modes.size() &&
                 original.at(0).count(QStringLiteral("\tFUNCTION\t")) == modes.size(),
             qPrintable(original.at(0)));
    // Packages exist only under ORACLE: each mode holding it made one.
    QVERIFY2(original.at(0).count(QStringLiteral("\tPACKAGE BODY\t")) >= 3, qPrintable(original.at(0)));
    QVERIFY(original.at(0).contains(QStringLiteral("NO_BACKSLASH_ESCAPES")) &&
            original.at(0).contains(QStringLiteral("ORACLE")) &&
            original.at(0).contains(QStringLiteral("MSSQL")));

    // The real QMBackup as a scheduled task, writing a folder of table files.
    FakeInstallation install(QStringLiteral("QMBackup"));
    install.WriteServiceIni(m_server.host, m_server.port, m_server.user, m_server.password, kOa);
    // The trailing slash matters, since the paths below append the database name directly.
    const QString root = install.Root() + QStringLiteral("hot/");
    // zip="0" asks for plain files, which the loop below opens and reads as SQL text.
    const QString orders = QStringLiteral("<tasks><db name=\"%1\" zip=\"0\"/></tasks>").arg(kDb);
    // The first arg call fills %1 and %2 together, then each later call fills the lowest number
    // left, %3 and then %4. Literal yields no percent sign, so an inserted value cannot be
    // mistaken for a placeholder.
    const QString out = m_server.RunSql(
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8mb4; USE %1;"
                       "CREATE TABLE SYS_PARA (PARA_NAME VARCHAR(64) PRIMARY KEY, PARA_VALUE TEXT);"
                       "CREATE TABLE OFFICE_TASK (TASK_ID INT PRIMARY KEY, EXT_DATA TEXT, EXEC_FLAG CHAR(1), "
                       "EXEC_MSG VARCHAR(500));"
                       "INSERT INTO SYS_PARA VALUES ('HOT_BACKUP_PATH', %2);"
                       "INSERT INTO OFFICE_TASK VALUES (%3, %4, NULL, NULL);")
            .arg(kOa, Literal(root))
            .arg(kTaskId)
            .arg(Literal(orders)),
        QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
    const ProgramRun backup =
        RunInstalledProgram(install, QStringLiteral("QMBackup"), {QString::number(kTaskId)});
    QVERIFY2(backup.out == QLatin1String("+OK") && backup.status == 0, qPrintable(backup.out + backup.err));

    const QStringList points = TimePoint::Entries(root + kDb + QLatin1Char('/'));
    // The folder is new and one backup ran, so exactly one time point is expected; first() below
    // depends on it.
    QCOMPARE(points.size(), 1);
    const QString timePoint = points.first();
    const TimePoint point = TimePoint::Read(root, kDb, timePoint);
    const QStringList items = point.Items();
    QCOMPARE(items.size(), modes.size() + 1); // and the schema item with the events
    QVERIFY(point.Manifest());
    LanguageTable language;
    // Counts the files that hold both an ORACLE mode list and one ending in NO_BACKSLASH_ESCAPES.
    // There is one table for each mode, so at least modes.size() files must match; the schema item
    // may or may not.
    int withModes = 0;
    for (const QString& item : items) {
        QFile file(point.SourceOf(item).strPath);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray text = file.readAll();
        // readAll left the position at the end, and CheckScriptFile is handed this same open file.
        QVERIFY(file.seek(0));
        // Each table's file carries every routine, each under its own mode.
        if (text.contains("SET sql_mode              = 'PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ORACLE") &&
            text.contains("NO_BACKSLASH_ESCAPES' */ ;"))
            ++withModes;
        const QString refused =
            CheckScriptFile(file, ItemScope(point, item), QStringLiteral("utf8mb4"), language);
        QVERIFY2(refused.isEmpty(), qPrintable(item + QStringLiteral(": ") + refused));
    }
    QVERIFY2(withModes >= modes.size(), qPrintable(QString::number(withModes)));

    // Nothing of the original is left; the real QMRecovery restores and proves every item.
    QVERIFY2(RecreateDatabase(m_server, kDb, &why), qPrintable(why));
    // Shows that State notices the loss; without this, equal texts after the restore would prove
    // nothing.
    QVERIFY(State(modes) != original);
    install.WriteServiceIni(m_server.host, m_server.port, m_server.user, m_server.password, kOa);
    const ProgramRun restore = RunInstalledProgram(
        install, QStringLiteral("QMRecovery"),
        {QStringLiteral("--restore"), QStringLiteral("--folder"), root, QStringLiteral("--database"), kDb,
         QStringLiteral("--time"), timePoint, QStringLiteral("--all"), QStringLiteral("--yes")});
    QVERIFY2(restore.status == 0, qPrintable(restore.out + restore.err));
    const QStringList restored = State(modes);
    // Equal sizes keep at(i) in range in the loop below.
    QCOMPARE(restored.size(), original.size());
    for (int i = 0; i < original.size(); ++i)
        QCOMPARE(restored.at(i), original.at(i));
}

void TestRecoverySqlMode::skippedCommentEndRefused()
{
    // The server skips a comment for a later version than its own up to the first "*/",
    // here one inside a string the client reads as code: it would run the DELETE.
    const QByteArray text = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
                            "DROP TABLE IF EXISTS `t`;\n"
                            "CREATE TABLE `t` (\n  `id` int(11) NOT NULL\n) ENGINE=InnoDB;\n"
                            "LOCK TABLES `t` WRITE;\n"
                            "INSERT INTO `t` VALUES (1),(2);\n"
                            "UNLOCK TABLES;\n"
                            "INSERT INTO `t` VALUES (3) /*!999999 ,('*/ ,(4); DELETE FROM victim; -- ') */;\n"
                            "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n";
    QString why;
    QVERIFY2(RecreateDatabase(m_server, kDb, &why), qPrintable(why));
    bool ok = false;
    // The single row is the witness: it is gone if the DELETE ever runs.
    const QString out = m_server.RunSql(
        QStringLiteral("CREATE TABLE victim (id INT); INSERT INTO victim VALUES (1);"), kDb, &ok);
    QVERIFY2(ok, qPrintable(out));

    FakeInstallation install(QStringLiteral("QMRecovery"));
    install.WriteServiceIni(m_server.host, m_server.port, m_server.user, m_server.password, kOa);
    const QString root = install.Root() + QStringLiteral("hot/");
    const QString timePoint = QStringLiteral("20240102090507");
    // The path is root, database, time point, matching the --folder, --database and --time
    // arguments passed below.
    const QString folder = root + kDb + QLatin1Char('/') + timePoint + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    WriteWholeFile(folder + QStringLiteral("t.sql"), text);
    const ProgramRun restore = RunInstalledProgram(
        install, QStringLiteral("QMRecovery"),
        {QStringLiteral("--restore"), QStringLiteral("--folder"), root, QStringLiteral("--database"), kDb,
         QStringLiteral("--time"), timePoint, QStringLiteral("--all"), QStringLiteral("--yes")});
    QVERIFY2(restore.status == 1, qPrintable(restore.out + restore.err));
    const qint64 line = text.left(text.indexOf("INSERT INTO `t` VALUES (3)")).count('\n') + 1;
    QVERIFY2(restore.out.contains(QStringLiteral("第%1行").arg(line)), qPrintable(restore.out + restore.err));
    // Nothing of the file ran.
    QCOMPARE(m_server.RunSql(QStringLiteral("SHOW TABLES LIKE 't';"), kDb).trimmed(), QString());
    QCOMPARE(m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM victim;"), kDb).trimmed(),
             QStringLiteral("1"));
}

void TestRecoverySqlMode::cleanupTestCase()
{
    // IF EXISTS is needed because kOa is created only by objectsOfEveryModeRestored, which may
    // have stopped early or not been selected.
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; DROP DATABASE IF EXISTS %2;").arg(kDb, kOa));
}

// The guiless main starts a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestRecoverySqlMode)
#include "test_recovery_sqlmode.moc"
