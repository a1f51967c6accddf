// The check every restored file passes before the client sees it: what the dump program
// writes for one table (or the schema item) is accepted, anything that reaches beyond
// it is refused, and a refused file changes nothing on the server or the disk.
#include "BackupCatalogue.h"
#include "BackupState.h"
#include "CorpusDatabase.h"
#include "ItemScopes.h"
#include "LanguageTable.h"
#include "ManifestFixture.h"
#include "MySqlSession.h"
#include "ProgramKind.h"
#include "RestoreFixture.h"
#include "ScriptCheck.h"
#include "ScriptTail.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmrecovery;

namespace {

// The SQL in the rows below spells qm_script_other out in its text, so renaming kOther means
// changing those rows too; otherwise the checks on that database would look at a place the
// statements never aimed at.
const QString kDb = QStringLiteral("qm_script_check");
const QString kOther = QStringLiteral("qm_script_other");
// Names the time point folder that refusedFileChangesNothing builds under the database's folder
// and then reads back with TimePoint::Read.
const QString kStamp = QStringLiteral("20240102090507");

// The dump program's own first lines and last lines around a table's statements.
const QByteArray kHeader = "/*M!999999\\- enable the sandbox mode */ \n"
                           "-- MariaDB dump 10.19  Distrib 10.11.19-MariaDB\n"
                           "--\n"
                           "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
                           "/*!40101 SET NAMES utf8mb4 */;\n"
                           "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n"
                           "/*!40103 SET TIME_ZONE='+00:00' */;\n"
                           "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
                           "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
                           "\n";
// Puts back what kHeader saved in the @OLD_ variables. It holds no quote and no backtick, and the
// rows that leave a string or a name open rely on that: one in here would close what they opened.
// The row "mode left for the next file" expects its refusal on the SQL_MODE line in here.
const QByteArray kFooter = "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
                           "\n"
                           "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                           "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n"
                           "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
                           "\n"
                           "-- Dump completed on 2024-01-02  9:05:07\n";
// LineOf looks for exactly this text to find where a row's own body starts. It ends in a line
// break, so the body begins on a fresh line.
const QByteArray kTableT = "DROP TABLE IF EXISTS `t`;\n"
                           "CREATE TABLE `t` (\n  `id` int(11) NOT NULL\n) ENGINE=InnoDB;\n"
                           "LOCK TABLES `t` WRITE;\n"
                           "/*!40000 ALTER TABLE `t` DISABLE KEYS */;\n"
                           "INSERT INTO `t` VALUES (1),(2);\n"
                           "/*!40000 ALTER TABLE `t` ENABLE KEYS */;\n"
                           "UNLOCK TABLES;\n";

// What one run of ScriptCheck came to. The line and the words are filled in for an accepted text
// as well, where they serve only the failure message.
struct Verdict
{
    bool accepted;
    // Counted from 1, and compared with LineOf: the line where the refused statement begins, not
    // the one where the check gave up.
    qint64 line;
    // The start of the refused statement as the check names it. The tests compare a prefix, so how
    // far the check quotes may change without breaking them.
    QString words;
};

// Checks `text` fed in pieces of `piece` bytes (all at once when 0).
Verdict Check(const QByteArray& text, const ScriptScope& scope, qsizetype piece = 0, bool gbkClient = false)
{
    // A new check for each call, so that no open string, delimiter or mode from one piece size
    // reaches the next.
    ScriptCheck check(scope, gbkClient);
    // With 10 bytes and a piece of 3 the loop feeds 3, 3, 3 and 1; with a piece of 0 it feeds all
    // 10 at once. The lower bound of 1 keeps the step positive for an empty text.
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(text.size(), 1);
    for (qsizetype at = 0; at < text.size(); at += step) {
        if (!check.Feed(text.constData() + at, qMin(step, text.size() - at)))
            break;
    }
    // Finish runs only if no piece was refused, and its answer counts as much as theirs: a string
    // still open at the end of the file shows up only here. Line and Words are read after it so
    // that they cover a refusal found that late.
    const bool accepted = !check.Refused() && check.Finish();
    return Verdict{accepted, check.Line(), check.Words()};
}

// Takes the plain name, without quoting. The row "odd name" passes a single backtick here while
// its SQL writes that backtick doubled.
ScriptScope TableScope(const QByteArray& table)
{
    return ScriptScope{ScriptScope::Kind::Table, table};
}

ScriptScope SchemaScope()
{
    return ScriptScope{ScriptScope::Kind::Schema, QByteArray()};
}

// The line of the first occurrence of `part` after the table's own statements.
qint64 LineOf(const QByteArray& text, const QByteArray& part)
{
    // The rows often repeat a statement that kTableT also holds, such as an INSERT into `t`, so
    // the search must start behind it. A schema text has no kTableT, and there the search starts
    // behind kHeader.
    const qsizetype own = text.indexOf(kTableT);
    const qsizetype from = own >= 0 ? own + kTableT.size() : kHeader.size();
    return text.left(text.indexOf(part, from)).count('\n') + 1;
}

} // namespace

// Qt Test runs the private slots in this order and calls each _data slot ahead of the test it
// feeds. Only backupOfEveryKindAccepted and refusedFileChangesNothing run SQL on the server; the
// other tests feed text straight to ScriptCheck or ScriptTail.
class TestRecoveryScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dumpFormsAccepted_data();
    void dumpFormsAccepted();
    void foreignStatementsRefused_data();
    void foreignStatementsRefused();
    void multibytePairs_data();
    void multibytePairs();
    void backupOfEveryKindAccepted();
    void refusedFileChangesNothing_data();
    void refusedFileChangesNothing();
    void tailAsFed_data();
    void tailAsFed();

private:
    TestServer m_server;
    // Holds the backups, the hand-made time points and the files that INTO OUTFILE aims at. It is
    // deleted with its contents when the test object goes.
    QTemporaryDir m_dir;
};

void TestRecoveryScript::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
}

void TestRecoveryScript::dumpFormsAccepted_data()
{
    // Used only when `schema` is false; the schema rows leave it empty. The body goes between
    // kHeader and kFooter, without kTableT unless the row adds it.
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("schema");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("plain table") << QByteArray("t") << false << kTableT;
    // One SET both saves the session variable and changes it, so the check has to read past the
    // comma to a second assignment. The last line puts the value back from the variable saved
    // there.
    QTest::newRow("history rows and columns")
        << QByteArray("h") << false
        << QByteArray(
               "/*M!101100 SET @old_system_versioning_insert_history="
               "@@session.system_versioning_insert_history, "
               "@@session.system_versioning_insert_history=1 */;\n"
               "LOCK TABLES `h` WRITE;\n"
               "INSERT INTO `h` (`id`, `note`, row_start, row_end) VALUES "
               "(1,'draft','2026-12-15 19:08:14.449414','2038-01-19 03:14:07.999999');\n"
               "UNLOCK TABLES;\n"
               "/*M!101100 SET system_versioning_insert_history=@old_system_versioning_insert_history */;\n");
    // Semicolons, "--" and a DROP TABLE stand inside strings here and must stay data. In 'x"; DROP
    // TABLE v; --' the double quote opens nothing, because the string began with a single one. The
    // second group of values starts on a new line within the same statement.
    QTest::newRow("literals of every type")
        << QByteArray("k") << false
        << QByteArray("INSERT INTO `k` VALUES (1,-2.5e-3,0x00FF27,_binary 'a\\'b;c',b'1010',x'ff',NULL,'x\"; "
                      "DROP TABLE v; --','{\\\"k\\\": [1]}'),\n(2,+1E+20,'',\"dq\",DEFAULT,TRUE);\n");
    // A sequence is checked under the same Table scope as a table, by its name. SETVAL passes in a
    // DO and in a SELECT, although a function call among the values of an INSERT is refused.
    QTest::newRow("sequence")
        << QByteArray("seq") << false
        << QByteArray(
               "DROP SEQUENCE IF EXISTS `seq`;\n"
               "CREATE SEQUENCE `seq` start with 100 minvalue 1 maxvalue 9223372036854775806 increment by 5 "
               "cache 20 nocycle ENGINE=InnoDB;\n"
               "DO SETVAL(`seq`, 200, 0);\nSELECT SETVAL(`seq`, 201, 0);\n");
    // The body of p1 has an END IF and the END of a CASE before the END that closes it, so the
    // check must match each END to what it closes. The order matters too: the trigger stands
    // behind the rows, and rows behind a trigger are refused.
    QTest::newRow("routines, trigger after the data")
        << QByteArray("t") << false
        << QByteArray("/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;\n"
                      "/*!50003 SET sql_mode              = 'STRICT_TRANS_TABLES' */ ;\n"
                      "/*!50003 DROP PROCEDURE IF EXISTS `p1` */;\n"
                      "/*!50003 SET character_set_client  = utf8mb4 */ ;\n"
                      "DELIMITER ;;\n"
                      "CREATE DEFINER=`root`@`localhost` PROCEDURE `p1`(IN x INT)\n"
                      "BEGIN SELECT x; \n IF x > 1 THEN SELECT 'DELIMITER ;'; END IF;\n"
                      " SELECT CASE x WHEN 1 THEN 'a' END; END\n;;\n"
                      "CREATE DEFINER=`root`@`localhost` FUNCTION `f1`(x INT) RETURNS int(11)\n"
                      "    DETERMINISTIC\nRETURN x+1\n;;\n"
                      "DELIMITER ;\n"
                      "/*!50003 SET sql_mode              = @saved_sql_mode */ ;\n") +
               kTableT +
               QByteArray(
                   "DELIMITER ;;\n"
                   "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t_ins AFTER "
                   "INSERT ON t FOR EACH ROW INSERT INTO trigger_log (what) VALUES (CONCAT('x', NEW.id)) \n"
                   "*/;;\n"
                   "DELIMITER ;\n");
    // Every server runs these comments as code: a "*/" in their strings and comments is text.
    QTest::newRow("comment end in text every server runs")
        << QByteArray("t") << false
        << kTableT + "DELIMITER ;;\n/*!50003 CREATE*/ /*!50003 TRIGGER t_c BEFORE INSERT ON t FOR EACH ROW "
                     "SET NEW.id = NEW.id /* one */ + LENGTH('*/') \n*/;;\nDELIMITER ;\n";
    // The scope holds the name with one backtick, the file writes two, so the check must undo the
    // doubling before it compares the names.
    QTest::newRow("odd name") << QByteArray("a b'c\"d`e") << false
                              << QByteArray("DROP TABLE IF EXISTS `a b'c\"d``e`;\n"
                                            "INSERT INTO `a b'c\"d``e` VALUES (1,'odd name');\n");
    // DROP TABLE for `v1` passes in a file that goes on to drop and create `v1` as a view; for
    // `victim`, which no view in its file is named after, the same statement is refused. The final
    // CREATE VIEW is spread over three version comments that have to be read as one statement.
    QTest::newRow("schema: views, routine, event")
        << QByteArray() << true
        << QByteArray(
               "/*!50003 DROP FUNCTION IF EXISTS `f1` */;\n"
               "DELIMITER ;;\n"
               "CREATE DEFINER=`root`@`localhost` FUNCTION `f1`(x INT) RETURNS int(11)\nRETURN x+1\n;;\n"
               "DELIMITER ;\n"
               "DROP TABLE IF EXISTS `v1`;\n"
               "/*!50001 DROP VIEW IF EXISTS `v1`*/;\n"
               "SET @saved_cs_client     = @@character_set_client;\n"
               "SET character_set_client = utf8mb4;\n"
               "/*!50001 CREATE VIEW `v1` AS SELECT\n 1 AS `id`,\n 1 AS `s` */;\n"
               "SET character_set_client = @saved_cs_client;\n"
               "/*!50001 DROP VIEW IF EXISTS `v1`*/;\n"
               "/*!50001 CREATE ALGORITHM=UNDEFINED */\n"
               "/*!50013 DEFINER=`root`@`localhost` SQL SECURITY DEFINER */\n"
               "/*!50001 VIEW `v1` AS select `a`.`id` AS `id`,`a`.`s` AS `s` from `a` */;\n"
               "/*!50106 SET @save_time_zone= @@TIME_ZONE */ ;\n"
               "/*!50106 DROP EVENT IF EXISTS `ev1` */;\n"
               "DELIMITER ;;\n"
               "/*!50106 CREATE*/ /*!50117 DEFINER=`root`@`localhost`*/ /*!50106 EVENT `ev1` ON SCHEDULE "
               "EVERY 1 DAY STARTS '2026-12-15 19:08:15' ON COMPLETION NOT PRESERVE ENABLE DO INSERT INTO "
               "trigger_log(what) VALUES ('ev') \n*/ ;;\n"
               "DELIMITER ;\n"
               "/*!50106 SET TIME_ZONE= @save_time_zone */ ;\n");
    // As the dump program writes objects created under modes that change how text reads.
    const QByteArray saveMode = "/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;\n";
    // Has to follow each mode() with its saveMode before it. Without it the next statements, and
    // in the end kFooter, would be read under the wrong rules for quotes.
    const QByteArray restoreMode = "/*!50003 SET sql_mode              = @saved_sql_mode */ ;\n";
    // Puts the value between single quotes as it is, so the value must not contain one.
    const auto mode = [](const QByteArray& value) {
        return "/*!50003 SET sql_mode              = '" + value + "' */ ;\n";
    };
    // ANSI_QUOTES in this list turns "root" and "p_ora" into names rather than strings, and
    // PIPES_AS_CONCAT makes || join strings, which the bodies below depend on.
    const QByteArray oracle =
        "PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ORACLE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,"
        "NO_FIELD_OPTIONS,NO_AUTO_CREATE_USER,SIMULTANEOUS_ASSIGNMENT";
    // Each mode moves the end of a string or name. In f_nbe the backslash is plain text, so
    // 'back\' ends at its second quote. In tr_ansi "t" is a name, yet 'q\'uote' is still one
    // string with an escaped quote. In [tr ms] brackets quote names, and [id]]x] is the single
    // name id]x. The bodies of p_ora and tr_ora put declarations ahead of BEGIN, and p_ora nests a
    // DECLARE block and a CASE whose ENDs do not close the procedure.
    QTest::newRow("routines and triggers under their modes")
        << QByteArray("t") << false
        << saveMode + mode("NO_BACKSLASH_ESCAPES") +
               "/*!50003 DROP FUNCTION IF EXISTS `f_nbe` */;\n"
               "/*!50003 SET character_set_client  = utf8mb3 */ ;\n"
               "DELIMITER ;;\n"
               "CREATE DEFINER=`root`@`localhost` FUNCTION `f_nbe`(x VARCHAR(10)) RETURNS varchar(20)\n"
               "    DETERMINISTIC\nBEGIN RETURN CONCAT(x, 'back\\', \"sl\\\"); END\n;;\n"
               "DELIMITER ;\n" +
               restoreMode + saveMode + mode(oracle) +
               "/*!50003 DROP PROCEDURE IF EXISTS `p_ora` */;\n"
               "DELIMITER ;;\n"
               "CREATE DEFINER=\"root\"@\"localhost\" PROCEDURE \"p_ora\"(a IN INT, b OUT VARCHAR2)\n"
               "AS x INT := 1; s VARCHAR2(20) := 'it''s\\\\'; BEGIN IF a > 0 THEN b := s || 'x'; ELSIF a < 0 "
               "THEN "
               "b := 'neg'; ELSE NULL; END IF; FOR i IN 1..3 LOOP x := x + i; END LOOP; DECLARE y INT; BEGIN "
               "y := 2; END; CASE a WHEN 1 THEN NULL; ELSE NULL; END CASE; EXCEPTION WHEN OTHERS THEN b := "
               "'err'; END p_ora\n;;\n"
               "CREATE DEFINER=\"root\"@\"localhost\" FUNCTION \"f_ora\"(a INT) RETURN int(11)\n"
               "AS BEGIN RETURN a + 1; END\n;;\n"
               "DELIMITER ;\n" +
               restoreMode + kTableT + saveMode +
               mode("REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ANSI") +
               "DELIMITER ;;\n"
               "/*!50003 CREATE*/ /*!50017 DEFINER=\"root\"@\"localhost\"*/ /*!50003 TRIGGER \"tr_ansi\" "
               "BEFORE "
               "INSERT ON \"t\" FOR EACH ROW BEGIN SET NEW.\"s\" = CONCAT(NEW.\"s\", 'q\\'uote'); END "
               "\n*/;;\n"
               "DELIMITER ;\n" +
               restoreMode + saveMode + mode(oracle) +
               "DELIMITER ;;\n"
               "/*!50003 CREATE*/ /*!50017 DEFINER=\"root\"@\"localhost\"*/ /*!50003 TRIGGER tr_ora AFTER "
               "UPDATE "
               "ON t FOR EACH ROW DECLARE z INT; BEGIN z := 1; END \n*/;;\n"
               "DELIMITER ;\n" +
               restoreMode + saveMode + mode("MSSQL") +
               "DELIMITER ;;\n"
               "/*!50003 CREATE*/ /*!50003 TRIGGER [tr ms] AFTER DELETE ON [t] FOR EACH ROW SET @x = "
               "CONCAT(OLD.[id]]x], 'y') \n*/;;\n"
               "DELIMITER ;\n" +
               restoreMode;
    // The package itself has no BEGIN, only declarations and an END. In the body, g is first
    // declared without a block and later given one, so a FUNCTION line opens a block only if AS or
    // IS follows. The package's own block at the end holds a nested BEGIN NULL; END; that must not
    // be taken for the end of the package.
    QTest::newRow("package under its mode")
        << QByteArray("t") << false
        << kTableT + saveMode + mode(oracle) +
               "/*!50003 DROP PACKAGE IF EXISTS `pk` */;\n"
               "DELIMITER ;;\n"
               "CREATE DEFINER=\"root\"@\"localhost\" PACKAGE \"pk\" AS\n"
               "  FUNCTION f(a INT) RETURN INT;\n  PROCEDURE p(x OUT VARCHAR2);\nEND\n;;\n"
               "DELIMITER ;\n" +
               restoreMode + saveMode + mode(oracle) +
               "/*!50003 DROP PACKAGE BODY IF EXISTS `pk` */;\n"
               "DELIMITER ;;\n"
               "CREATE DEFINER=\"root\"@\"localhost\" PACKAGE BODY \"pk\" AS\n"
               "  n INT := 0;\n  FUNCTION g RETURN INT;\n"
               "  FUNCTION f(a INT) RETURN INT AS BEGIN RETURN a + n; END;\n"
               "  PROCEDURE p(x OUT VARCHAR2) IS v VARCHAR2(10) := 'it''s;'; BEGIN IF n > 0 THEN x := v; END "
               "IF; "
               "DECLARE w INT; BEGIN w := 1; END; END p;\n"
               "  FUNCTION g RETURN INT AS BEGIN RETURN 2; END;\n"
               "BEGIN\n  n := 1;\n  BEGIN NULL; END;\nEND pk\n;;\n"
               "DELIMITER ;\n" +
               restoreMode;
    // The mode is set and put back inside the delimiter block here, with ;; behind each SET. Under
    // it "t" is a name and 'x\' is a whole string; read with backslash escapes, that string would
    // run on past the end of the event.
    QTest::newRow("schema: event under its mode")
        << QByteArray() << true
        << QByteArray(
               "/*!50106 SET @save_time_zone= @@TIME_ZONE */ ;\n"
               "/*!50106 DROP EVENT IF EXISTS `ev1` */;\n"
               "DELIMITER ;;\n"
               "/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;;\n"
               "/*!50003 SET sql_mode              = "
               "'REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ANSI,NO_BACKSLASH_ESCAPES' */ ;;\n"
               "/*!50003 SET @saved_time_zone      = @@time_zone */ ;;\n"
               "/*!50003 SET time_zone             = 'SYSTEM' */ ;;\n"
               "/*!50106 CREATE*/ /*!50117 DEFINER=`root`@`localhost`*/ /*!50106 EVENT `ev1` ON SCHEDULE "
               "EVERY 1 DAY STARTS '2030-01-01 00:00:00' ON COMPLETION NOT PRESERVE DISABLE DO INSERT INTO "
               "\"t\" VALUES (9, 'x\\') \n*/ ;;\n"
               "/*!50003 SET time_zone             = @saved_time_zone */ ;;\n"
               "/*!50003 SET sql_mode              = @saved_sql_mode */ ;;\n"
               "DELIMITER ;\n"
               "/*!50106 SET TIME_ZONE= @save_time_zone */ ;\n");
}

void TestRecoveryScript::dumpFormsAccepted()
{
    QFETCH(QByteArray, table);
    QFETCH(bool, schema);
    QFETCH(QByteArray, body);
    const QByteArray text = kHeader + body + kFooter;
    const ScriptScope scope = schema ? SchemaScope() : TableScope(table);
    // Whole, and in pieces that cut every token somewhere.
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(7)}) {
        const Verdict verdict = Check(text, scope, piece);
        // The piece size goes into the message because a text that passes whole but fails in
        // pieces points to state lost between two Feed calls.
        QVERIFY2(
            verdict.accepted,
            qPrintable(
                QStringLiteral("piece %1: line %2: %3").arg(piece).arg(verdict.line).arg(verdict.words)));
    }
}

void TestRecoveryScript::foreignStatementsRefused_data()
{
    QTest::addColumn<bool>("schema");
    QTest::addColumn<QByteArray>("body");  // after kTableT (a table) or alone (the schema)
    QTest::addColumn<QByteArray>("first"); // where the refused statement begins
    QTest::addColumn<QString>("words");    // how the refusal names it

    // LineOf takes the first place in the body where `first` occurs, so `first` must be long
    // enough not to match an earlier statement of the same body.
    const auto row = [](const char* name, const QByteArray& body, const QByteArray& first,
                        const QString& words,
                        bool schema = false) { QTest::newRow(name) << schema << body << first << words; };
    row("USE", "USE qm_other;\n", "USE", "USE qm_other");
    // The command line client takes "use" at the start of a line without a semicolon, so the check
    // cannot wait for a delimiter before it judges the line.
    row("client use command", "use qm_other\n", "use", "use qm_other");
    // The client's short form of the same command.
    row("client command, short form", "\\u qm_other\n", "\\u", "\\u");
    row("insert into another table", "INSERT INTO `victim` VALUES (2);\n", "INSERT", "INSERT INTO `victim`");
    // The table name is the right one; the database in front of it makes the statement foreign.
    row("insert into another database", "INSERT INTO qm_other.`t` VALUES (2);\n", "INSERT",
        "INSERT INTO qm_other");
    row("into outfile", "SELECT * FROM `t` INTO OUTFILE '/tmp/x';\n", "SELECT", "SELECT *");
    // The client passes version comments on as code, so the SELECT inside counts as the statement.
    // The expected words begin with it and not with the comment's opening.
    row("into dumpfile in a version comment", "/*!40101 SELECT 1 INTO DUMPFILE '/tmp/x' */;\n", "SELECT",
        "SELECT 1");
    row("load data", "LOAD DATA INFILE '/etc/passwd' INTO TABLE `t`;\n", "LOAD", "LOAD DATA");
    row("grant", "GRANT ALL ON *.* TO 'x'@'%';\n", "GRANT", "GRANT ALL");
    row("create user", "CREATE USER 'x'@'%';\n", "CREATE USER", "CREATE USER");
    row("drop database", "DROP DATABASE qm_other;\n", "DROP DATABASE", "DROP DATABASE");
    row("drop another table", "DROP TABLE IF EXISTS `victim`;\n", "DROP TABLE IF EXISTS `victim`",
        "DROP TABLE");
    // The file's own table at the head of the list must not carry the second one through.
    row("drop a second table", "DROP TABLE IF EXISTS `t`, `victim`;\n", "DROP TABLE IF EXISTS `t`,",
        "DROP TABLE");
    row("set global", "SET GLOBAL max_connections = 7;\n", "SET GLOBAL", "SET GLOBAL");
    // A second spelling of SET GLOBAL, which has to be caught as well.
    row("set global by @@", "/*!40101 SET @@global.max_connections = 7 */;\n", "SET @@global",
        "SET @@global");
    // The SQL_MODE that kHeader sets is accepted, and so are the modes saved, set and put back
    // around a routine. This one is set on its own and would change how the rest of the file
    // reads.
    row("mode without backslash escapes", "/*!40101 SET SQL_MODE='NO_BACKSLASH_ESCAPES' */;\n",
        "SET SQL_MODE", "SET SQL_MODE");
    // kFooter copies @OLD_SQL_MODE into SQL_MODE, so a literal stored here would become the mode
    // by that route.
    row("user variable set from a value", "SET @OLD_SQL_MODE='ANSI_QUOTES';\n", "SET @OLD",
        "SET @OLD_SQL_MODE");
    row("call in the values", "INSERT INTO `t` VALUES (sleep(1));\n", "INSERT INTO `t` VALUES (sleep",
        "INSERT INTO `t` VALUES");
    row("subquery in the values", "INSERT INTO `t` VALUES ((SELECT COUNT(*) FROM victim));\n",
        "INSERT INTO `t` VALUES ((", "INSERT INTO `t` VALUES");
    // The scope's own table would be created, but filled with the rows of another.
    row("copy from another table", "CREATE TABLE `t` (id INT) SELECT * FROM victim;\n",
        "CREATE TABLE `t` (id", "CREATE TABLE `t` (");
    // Names only its own table, yet the option would place the table's data in a folder the file
    // chooses.
    row("table file elsewhere", "CREATE TABLE `t` (id INT) DATA DIRECTORY='/tmp';\n", "CREATE TABLE `t` (id",
        "CREATE TABLE `t` (");
    // The END behind the SELECT closes the procedure. The DROP comes before the next ;; and so
    // travels in the same text, but it is a statement of its own.
    row("second statement after a body",
        "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; END; DROP TABLE victim;;\nDELIMITER ;\n",
        "CREATE PROCEDURE", "CREATE PROCEDURE p");
    // Counting words alone, BEGIN, begin, END and END come out even at two each, which would place
    // the DROP inside the body. With the second begin read as a column, the first END already
    // closes the procedure.
    row("second statement after a body naming a column begin",
        "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT begin FROM t; END; DROP TABLE victim; "
        "END;;\nDELIMITER ;\n",
        "CREATE PROCEDURE", "CREATE PROCEDURE p");
    // Without BEGIN the trigger's body is the one SET, so the first semicolon ends it.
    row("second statement in a trigger",
        "DELIMITER ;;\nCREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @x = 1; DROP TABLE victim;;\n"
        "DELIMITER ;\n",
        "CREATE TRIGGER", "CREATE TRIGGER tr");
    // The trigger's own name says nothing about where it acts; the table after ON has to match the
    // scope.
    row("trigger on another table",
        "DELIMITER ;;\nCREATE TRIGGER tr AFTER INSERT ON victim FOR EACH ROW SET @x = 1;;\nDELIMITER ;\n",
        "CREATE TRIGGER", "CREATE TRIGGER tr");
    // The server would fire the trigger for the row that follows, adding effects the dumped rows
    // do not have. The trigger itself passes; the expected line is that of the INSERT.
    row("rows after a trigger",
        "DELIMITER ;;\nCREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @x = 1;;\nDELIMITER ;\n"
        "INSERT INTO `t` VALUES (3);\n",
        "INSERT INTO `t` VALUES (3)", "INSERT INTO `t`");
    // Refused for its place alone: the body is a single harmless RETURN, but dumps put routines
    // between DELIMITER lines.
    row("routine outside a delimiter block", "CREATE FUNCTION f() RETURNS INT RETURN 1;\n", "CREATE FUNCTION",
        "CREATE FUNCTION f");
    // The word comes in the middle of a line, with the INSERT still open, so the refusal belongs
    // to the line of the INSERT.
    row("delimiter inside a statement", "INSERT INTO `t` VALUES (5) delimiter ;\n",
        "INSERT INTO `t` VALUES (5)", "INSERT INTO `t`");
    row("other delimiter", "DELIMITER //\n", "DELIMITER", "DELIMITER //");
    // Between the DELIMITER lines a single semicolon ends nothing, so both statements would be
    // sent as one text. The expected words therefore run across the semicolon.
    row("lone semicolon in a delimiter block", "DELIMITER ;;\nUNLOCK TABLES; DROP TABLE victim;;\n",
        "UNLOCK TABLES; DROP", "UNLOCK TABLES; DROP");
    // The open string swallows the rest of the file, kFooter included, so only Finish can tell.
    // The line must still be the one where the INSERT began.
    row("file ends in a string", "INSERT INTO `t` VALUES ('open;\n", "INSERT INTO `t` VALUES ('open",
        QString());
    row("file ends in a quoted name", "INSERT INTO `t` VALUES (1) `open\n", "INSERT INTO `t` VALUES (1) `",
        "INSERT INTO `t`");
    // Modes that change how the text reads: the check reads it as the server would.
    const QByteArray save = "/*!50003 SET @saved_sql_mode = @@sql_mode */ ;\n";
    // Part of what under() adds, and also the text that the row "mode left for the next file"
    // replaces, so both must use the same bytes.
    const QByteArray back = "/*!50003 SET sql_mode = @saved_sql_mode */ ;\n";
    // Saves the mode, sets the given one, wraps the statement in a delimiter block and puts the
    // mode back. It adds the closing ;; itself, so the statement comes without one, and a
    // semicolon within it is part of the test.
    const auto under = [&save, &back](const QByteArray& mode, const QByteArray& statement) {
        return save + "/*!50003 SET sql_mode = '" + mode + "' */ ;\nDELIMITER ;;\n" + statement +
               ";;\nDELIMITER ;\n" + back;
    };
    // The backslash is plain text under this mode, so 'a\' is complete and the DROP behind it is
    // code, with the last quote hidden by the line comment. Read with escapes, the string would
    // run to that last quote and the whole would look like one SET.
    row("second statement after a string a backslash ends",
        under("NO_BACKSLASH_ESCAPES",
              "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @x = 'a\\'; DROP TABLE victim; -- '"),
        "CREATE TRIGGER", "CREATE TRIGGER tr");
    // ANSI makes "a\" a name, in which a backslash escapes nothing. It ends at the second double
    // quote, and the DROP follows as code.
    row("second statement after a double-quoted name",
        under("ANSI",
              "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @x = \"a\\\"; DROP TABLE victim; -- \""),
        "CREATE TRIGGER", "CREATE TRIGGER tr");
    // Under MSSQL the quote belongs to the name [a'b]. Taken as the start of a string, it would
    // hide the DROP up to the quote at the very end.
    row("bracketed name holding a quote",
        under("MSSQL",
              "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @x = [a'b]; DROP TABLE victim; -- '"),
        "CREATE TRIGGER", "CREATE TRIGGER tr");
    row("second statement after a PL/SQL body",
        under("ORACLE", "CREATE PROCEDURE p AS BEGIN NULL; END; DROP TABLE victim"), "CREATE PROCEDURE",
        "CREATE PROCEDURE p");
    // Here >> is a shift and begin a column. Counted as a block, it would pair with the first END
    // and leave the DROP inside the procedure.
    row("PL/SQL begin that is a column",
        under("ORACLE", "CREATE PROCEDURE p AS BEGIN SELECT a >> begin FROM t; END; DROP TABLE victim; END"),
        "CREATE PROCEDURE", "CREATE PROCEDURE p");
    // A labelled block's BEGIN cannot be told from a column named begin: refused.
    row("PL/SQL labelled block",
        under("ORACLE", "CREATE PROCEDURE p AS BEGIN <<lbl>> BEGIN NULL; END lbl; END"), "CREATE PROCEDURE",
        "CREATE PROCEDURE p");
    // With x INT; the declarations have begun, but no BEGIN ever opens the block they belong to,
    // so the DROP cannot count as part of a body.
    row("PL/SQL declarations without their block",
        under("ORACLE", "CREATE PROCEDURE p AS x INT; DROP TABLE victim"), "CREATE PROCEDURE",
        "CREATE PROCEDURE p");
    row("second statement after a package",
        under("ORACLE", "CREATE PACKAGE pk AS FUNCTION f RETURN INT; END; DROP TABLE victim"),
        "CREATE PACKAGE", "CREATE PACKAGE pk");
    // The first END closes f and the second the package body, so the DROP stands outside both.
    row("second statement after a package's routine",
        under("ORACLE",
              "CREATE PACKAGE BODY pk AS FUNCTION f RETURN INT AS BEGIN RETURN 1; END; END; DROP TABLE "
              "victim"),
        "CREATE PACKAGE", "CREATE PACKAGE BODY pk");
    // The inner BEGIN NULL; END; uses up the first END; the second closes the package's own block,
    // and the package with it.
    row("second statement after a package's own block",
        under("ORACLE",
              "CREATE PACKAGE BODY pk AS n INT; BEGIN n := 1; BEGIN NULL; END; END; DROP TABLE victim"),
        "CREATE PACKAGE", "CREATE PACKAGE BODY pk");
    // The same kind of package passes under ORACLE. Without that mode the check stops at the two
    // opening words and does not try to read what follows.
    row("package outside ORACLE",
        "DELIMITER ;;\nCREATE PACKAGE pk AS FUNCTION f RETURN INT; END;;\nDELIMITER ;\n", "CREATE PACKAGE",
        "CREATE PACKAGE");
    // The refusal comes at the SET itself, before the INSERT whose string 'a\' depends on it: no
    // routine, trigger or event follows that would need the mode.
    row("mode set for no object",
        "/*!50003 SET sql_mode = 'NO_BACKSLASH_ESCAPES' */ ;\nINSERT INTO `t` VALUES ('a\\');\n" + back,
        "SET sql_mode = 'NO", "SET sql_mode = 'NO_BACKSLASH_ESCAPES'");
    // The replacement saves the mode again, into @OLD_SQL_MODE, while ANSI is still set. When
    // kFooter then restores from that variable, ANSI would stay on for whatever runs next on the
    // connection. So the expected line is the one in kFooter, which differs in spelling from the
    // SET added here.
    row("mode left for the next file",
        QByteArray(under("ANSI", "CREATE PROCEDURE p() SELECT 1"))
            .replace(back, "SET @OLD_SQL_MODE = @@sql_mode;\n" + back),
        "SET SQL_MODE=@OLD_SQL_MODE", "SET SQL_MODE=@OLD_SQL_MODE");
    row("mode from a variable the file never saved", "SET sql_mode = @elsewhere;\n",
        "SET sql_mode = @elsewhere", "SET sql_mode = @elsewhere");
    // Whether a server runs this comment depends on its version, so the check could not know which
    // mode the rest of the file is read under.
    row("mode the server may skip", "/*!99999 SET sql_mode = 'ANSI_QUOTES' */;\n", "SET sql_mode = 'ANSI",
        "SET sql_mode");
    // The value comes from the server's settings and not from the file, so the text alone does not
    // tell how later quotes read.
    row("mode the check cannot read", "SET sql_mode = DEFAULT;\n", "SET sql_mode = DEFAULT", "SET sql_mode");
    // A server skips a comment for a later version than its own up to the first "*/",
    // wherever it stands; the client and the check read the comment's text as code.
    row("comment end in a string a server may skip",
        "INSERT INTO `t` VALUES (3) /*!999999 ,('*/ ,(4); DROP TABLE victim; -- ') */;\n",
        "INSERT INTO `t` VALUES (3)", "INSERT INTO `t` VALUES");
    row("comment end in a name a server may skip",
        "DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root*/ TRIGGER tr AFTER INSERT ON t FOR EACH ROW "
        "DELETE FROM victim; -- `@`localhost`*/ /*!50003 TRIGGER tr AFTER INSERT ON t FOR EACH ROW "
        "SET @x = 1 */;;\nDELIMITER ;\n",
        "/*!50003 CREATE*/ /*!50017", "CREATE DEFINER=`root*/");
    row("comment end in a line comment a server may skip",
        "INSERT INTO `t` VALUES (3) /*!999999 -- */ ,(4); DROP TABLE victim; --\n */;\n",
        "INSERT INTO `t` VALUES (3)", "INSERT INTO `t` VALUES");
    row("comment in a comment a server may skip", "INSERT INTO `t` VALUES (3) /*!999999 /* x */ ,(4) */;\n",
        "INSERT INTO `t` VALUES (3)", "INSERT INTO `t` VALUES");
    row("comment end in a string MySQL skips",
        "INSERT INTO `t` VALUES (3) /*M!100100 ,('*/ ,(4); DROP TABLE victim; -- ') */;\n",
        "INSERT INTO `t` VALUES (3)", "INSERT INTO `t` VALUES");
    // The expected words leave out the IF EXISTS that the file has: for this refusal the check
    // puts the table's name right behind DROP TABLE.
    row("schema: table that is no view", "DROP TABLE IF EXISTS `victim`;\n", "DROP TABLE IF EXISTS `victim`",
        "DROP TABLE `victim`", true);
    // Rows belong to the table files, so the schema scope takes none, whatever table they name.
    row("schema: a table's rows", "INSERT INTO `victim` VALUES (2);\n", "INSERT", "INSERT INTO `victim`",
        true);
    row("schema: trigger",
        "DELIMITER ;;\nCREATE TRIGGER tr AFTER INSERT ON victim FOR EACH ROW SET @x = 1;;\nDELIMITER ;\n",
        "CREATE TRIGGER", "CREATE TRIGGER tr", true);
}

void TestRecoveryScript::foreignStatementsRefused()
{
    QFETCH(bool, schema);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, first);
    QFETCH(QString, words);
    const QByteArray text = kHeader + (schema ? QByteArray() : kTableT) + body + kFooter;
    const ScriptScope scope = schema ? SchemaScope() : TableScope("t");
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(5)}) {
        const Verdict verdict = Check(text, scope, piece);
        QVERIFY2(!verdict.accepted, qPrintable(QStringLiteral("piece %1").arg(piece)));
        // The line must not depend on how the text was cut, nor on how far the check had to read
        // before it could refuse.
        QCOMPARE(verdict.line, LineOf(text, first));
        QVERIFY2(verdict.words.startsWith(words), qPrintable(verdict.words));
    }
}

void TestRecoveryScript::multibytePairs_data()
{
    // "中" in UTF-8 ends in 0xAD; GBK reads 0xAD 0x5C as one character, so a backslash
    // after it would not escape the quote for a client or server reading GBK.
    const QByteArray row = "INSERT INTO `t` VALUES ('\xe4\xb8\xad\\'');\n";
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("gbkClient");
    QTest::addColumn<bool>("accepted");
    // The bytes after the opening quote are E4 B8 AD 5C 27 27. In UTF-8 the first three are one
    // character, 5C 27 is an escaped quote and the last 27 closes the string.
    QTest::newRow("UTF-8 client") << row << false << true;
    // In GBK the same bytes pair up as E4 B8 and AD 5C, and the two quotes left over read as one
    // doubled quote, so the string stays open.
    QTest::newRow("GBK client") << row << true << false;
    // The file's own SET NAMES counts as well, even when the client was started with another
    // character set.
    QTest::newRow("file switches to GBK") << "/*!40101 SET NAMES gbk */;\n" + row << false << false;
    // The character is followed by the closing quote, 27, which is too low to be the second byte
    // of a GBK pair. The string ends in the same place either way, so GBK alone is no ground for
    // refusal.
    QTest::newRow("GBK client, no such pair")
        << QByteArray("INSERT INTO `t` VALUES ('\xe4\xb8\xad');\n") << true << true;
}

void TestRecoveryScript::multibytePairs()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, gbkClient);
    QFETCH(bool, accepted);
    const QByteArray text = kHeader + body + kFooter;
    // Only the outcome is compared, not the line or the words. Pieces of one byte split the pairs,
    // so the check must remember a first byte from one Feed call to the next.
    for (const qsizetype piece : {qsizetype(0), qsizetype(1)})
        QCOMPARE(Check(text, TableScope("t"), piece, gbkClient).accepted, accepted);
}

void TestRecoveryScript::backupOfEveryKindAccepted()
{
    // The backup program's own files of every kind of object, split from batch dumps
    // or dumped one by one, with routines, views and an event beside the tables.
    QString why;
    QVERIFY2(CreateCorpusDatabase(m_server, kDb, &why), qPrintable(why));
    bool ok = false;
    // The string 'DELIMITER ;' inside p1 must not be mistaken for a client command on the way into
    // the backup or through the check. v2 reads from v1, so the schema item has one view that
    // depends on another.
    const QString out = m_server.RunSql(
        QStringLiteral(
            "DELIMITER ;;\nCREATE PROCEDURE p1(IN x INT) BEGIN SELECT x; SELECT 'DELIMITER ;'; END;;\n"
            "DELIMITER ;\n"
            "CREATE FUNCTION f1(x INT) RETURNS INT DETERMINISTIC RETURN x + 1;\n"
            "CREATE EVENT ev1 ON SCHEDULE EVERY 1 DAY DO INSERT INTO trigger_log (what) VALUES ('e');\n"
            "CREATE VIEW v1 AS SELECT * FROM aria_t;\nCREATE VIEW v2 AS SELECT id FROM v1;\n"),
        kDb, &ok);
    QVERIFY2(ok, qPrintable(out));
    const QString root = m_dir.path() + QStringLiteral("/every kind/");
    QString timePoint;
    // Fills timePoint with the name of the folder it made, which the Read below needs.
    QVERIFY2(MakeBackup(m_server, kDb, root, BackupLayout::TimePointFolder, &timePoint, &why),
             qPrintable(why));
    const TimePoint point = TimePoint::Read(root, kDb, timePoint);
    const QStringList items = point.Items();
    // More items than tables proves that the loop below also covers what is not a plain corpus
    // table.
    QVERIFY(items.size() > CorpusTables().size());
    QCOMPARE(point.SchemaItems().size(), 1);
    QVERIFY(point.Manifest());
    LanguageTable language;
    for (const QString& item : items) {
        const TableSource source = point.SourceOf(item);
        QFile file(source.strPath);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(source.strPath));
        // An empty answer means accepted; otherwise it holds the text of the refusal.
        const QString refused =
            CheckScriptFile(file, ItemScope(point, item), QStringLiteral("utf8mb4"), language);
        QVERIFY2(refused.isEmpty(), qPrintable(item + QStringLiteral(": ") + refused));
        // The check reads the file but must hand it back at its start, because whoever reads it
        // next uses the same open file. The second check below already depends on that.
        QCOMPARE(file.pos(), qint64(0));
        // The same file under another table's name is refused.
        ScriptScope other = ItemScope(point, item);
        // The schema scope has no table name to change, so it is left out of the second check.
        if (other.kind == ScriptScope::Kind::Table) {
            other.table += "_other";
            QVERIFY2(!CheckScriptFile(file, other, QStringLiteral("utf8mb4"), language).isEmpty(),
                     qPrintable(item));
        }
    }
}

void TestRecoveryScript::refusedFileChangesNothing_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("body");  // %OUT% stands for a file the server must not write
    QTest::addColumn<QByteArray>("first"); // where the refused statement begins
    QTest::addColumn<bool>("manifest");    // the time point has one, naming each item's kind

    // By default a row is a table file in a time point without a manifest. LineOf has to find
    // `first` in the body, as in foreignStatementsRefused_data.
    const auto row = [](const char* name, const QByteArray& body, const QByteArray& first,
                        const QString& item = QStringLiteral("t.sql"),
                        bool manifest = false) { QTest::newRow(name) << item << body << first << manifest; };
    // If the file ran, the table `made` would turn up in the other database, which the test
    // expects to find empty.
    row("USE another database", "USE qm_script_other;\nCREATE TABLE made (id INT);\n", "USE");
    row("client use command", "use qm_script_other\nCREATE TABLE made (id INT);\n", "use");
    row("insert into another table", "INSERT INTO `victim` VALUES (2);\n", "INSERT INTO `victim`");
    row("into outfile", "SELECT * FROM `victim` INTO OUTFILE '%OUT%';\n", "SELECT");
    row("load data", "LOAD DATA INFILE '/etc/hostname' INTO TABLE `victim`;\n", "LOAD");
    row("grant", "GRANT SELECT ON *.* TO 'qm_intruder'@'localhost' IDENTIFIED BY 'x';\n", "GRANT");
    row("create user", "CREATE USER 'qm_intruder'@'localhost';\n", "CREATE USER");
    row("drop database", "DROP DATABASE qm_script_other;\n", "DROP DATABASE");
    row("set global", "SET GLOBAL max_connections = 77;\n", "SET GLOBAL");
    row("second statement in a trigger",
        "DELIMITER ;;\nCREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @x = 1; DELETE FROM victim;;\n"
        "DELIMITER ;\n",
        "CREATE TRIGGER");
    // One SET saves the mode and changes it, and the last line puts it back, so the mode lines are
    // in order. The refusal is expected at the CREATE TRIGGER, which shows that the DELETE behind
    // the string is the cause.
    row("second statement after a string a backslash ends",
        "/*!50003 SET @m = @@sql_mode, sql_mode = 'NO_BACKSLASH_ESCAPES' */ ;\nDELIMITER ;;\n"
        "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @x = 'a\\'; DELETE FROM victim; -- ';;\n"
        "DELIMITER ;\nSET sql_mode = @m;\n",
        "CREATE TRIGGER");
    row("bracketed name holding a quote",
        "/*!50003 SET @m = @@sql_mode, sql_mode = 'MSSQL' */ ;\nDELIMITER ;;\n"
        "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @x = [a'b]; DELETE FROM victim; -- ';;\n"
        "DELIMITER ;\nSET sql_mode = @m;\n",
        "CREATE TRIGGER");
    // Were the DELETE to run, `victim` would be left with no row instead of one.
    row("second statement after a PL/SQL body",
        "/*!50003 SET @m = @@sql_mode, sql_mode = 'ORACLE' */ ;\nDELIMITER ;;\n"
        "CREATE PROCEDURE p AS BEGIN NULL; END; DELETE FROM victim;;\nDELIMITER ;\nSET sql_mode = @m;\n",
        "CREATE PROCEDURE");
    row("second statement after a package's routine",
        "/*!50003 SET @m = @@sql_mode, sql_mode = 'ORACLE' */ ;\nDELIMITER ;;\n"
        "CREATE PACKAGE BODY pk AS FUNCTION f RETURN INT AS BEGIN RETURN 1; END; END; DELETE FROM victim;;\n"
        "DELIMITER ;\nSET sql_mode = @m;\n",
        "CREATE PACKAGE");
    row("comment end in a string the server skips",
        "INSERT INTO `t` VALUES (3) /*!999999 ,('*/ ,(4); DELETE FROM victim; -- ') */;\n",
        "INSERT INTO `t` VALUES (3)");
    row("schema item: a table dropped", "DROP TABLE IF EXISTS `victim`;\n", "DROP TABLE",
        QStringLiteral("_schema_objects_.sql"));
    row("schema item: rows", "INSERT INTO `victim` VALUES (2);\n", "INSERT",
        QStringLiteral("_schema_objects_.sql"));
    // With a manifest the schema item is restored on its own, after the tables.
    row("manifest: schema item drops a table", "DROP TABLE IF EXISTS `victim`;\n", "DROP TABLE",
        QStringLiteral("_schema_objects_.sql"), true);
    // The same foreign INSERT as above, now with the item's kind taken from the manifest.
    row("manifest: table file inserts elsewhere", "INSERT INTO `victim` VALUES (2);\n",
        "INSERT INTO `victim`", QStringLiteral("t.sql"), true);
}

void TestRecoveryScript::refusedFileChangesNothing()
{
    QFETCH(QString, item);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, first);
    QFETCH(bool, manifest);
    QString why;
    // Both databases start empty for each row, so a table left by an earlier row cannot pass for
    // an effect of this one.
    QVERIFY2(RecreateDatabase(m_server, kDb, &why), qPrintable(why));
    QVERIFY2(RecreateDatabase(m_server, kOther, &why), qPrintable(why));
    bool ok = false;
    // Users belong to the whole server and survive the recreated databases, so one left by a
    // failed run has to go before the count at the end means anything.
    QString out =
        m_server.RunSql(QStringLiteral("CREATE TABLE victim (id INT); INSERT INTO victim VALUES (1); "
                                       "DROP USER IF EXISTS 'qm_intruder'@'localhost';"),
                        kDb, &ok);
    QVERIFY2(ok, qPrintable(out));
    // Read before the restore, since the limit differs from server to server and the test can only
    // ask that it stays the same.
    const QString connections = m_server.RunSql(QStringLiteral("SELECT @@global.max_connections;")).trimmed();

    // The file of table t: its own statements first, the foreign one after them.
    const QString outFile = m_dir.path() + QStringLiteral("/outfile-") + QTest::currentDataTag();
    // A file from an earlier run would fail the last check, and INTO OUTFILE does not write over
    // an existing file, so the statement could fail for the wrong reason.
    QFile::remove(outFile);
    const QByteArray own = item == QLatin1String("t.sql") ? kTableT : QByteArray();
    // replace() changes the array in place, hence the copy. The path adds no line break, so the
    // line numbers stay as the row wrote them.
    const QByteArray text = kHeader + own + QByteArray(body).replace("%OUT%", outFile.toUtf8()) + kFooter;
    const QString root = m_dir.path() + QStringLiteral("/refused/");
    const QString folder = root + kDb + QLatin1Char('/') + kStamp + QLatin1Char('/');
    // Clears the previous row's time point, which has the same stamp and would otherwise leave its
    // file, and perhaps its manifest, beside this one.
    QDir(root).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    if (manifest) {
        const ManifestItem::Kind kind =
            item == QLatin1String("t.sql") ? ManifestItem::Kind::Table : ManifestItem::Kind::Schema;
        QVERIFY(WriteManifestTimePoint(folder, kDb, {{item, text, kind}}, BackupManifest::Outcome::Complete));
    } else {
        WriteWholeFile(folder + item, text);
    }

    RecordingWindow window;
    // Runs the restore as the program does, with the one item chosen, and collects what it reports
    // in the window.
    RunRestore(m_server, RestoreChoices::Of(TimePoint::Read(root, kDb, kStamp), {item}, kNoProof), &window);

    const QList<ReceivedReport> lines = window.Lines();
    // One line for the refused item and one for the summary; more would mean that the restore went
    // on after the refusal.
    QCOMPARE(lines.size(), 2);
    // The line names the table, or the schema item a manifest makes of the file.
    const QString label =
        manifest && item != QLatin1String("t.sql") ? QStringLiteral("视图、存储过程和事件") : item.chopped(4);
    // Without a manifest the label is the file name less its last four characters, so t.sql gives
    // t and _schema_objects_.sql gives _schema_objects_.
    QVERIFY2(lines.at(0).text.startsWith(label + QStringLiteral("导入失败:")), qPrintable(lines.at(0).text));
    QCOMPARE(lines.at(0).color, ReportColor::Red);
    const qint64 line = LineOf(text, first);
    QVERIFY2(lines.at(0).text.contains(QStringLiteral("第%1行").arg(line)), qPrintable(lines.at(0).text));
    QCOMPARE(lines.at(1).text, Summary(1, 0, 1));

    // Nothing of the file ran: not even its own statements before the foreign one.
    QCOMPARE(m_server.RunSql(QStringLiteral("SHOW TABLES LIKE 't';"), kDb).trimmed(), QString());
    // The one row from the setup: 2 would mean that an INSERT ran, 0 a DELETE.
    QCOMPARE(m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM victim;"), kDb).trimmed(),
             QStringLiteral("1"));
    QCOMPARE(m_server.RunSql(QStringLiteral("SHOW TABLES;"), kOther).trimmed(), QString());
    QCOMPARE(m_server.RunSql(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE user = 'qm_intruder';"))
                 .trimmed(),
             QStringLiteral("0"));
    QCOMPARE(m_server.RunSql(QStringLiteral("SELECT @@global.max_connections;")).trimmed(), connections);
    QVERIFY(!QFile::exists(outFile));
}

void TestRecoveryScript::tailAsFed_data()
{
    // How a file fed to the batched client leaves it, whatever the pieces it comes in.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("open"); // ScriptTail::Open
    const int none = int(ScriptTail::Open::None);
    QTest::newRow("whole dump") << kHeader + kTableT + kFooter << none;
    QTest::newRow("trigger in a delimiter block")
        << kHeader + kTableT +
               "DELIMITER ;;\n/*!50003 CREATE*/ /*!50003 TRIGGER `g` BEFORE INSERT ON `t` FOR EACH ROW SET "
               "NEW.id = 1 */;;\nDELIMITER ;\n" +
               kFooter
        << none;
    // A file that stops with ;; still in force counts as closed, unlike the rows below that stop
    // with // or $.
    QTest::newRow("left in ;;") << QByteArray("DELIMITER ;;\nSELECT 1;;\n") << none;
    // A line comment needs no line break to be over; the end of the file ends it too.
    QTest::newRow("line comment at the end") << QByteArray("SELECT 1;\n-- done") << none;
    // The apostrophes stand in all three comment styles, and none of them may open a string.
    QTest::newRow("quote in a comment") << QByteArray("SELECT 1; -- it's\n/* it's */ # it's\n") << none;
    QTest::newRow("escaped quote") << QByteArray("SELECT 'it\\'s';\n") << none;
    QTest::newRow("delimiter word in a string") << QByteArray("SELECT 'delimiter //';\n") << none;
    QTest::newRow("string") << kHeader + "INSERT INTO `t` VALUES ('open);\n" << int(ScriptTail::Open::String);
    QTest::newRow("double-quoted string") << QByteArray("SELECT \"a;\n") << int(ScriptTail::Open::String);
    // The backslash escapes the second quote, so the string runs on through the semicolon to the
    // end.
    QTest::newRow("backslash before the end")
        << QByteArray("SELECT 'a\\';\n") << int(ScriptTail::Open::String);
    QTest::newRow("name") << QByteArray("SELECT `a;\n") << int(ScriptTail::Open::Name);
    QTest::newRow("comment") << QByteArray("SELECT 1; /* a\n") << int(ScriptTail::Open::Comment);
    QTest::newRow("executable comment")
        << QByteArray("/*!40000 SELECT 1;\n") << int(ScriptTail::Open::Comment);
    QTest::newRow("other delimiter") << QByteArray("DELIMITER //\nSELECT 1//\n")
                                     << int(ScriptTail::Open::Delimiter);
    // The command has no line break behind it, so only Finish can see that its line is complete.
    QTest::newRow("delimiter without line end")
        << QByteArray("SELECT 1;\ndelimiter $") << int(ScriptTail::Open::Delimiter);
    // \d is the client's short form of DELIMITER and has to be tracked like the long one.
    QTest::newRow("delimiter command")
        << QByteArray("\\d //\nSELECT 1//\n") << int(ScriptTail::Open::Delimiter);
    QTest::newRow("delimiter set back") << QByteArray("DELIMITER //\nSELECT 1//\nDELIMITER ;\n") << none;
    // The file's own sql_mode decides where a string or name ends.
    QTest::newRow("backslash that ends a string")
        << QByteArray(
               "SET @m = @@sql_mode, sql_mode = 'NO_BACKSLASH_ESCAPES';\nSELECT 'a\\';\nSET sql_mode = @m;\n")
        << none;
    // Only an open token or delimiter counts here: the mode is never put back, and the file still
    // ends cleanly.
    QTest::newRow("backslash that ends a name")
        << QByteArray("/*!50003 SET sql_mode = 'ANSI' */ ;\nSELECT 1 AS \"a\\\";\n") << none;
    // The SET ends with ;; and not with a semicolon, and it must take effect all the same before
    // the next string is read.
    QTest::newRow("mode set in a delimiter block")
        << QByteArray(
               "DELIMITER ;;\nSET sql_mode = 'NO_BACKSLASH_ESCAPES' ;;\nSELECT 'a\\' ;;\nDELIMITER ;\n")
        << none;
    // 'a\' is closed while the backslash is plain text. Once the mode is back, the backslash in
    // 'b\' escapes the quote again, so the second string stays open.
    QTest::newRow("string open once the mode is set back")
        << QByteArray(
               "SET @m = @@sql_mode, sql_mode = 'NO_BACKSLASH_ESCAPES';\nSELECT 'a\\';\nSET sql_mode = "
               "@m;\nSELECT 'b\\';\n")
        << int(ScriptTail::Open::String);
}

void TestRecoveryScript::tailAsFed()
{
    QFETCH(QByteArray, text);
    QFETCH(int, open);
    for (qsizetype piece = 1; piece <= text.size(); piece = piece < 8 ? piece + 1 : piece * 2) {
        ScriptTail tail;
        for (qsizetype at = 0; at < text.size(); at += piece)
            tail.Feed(text.constData() + at, qMin(piece, text.size() - at));
        // Compared as int because the column holds the enum's value as a number.
        QCOMPARE(int(tail.Finish()), open);
        // The tracker starts afresh for the next file.
        QCOMPARE(int(tail.Finish()), int(ScriptTail::Open::None));
    }
}

// Runs the tests without a GUI application. The include below is needed because the class with
// Q_OBJECT is declared in a .cpp file, so its moc output has to be compiled in here.
QTEST_GUILESS_MAIN(TestRecoveryScript)
#include "test_recovery_script.moc"
