// Splitting one dump program run over several tables into one script per table, on text
// shaped exactly like the program's output, fed in pieces of every size.
#include "BackupManifest.h"
#include "DumpSplitter.h"
#include "MySqlSession.h"
#include "ProgramKind.h"

#include <QtTest>

using namespace qmbackup;

namespace {

// The header as the program writes it with --routines: the routines come before the first
// table, and a routine's body holds lines that look like a table's structure comment.
const QByteArray kHeader =
    QByteArrayLiteral("/*M!999999\\- enable the sandbox mode */ \n"
                      "-- MariaDB dump 10.19  Distrib 10.11.19-MariaDB, for debian-linux-gnu (x86_64)\n"
                      "--\n"
                      "-- Host: 127.0.0.1    Database: s\n"
                      "-- ------------------------------------------------------\n"
                      "-- Server version\t10.11.19-MariaDB-0+deb12u1\n"
                      "\n"
                      "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
                      "/*!40101 SET NAMES utf8mb4 */;\n"
                      "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n"
                      "/*!40103 SET TIME_ZONE='+00:00' */;\n"
                      "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
                      "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n"
                      "\n"
                      "--\n"
                      "-- Dumping routines for database 's'\n"
                      "--\n"
                      "/*!50003 DROP PROCEDURE IF EXISTS `p` */;\n"
                      "/*!50003 SET character_set_client  = utf8mb3 */ ;\n"
                      "DELIMITER ;;\n"
                      "CREATE DEFINER=`root`@`localhost` PROCEDURE `p`()\n"
                      "SELECT '\n"
                      "\n"
                      "--\n"
                      "-- Table structure for table `a`\n"
                      "--\n"
                      "'\n"
                      ";;\n"
                      "DELIMITER ;\n"
                      "/*!50003 SET character_set_client  = @saved_cs_client */ ;\n");

// The first table: its trigger's body names the next table in a structure comment.
const QByteArray kSectionA = QByteArrayLiteral(
    "\n"
    "--\n"
    "-- Table structure for table `a`\n"
    "--\n"
    "\n"
    "DROP TABLE IF EXISTS `a`;\n"
    "CREATE TABLE `a` (\n"
    "  `id` int(11) NOT NULL,\n"
    "  `v` varchar(20) DEFAULT NULL,\n"
    "  PRIMARY KEY (`id`)\n"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;\n"
    "\n"
    "--\n"
    "-- Dumping data for table `a`\n"
    "--\n"
    "\n"
    "LOCK TABLES `a` WRITE;\n"
    "/*!40000 ALTER TABLE `a` DISABLE KEYS */;\n"
    "INSERT INTO `a` VALUES\n"
    "(1,'x'),\n"
    "(2,'--');\n"
    "/*!40000 ALTER TABLE `a` ENABLE KEYS */;\n"
    "UNLOCK TABLES;\n"
    "/*!50003 SET sql_mode              = 'STRICT_TRANS_TABLES' */ ;\n"
    "DELIMITER ;;\n"
    "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t BEFORE INSERT ON a FOR "
    "EACH ROW SET NEW.v = CONCAT(NEW.v, '\n"
    "\n"
    "--\n"
    "-- Table structure for table `表``b`\n"
    "--\n"
    "') \n"
    "*/;;\n"
    "DELIMITER ;\n"
    "/*!50003 SET sql_mode              = @saved_sql_mode */ ;\n");

// A name with a backtick and Chinese characters, and no rows.
const QByteArray kSectionB =
    QByteArrayLiteral("\n"
                      "--\n"
                      "-- Table structure for table `表``b`\n"
                      "--\n"
                      "\n"
                      "DROP TABLE IF EXISTS `表``b`;\n"
                      "CREATE TABLE `表``b` (\n"
                      "  `id` int(11) DEFAULT NULL\n"
                      ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;\n"
                      "\n"
                      "--\n"
                      "-- Dumping data for table `表``b`\n"
                      "--\n"
                      "\n"
                      "LOCK TABLES `表``b` WRITE;\n"
                      "/*!40000 ALTER TABLE `表``b` DISABLE KEYS */;\n"
                      "/*!40000 ALTER TABLE `表``b` ENABLE KEYS */;\n"
                      "UNLOCK TABLES;\n");

// The last section asked for, with no trigger after it, so the text that follows it in the stream
// is the footer. That is how its script comes to end with the stream's own footer and not with the
// learnt one.
const QByteArray kSectionC =
    QByteArrayLiteral("\n"
                      "--\n"
                      "-- Table structure for table `c`\n"
                      "--\n"
                      "\n"
                      "DROP TABLE IF EXISTS `c`;\n"
                      "CREATE TABLE `c` (\n"
                      "  `id` int(11) DEFAULT NULL\n"
                      ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;\n"
                      "\n"
                      "--\n"
                      "-- Dumping data for table `c`\n"
                      "--\n"
                      "\n"
                      "LOCK TABLES `c` WRITE;\n"
                      "/*!40000 ALTER TABLE `c` DISABLE KEYS */;\n"
                      "INSERT INTO `c` VALUES\n"
                      "(3);\n"
                      "/*!40000 ALTER TABLE `c` ENABLE KEYS */;\n"
                      "UNLOCK TABLES;\n");

// Builds the closing lines of a dump with the given completion time. They restore the four
// settings kHeader saved: character set, time zone, SQL mode and notes. The failures test removes
// one of these lines and expects the split to be refused, so a setting added to kHeader needs its
// restoring line here too.
QByteArray Footer(const char* completed)
{
    // The parts join from left to right, so `completed` is appended to a QByteArray. Grouped as
    // `completed + '\n'` it would be arithmetic on a pointer.
    return QByteArrayLiteral("/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
                             "\n"
                             "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                             "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
                             "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n"
                             "\n"
                             "-- Dump completed on ") +
           completed + '\n';
}

// The stream's own footer, and the one learnt from another dump (another time).
const QByteArray kStreamFooter = Footer("2026-12-15  9:59:46");
// Differs from kStreamFooter in the last digit of the time alone, so both have the same length. A
// script that got the wrong one of the two would still pass a size check; comparing the bytes is
// what shows it.
const QByteArray kOtherFooter = Footer("2026-12-15  9:59:40");

// The plain names, in the order of the sections. The second holds one backtick, which the stream
// writes doubled inside quotes, as `表``b`, so the splitter has to quote a name before it can match
// it to a structure comment. The position in this list is the index passed to the callbacks.
const QStringList kTables{QStringLiteral("a"), QStringLiteral("表`b"), QStringLiteral("c")};

// Returns a new array at each call, so a test may edit its copy, as the failures test does with
// `renamed`, without changing what other tests feed.
QByteArray Stream()
{
    // Each section brings its own leading blank line, so the parts join without a separator and
    // the expected scripts can be built from the same constants byte for byte.
    return kHeader + kSectionA + kSectionB + kSectionC + kStreamFooter;
}

// The same kind of run as MySQL 5.7's dump program writes it: another first line, no
// sandbox line, more settings saved, the character set switched around each CREATE TABLE,
// the trigger in "/*!50003" pieces after the data, and the routines after the last table.
const QByteArray kHeader57 =
    QByteArrayLiteral("-- MySQL dump 10.13  Distrib 5.7.44, for Linux (x86_64)\n"
                      "--\n"
                      "-- Host: 127.0.0.1    Database: s\n"
                      "-- ------------------------------------------------------\n"
                      "-- Server version\t5.7.44-log\n"
                      "\n"
                      "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
                      "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;\n"
                      "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;\n"
                      "/*!40101 SET NAMES utf8mb4 */;\n"
                      "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n"
                      "/*!40103 SET TIME_ZONE='+00:00' */;\n"
                      "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
                      "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
                      "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
                      "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n");

// `quoted` is the name with its backticks already on. `rows` holds whole INSERT lines, or nothing
// for a table without rows, where DISABLE KEYS is followed at once by ENABLE KEYS. `after` is text
// behind UNLOCK TABLES that still belongs to this table, such as its trigger.
QByteArray Section57(const QByteArray& quoted, const QByteArray& rows, const QByteArray& after)
{
    // The character set is switched before CREATE TABLE and put back after it. These SET lines are
    // part of the section, and the script must keep them.
    return "\n--\n-- Table structure for table " + quoted +
           "\n--\n\n"
           "DROP TABLE IF EXISTS " +
           quoted +
           ";\n"
           "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
           "/*!40101 SET character_set_client = utf8 */;\n"
           "CREATE TABLE " +
           quoted +
           " (\n"
           "  `id` int(11) NOT NULL,\n"
           "  `v` varchar(20) DEFAULT NULL,\n"
           "  PRIMARY KEY (`id`)\n"
           ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
           "/*!40101 SET character_set_client = @saved_cs_client */;\n"
           "\n--\n-- Dumping data for table " +
           quoted +
           "\n--\n\n"
           "LOCK TABLES " +
           quoted +
           " WRITE;\n"
           "/*!40000 ALTER TABLE " +
           quoted + " DISABLE KEYS */;\n" + rows + "/*!40000 ALTER TABLE " + quoted +
           " ENABLE KEYS */;\n"
           "UNLOCK TABLES;\n" +
           after;
}

// A trigger as 5.7 writes it; its body's string holds the next table's structure comment.
const QByteArray kTrigger57 = QByteArrayLiteral(
    "/*!50003 SET @saved_cs_client      = @@character_set_client */ ;\n"
    "/*!50003 SET @saved_cs_results     = @@character_set_results */ ;\n"
    "/*!50003 SET @saved_col_connection = @@collation_connection */ ;\n"
    "/*!50003 SET character_set_client  = utf8mb4 */ ;\n"
    "/*!50003 SET character_set_results = utf8mb4 */ ;\n"
    "/*!50003 SET collation_connection  = utf8mb4_general_ci */ ;\n"
    "/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;\n"
    "/*!50003 SET sql_mode              = 'ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES' */ ;\n"
    "DELIMITER ;;\n"
    "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER `t` BEFORE INSERT ON `a` FOR "
    "EACH ROW SET NEW.v = CONCAT(NEW.v, '\n"
    "\n"
    "--\n"
    "-- Table structure for table `b`\n"
    "--\n"
    "') */;;\n"
    "DELIMITER ;\n"
    "/*!50003 SET sql_mode              = @saved_sql_mode */ ;\n"
    "/*!50003 SET character_set_client  = @saved_cs_client */ ;\n"
    "/*!50003 SET character_set_results = @saved_cs_results */ ;\n"
    "/*!50003 SET collation_connection  = @saved_col_connection */ ;\n");

// The value '--' and the trigger's look-alike comment both sit inside strings. The look-alike
// names `b`, which really is the table due next, so checking the name alone would split too early;
// the splitter has to know that it is inside a body.
const QByteArray kSectionA57 = Section57("`a`", "INSERT INTO `a` VALUES (1,'x'),(2,'--');\n", kTrigger57);
// No rows and no trigger: the shortest section of this kind.
const QByteArray kSectionB57 = Section57("`b`", QByteArray(), QByteArray());
// Last of the three, so the routines that follow it in the stream end up in its script.
const QByteArray kSectionC57 = Section57("`c`", "INSERT INTO `c` VALUES (3,NULL);\n", QByteArray());

// 5.7 dumps the routines after the last table; a body again holds a look-alike line.
const QByteArray kRoutines57 =
    QByteArrayLiteral("\n--\n-- Dumping routines for database 's'\n--\n"
                      "/*!50003 DROP PROCEDURE IF EXISTS `p` */;\n"
                      "/*!50003 SET @saved_cs_client      = @@character_set_client */ ;\n"
                      "DELIMITER ;;\n"
                      "CREATE DEFINER=`root`@`localhost` PROCEDURE `p`()\n"
                      "SELECT '\n\n--\n-- Table structure for table `d`\n--\n' ;;\n"
                      "DELIMITER ;\n"
                      "/*!50003 SET character_set_client  = @saved_cs_client */ ;\n");

// Restores the eight settings kHeader57 saved, four more than Footer does: foreign key checks,
// unique checks, the result character set and the connection collation. That difference is what
// makes a footer from the other kind of dump unfit for this header.
QByteArray Footer57(const char* completed)
{
    return QByteArrayLiteral("/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
                             "\n"
                             "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                             "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
                             "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n"
                             "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
                             "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
                             "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n"
                             "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n"
                             "\n"
                             "-- Dump completed on ") +
           completed + '\n';
}

const QByteArray kStreamFooter57 = Footer57("2026-12-15 10:01:02");
// Same length as the stream's footer but another time, so the bytes show which of the two a script
// was closed with.
const QByteArray kOtherFooter57 = Footer57("2026-12-15 10:00:58");
// The routine body in kRoutines57 names a table `d`, which is not in this list. Taken for a real
// structure comment, it would make the split fail.
const QStringList kTables57{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};

// Gives an empty array when the file can't be opened. The scripts compared with it are not empty,
// so a missing file shows up as a mismatch.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One split into a fresh folder, with what it handed over.
struct Split
{
    // Declared first and so destroyed last: the folder and the lists below outlive the splitter,
    // whose callbacks use them.
    QTemporaryDir dir;
    // Table indexes in the order the splitter handed the tables over, kept apart from `scripts` so
    // that a test can check the order itself.
    QList<int> completedOrder;
    QList<TableScript> scripts;
    // Counts how often the splitter asked for the learnt footer. One request is expected to serve
    // the scripts of all tables but the last.
    int footerAsked = 0;
    // Held by pointer so that a test can destroy the splitter early and then look at what is left
    // in the folder. As the last member it is destroyed first.
    std::unique_ptr<DumpSplitter> splitter;

    // The callbacks hold `this`, so a Split has to stay where it was built. The footer is copied
    // into its callback and doesn't depend on the caller's array.
    explicit Split(const QByteArray& footer, const QStringList& tables = kTables)
    {
        // The arguments are the table names, the source of the learnt footer, the path for a
        // table's script by index, and the receiver of a completed script.
        splitter = std::make_unique<DumpSplitter>(
            tables,
            [this, footer] {
                ++footerAsked;
                return footer;
            },
            [this](int index) { return dir.filePath(QStringLiteral(".qmbackup-work-%1").arg(index)); },
            [this](int index, const TableScript& script) {
                // Runs when a table's script is complete. A table that was begun and then dropped
                // must not get here, which the failures test checks through the length of
                // `scripts`.
                completedOrder << index;
                scripts << script;
            });
    }

    // Feeds in pieces of `piece` bytes (0: whole); false at the first refusal.
    bool Feed(const QByteArray& stream, int piece)
    {
        // For an empty stream the step is 0 as well, but the loop below then doesn't run at all,
        // so it can't spin.
        const qsizetype step = piece > 0 ? piece : stream.size();
        // The last piece is cut to what remains: 20 bytes in pieces of 7 are fed as 7, 7 and 6.
        for (qsizetype at = 0; at < stream.size(); at += step)
            if (!splitter->Feed(stream.constData() + at, qMin(step, stream.size() - at)))
                return false;
        // True means that no piece was refused, not that the split is done. The last table is
        // completed by Finish(), which a test has to call itself.
        return true;
    }

    // Lists what the split left on disk, so that a test can see whether the file of an unfinished
    // table was removed.
    QStringList Files() const
    {
        // The script names start with a dot, which makes them hidden on Unix. Without QDir::Hidden
        // the list would be empty there.
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // Plain string order, so the result can be compared with names built from rising indexes.
        names.sort();
        return names;
    }
};

} // namespace

// Qt Test runs a function once for each row of the function named like it with `_data` added. The
// tests share no members: a Split has a temporary folder of its own, so no test depends on the
// files or the order of another.
class TestBackupSplit : public QObject
{
    Q_OBJECT

private slots:
    void splitsEveryTable_data()
    {
        // With pieces of one byte a read ends inside every line and every marker; 0 hands over the
        // whole stream in one call.
        QTest::addColumn<int>("piece");
        QTest::newRow("1 byte") << 1;
        QTest::newRow("7 bytes") << 7;
        QTest::newRow("4096 bytes") << 4096;
        QTest::newRow("whole") << 0;
    }
    // Each script is the header, the table's section and a footer: the one learnt from
    // another dump for every table but the last, the stream's own for the last. Marker-like
    // lines inside routine and trigger bodies split nothing.
    void splitsEveryTable()
    {
        QFETCH(int, piece);
        Split split(kOtherFooter);
        QVERIFY(split.dir.isValid());
        QVERIFY(split.Feed(Stream(), piece));
        // Two tables are complete before Finish(), because the structure comment of the next table
        // ended them. The third stays open: until the stream is known to be over, its footer can't
        // be taken as the end.
        QCOMPARE(split.splitter->Completed(), 2);
        // Counted from 0, so 2 is table `c`, the one still being written.
        QCOMPARE(split.splitter->Current(), 2);
        QVERIFY(split.splitter->Finish());
        QVERIFY(!split.splitter->Failed());
        QCOMPARE(split.splitter->Completed(), 3);
        QCOMPARE(split.completedOrder, (QList<int>{0, 1, 2}));
        // Two scripts were closed with the learnt footer, yet it was asked for once.
        QCOMPARE(split.footerAsked, 1);

        const QByteArray expected[] = {kHeader + kSectionA + kOtherFooter, kHeader + kSectionB + kOtherFooter,
                                       kHeader + kSectionC + kStreamFooter};
        for (int i = 0; i < 3; ++i) {
            const TableScript& script = split.scripts.at(i);
            QCOMPARE(script.path, split.dir.filePath(QStringLiteral(".qmbackup-work-%1").arg(i)));
            const QByteArray bytes = ReadBytes(script.path);
            QCOMPARE(bytes, expected[i]);
            // Starts at -1, which no file size can equal, so a size that was not filled in fails
            // the comparison below.
            qint64 size = -1;
            // The hash the splitter reported against one computed from the file on disk. This call
            // also fills in `size`, so it has to come before the next check.
            QCOMPARE(script.sha256, Sha256OfFile(script.path, &size));
            QCOMPARE(script.bytes, size);
            // The reported size covers the whole script, header and footer included, not just the
            // table's section.
            QCOMPARE(script.bytes, qint64(expected[i].size()));
        }
    }

    // A trigger's body is the user's text, written as it is: a line "DELIMITER ;" in it does
    // not end the body, and a structure comment after it splits nothing.
    void delimiterLineInTriggerBody_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("1 byte") << 1;
        QTest::newRow("whole") << 0;
    }
    void delimiterLineInTriggerBody()
    {
        QFETCH(int, piece);
        // Puts "DELIMITER ;" inside the open string of the trigger, just before the look-alike
        // comment for the second table. A reader that ends the body at such a line would cut the
        // first table short there.
        const QByteArray sectionA =
            QByteArray(kSectionA).replace("CONCAT(NEW.v, '\n\n--\n", "CONCAT(NEW.v, '\nDELIMITER ;\n\n--\n");
        // replace() changes nothing when its pattern isn't found, and says nothing about it. This
        // check keeps the test from running on the plain section after an edit to kSectionA.
        QVERIFY(sectionA != kSectionA);
        Split split(kOtherFooter);
        QVERIFY(split.dir.isValid());
        // The result is kept and not checked at once, so that the first script is compared even
        // when a later piece was refused. value(0) gives a default entry when nothing was handed
        // over, and the comparison then fails without reading past the list.
        const bool fed = split.Feed(kHeader + sectionA + kSectionB + kSectionC + kStreamFooter, piece);
        // The first table's script, once handed over, is whole.
        QCOMPARE(ReadBytes(split.scripts.value(0).path), kHeader + sectionA + kOtherFooter);
        // Finish() is called only when all pieces were taken; otherwise the splitter's failure
        // text is shown.
        QVERIFY2(fed && split.splitter->Finish(), qPrintable(split.splitter->Failure()));
        QCOMPARE(split.scripts.size(), 3);
        QCOMPARE(ReadBytes(split.scripts.at(1).path), kHeader + kSectionB + kOtherFooter);
    }

    // A trigger's body is read in the sql_mode the dump sets for it: a string or name that
    // ends in a backslash under that mode ends there, and the body with it.
    void bodyReadInItsMode_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("text"); // ends in a backslash
        // The text is 'back\' with one real backslash. In this mode a backslash is an ordinary
        // character, so the quote after it closes the string.
        QTest::newRow("NO_BACKSLASH_ESCAPES") << QByteArray("NO_BACKSLASH_ESCAPES") << QByteArray("'back\\'");
        // In this mode double quotes enclose a name, not a string, and a backslash in a name
        // escapes nothing.
        QTest::newRow("ANSI_QUOTES") << QByteArray("ANSI_QUOTES") << QByteArray("\"back\\\"");
        // ANSI_QUOTES stands in the middle of a list here, so the mode has to be looked for among
        // the entries and not compared with the whole value.
        QTest::newRow("ORACLE")
            << QByteArray("PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ORACLE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,"
                          "NO_FIELD_OPTIONS,NO_AUTO_CREATE_USER,SIMULTANEOUS_ASSIGNMENT")
            << QByteArray("\"back\\\"");
    }
    // Read with ordinary escapes, 'back\' would run on to the quote that opens the next string.
    // From there inside and outside are swapped: the look-alike comment lies in the open, and the
    // real ";;" falls into a string, so the body seems not to end.
    void bodyReadInItsMode()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, text);
        // The first replacement sets the row's mode before the body. The second adds the text as
        // one more CONCAT argument, in front of the string that holds the look-alike comment.
        const QByteArray sectionA =
            QByteArray(kSectionA)
                .replace("/*!50003 SET sql_mode              = 'STRICT_TRANS_TABLES' */ ;\n",
                         "/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;\n"
                         "/*!50003 SET sql_mode              = '" +
                             mode + "' */ ;\n")
                .replace("CONCAT(NEW.v, '\n", "CONCAT(NEW.v, " + text + ", '\n");
        // Makes sure that both replacements found their place.
        QVERIFY(sectionA.contains(text) && sectionA.contains(mode));
        for (const int piece : {1, 0}) {
            Split split(kOtherFooter);
            QVERIFY(split.dir.isValid());
            const bool fed = split.Feed(kHeader + sectionA + kSectionB + kSectionC + kStreamFooter, piece);
            QVERIFY2(fed && split.splitter->Finish(), qPrintable(split.splitter->Failure()));
            QCOMPARE(split.scripts.size(), 3);
            QCOMPARE(ReadBytes(split.scripts.at(0).path), kHeader + sectionA + kOtherFooter);
            // The second table shows that the body ended where it should: had the reader missed
            // its end, this section would have been taken for more of the trigger.
            QCOMPARE(ReadBytes(split.scripts.at(1).path), kHeader + kSectionB + kOtherFooter);
        }
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("footer");
        // True when a call of Feed has to refuse the stream, false when the text is acceptable as
        // far as it goes and Finish() is the one to refuse it.
        QTest::addColumn<bool>("feedFails");
        QTest::addColumn<int>("completed"); // tables handed over before the failure
        // For a structure comment that doesn't fit, the failure is that line as the stream spells
        // it, without its line end.
        QTest::addColumn<QString>("failure");

        // Changes the comment alone; the DROP and CREATE statements still say `c`, so it is the
        // comment the splitter goes by.
        QByteArray renamed = Stream();
        renamed.replace("-- Table structure for table `c`\n", "-- Table structure for table `d`\n");
        // One table is complete, not two, although the whole section of the second has passed: a
        // comment that doesn't fit is no valid end for the table before it, so that table isn't
        // handed over.
        QTest::newRow("third structure comment names another table")
            << renamed << kOtherFooter << true << 1 << "-- Table structure for table `d`";
        QByteArray swapped = kHeader + kSectionB + kSectionA + kSectionC + kStreamFooter;
        QTest::newRow("first structure comment names the second table")
            << swapped << kOtherFooter << true << 0 << "-- Table structure for table `表``b`";
        const QByteArray extra = kSectionC;
        // The three tables asked for are all there, but `c` is followed by another table and not
        // by the footer, so it isn't handed over and the count stays at 2.
        QTest::newRow("one table more than asked for")
            << kHeader + kSectionA + kSectionB + kSectionC + QByteArray(extra).replace("`c`", "`e`") +
                   kStreamFooter
            << kOtherFooter << true << 2 << "-- Table structure for table `e`";
        QTest::newRow("a view's stand-in among the tables")
            << kHeader + kSectionA + kSectionB +
                   QByteArrayLiteral("\n--\n-- Temporary table structure for view `v`\n--\n") + kSectionC +
                   kStreamFooter
            << kOtherFooter << true << 1 << "-- Temporary table structure for view `v`";
        // Without a footer the first script can't be closed, so not even `a` is handed over.
        QTest::newRow("empty footer source") << Stream() << QByteArray() << true << 0 << "";
        // A footer that does not restore every setting the header saved is another kind
        // of dump's (as a dump without data leaves UNIQUE_CHECKS alone).
        QTest::newRow("footer of another kind of dump")
            << Stream() << QByteArray(kOtherFooter).replace("/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n", "")
            << true << 0 << "";
        // The text simply stops, which Feed can't tell from a pause between reads. Finish() finds
        // that the third table has no footer.
        QTest::newRow("stream ends before the footer")
            << kHeader + kSectionA + kSectionB + kSectionC << kOtherFooter << false << 2 << "";
        QTest::newRow("footer without its last line")
            << kHeader + kSectionA + kSectionB + kSectionC +
                   kStreamFooter.left(kStreamFooter.indexOf("-- Dump"))
            << kOtherFooter << false << 2 << "";
        // Just the final line break is gone. Without it the last line can't be known to be whole,
        // so the split is refused.
        QTest::newRow("last line cut") << Stream().chopped(1) << kOtherFooter << false << 2 << "";
        QTest::newRow("stream ends inside the second table")
            << kHeader + kSectionA + kSectionB.left(kSectionB.indexOf("UNLOCK")) << kOtherFooter << false << 1
            << "";
        // The header includes a routine whose body holds a structure comment for `a`. It must not
        // count as the start of a table, so nothing is handed over.
        QTest::newRow("stream ends in the header") << kHeader << kOtherFooter << false << 0 << "";
    }
    // A failed split hands over only the tables completed before it and leaves no file of
    // a table begun and not completed.
    void failures()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, footer);
        QFETCH(bool, feedFails);
        QFETCH(int, completed);
        QFETCH(QString, failure);
        // A failure has to come out the same for all read sizes: the same message, the same tables
        // handed over and the same files left.
        for (const int piece : {1, 7, 4096, 0}) {
            Split split(footer);
            QVERIFY(split.dir.isValid());
            const bool fed = split.Feed(stream, piece);
            QCOMPARE(fed, !feedFails);
            // When Feed took everything, the fault lies in how the stream ends, and Finish() has
            // to report it.
            if (fed)
                QVERIFY(!split.splitter->Finish());
            QVERIFY(split.splitter->Failed());
            QCOMPARE(split.splitter->Failure(), failure);
            QCOMPARE(split.splitter->Completed(), completed);
            // The splitter's own count and the number of callbacks have to agree.
            QCOMPARE(split.scripts.size(), completed);
            QStringList expected;
            for (int i = 0; i < completed; ++i)
                expected << QStringLiteral(".qmbackup-work-%1").arg(i);
            // The folder holds the completed scripts and no others. A file left by a table that
            // was begun would show up here as an extra name.
            QCOMPARE(split.Files(), expected);
            // Once failed, nothing more is taken.
            QVERIFY(!split.splitter->Feed(kSectionC.constData(), kSectionC.size()));
            QVERIFY(!split.splitter->Finish());
            // The late Feed and Finish() must not have created, changed or removed a file name in
            // the folder.
            QCOMPARE(split.Files(), expected);
        }
    }

    // A table begun and abandoned (the stream was stopped) leaves no file.
    void abandonRemovesTheTableBegun()
    {
        Split split(kOtherFooter);
        // The 80 bytes reach three letters into CREATE TABLE: 42 up to the end of the structure
        // comment line, 4 for the closing "--" and the blank line, 31 for DROP TABLE, then "CRE".
        // The character 表 counts as three bytes in UTF-8. So the second table has been recognised
        // and its file exists.
        QVERIFY(split.Feed(kHeader + kSectionA + kSectionB.left(80), 0));
        QCOMPARE(split.Files(), (QStringList{".qmbackup-work-0", ".qmbackup-work-1"}));
        split.splitter->Abandon();
        // Completed scripts belong to the receiver once they are handed over, so Abandon() leaves
        // the first one alone.
        QCOMPARE(split.Files(), QStringList{".qmbackup-work-0"});
        // Destroying the splitter after Abandon() must not take the completed script with it
        // either.
        split.splitter.reset();
        QCOMPARE(split.Files(), QStringList{".qmbackup-work-0"});
    }

    void footerOf_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("footer");
        QTest::newRow("whole dump") << Stream() << kStreamFooter;
        // The footer is 231 bytes long, so the last 512 hold all of it behind 281 bytes of table
        // `c`. The end of a dump is enough to learn its footer from.
        QTest::newRow("last 512 bytes") << Stream().right(512) << kStreamFooter;
        // This footer has no time zone line and begins with the SQL mode. The start is the first
        // restoring line, whichever that is, and the blank lines before it are left out.
        QTest::newRow("dump of views, time zone kept")
            << kHeader + QByteArrayLiteral("\n\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                                           "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n\n"
                                           "-- Dump completed on 2026-12-15 10:00:00\n")
            << QByteArrayLiteral("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                                 "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n\n"
                                 "-- Dump completed on 2026-12-15 10:00:00\n");
        QTest::newRow("no footer") << kHeader + kSectionA << QByteArray();
        QTest::newRow("footer without its last line")
            << kHeader + kSectionA + kStreamFooter.left(kStreamFooter.indexOf("-- Dump")) << QByteArray();
        QTest::newRow("last line cut") << Stream().chopped(1) << QByteArray();
        // The completion line must be the very last thing in the text; a statement after it means
        // there is no footer to be learnt.
        QTest::newRow("something after the last line")
            << Stream() + QByteArrayLiteral("DROP TABLE x;\n") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void footerOf()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, footer);
        // A static call on plain bytes, so a footer can be taken from any dump's end without a
        // splitter.
        QCOMPARE(DumpSplitter::FooterOf(tail), footer);
    }

    // A dump of another program generation either splits into exactly the scripts that
    // generation writes, or the split fails and the tables fall back to runs of their own;
    // a script never holds another table's text or lacks its own.
    void otherGeneration_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("footer");
        QTest::addColumn<QList<QByteArray>>("scripts"); // empty: the split must fail
        const QByteArray whole =
            kHeader57 + kSectionA57 + kSectionB57 + kSectionC57 + kRoutines57 + kStreamFooter57;
        // The routines stay in the script of `c`, since nothing but the footer ends the last
        // table, and the other two scripts hold none of them. The look-alike comment for `d` in
        // the routine body doesn't split either.
        QTest::newRow("5.7, its own footer")
            << whole << kOtherFooter57
            << QList<QByteArray>{kHeader57 + kSectionA57 + kOtherFooter57,
                                 kHeader57 + kSectionB57 + kOtherFooter57,
                                 kHeader57 + kSectionC57 + kRoutines57 + kStreamFooter57};
        // A footer that restores other settings than this header saved.
        QTest::newRow("5.7, a MariaDB footer") << whole << kOtherFooter << QList<QByteArray>{};
        // 5.7 writes the views' final structure after the tables.
        QTest::newRow("5.7, final view structure")
            << kHeader57 + kSectionA57 + kSectionB57 + kSectionC57 +
                   QByteArrayLiteral("\n--\n-- Final view structure for view `v`\n--\n\n"
                                     "/*!50001 DROP VIEW IF EXISTS `v`*/;\n") +
                   kStreamFooter57
            << kOtherFooter57 << QList<QByteArray>{};
        // The structure comment of a table missing from the stream.
        QTest::newRow("5.7, a table left out") << kHeader57 + kSectionA57 + kSectionC57 + kStreamFooter57
                                               << kOtherFooter57 << QList<QByteArray>{};
    }
    void otherGeneration()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, footer);
        QFETCH(QList<QByteArray>, scripts);
        for (const int piece : {1, 7, 4096, 0}) {
            Split split(footer, kTables57);
            QVERIFY(split.dir.isValid());
            // Finish() isn't called after a refused piece; `done` is true only when both steps
            // succeeded.
            const bool done = split.Feed(stream, piece) && split.splitter->Finish();
            if (scripts.isEmpty()) {
                QVERIFY(!done);
                // Either the splitter reports a failure or it has handed over fewer tables than
                // asked for; a caller can tell in both cases that the split isn't complete.
                QVERIFY(split.splitter->Failed() || split.splitter->Completed() < kTables57.size());
                // What was handed over before the failure is whole: its own section only.
                for (int i = 0; i < split.scripts.size(); ++i) {
                    const QByteArray bytes = ReadBytes(split.scripts.at(i).path);
                    // Index 0 has to be `a` and any later one `b`. A third script would be
                    // compared with `b` as well and fail, so `c` can't pass as complete in a split
                    // that has to fail.
                    QVERIFY2(bytes == kHeader57 + (i == 0 ? kSectionA57 : kSectionB57) + footer,
                             qPrintable(QString::number(i)));
                }
                continue;
            }
            QVERIFY2(done, qPrintable(split.splitter->Failure()));
            QCOMPARE(split.scripts.size(), scripts.size());
            for (int i = 0; i < scripts.size(); ++i)
                QCOMPARE(ReadBytes(split.scripts.at(i).path), scripts.at(i));
        }
    }

    // Reads end anywhere: in a structure comment, in the blank line and "--" before it, in
    // a statement, in the footer. Cut into two reads at every position, and into reads of
    // every small size, the stream splits into the same three scripts.
    void cutAtEveryPosition()
    {
        const QByteArray stream = Stream();
        const QByteArray expected[] = {kHeader + kSectionA + kOtherFooter, kHeader + kSectionB + kOtherFooter,
                                       kHeader + kSectionC + kStreamFooter};
        // Takes the cut positions in rising order and feeds the text between them. `what` names
        // the case in the failure message, since thousands of cuts run inside one test.
        const auto check = [&](const QList<qsizetype>& cuts, const QString& what) {
            Split split(kOtherFooter);
            qsizetype at = 0;
            bool fed = true;
            // The end of the stream is added as the last cut, so {5} feeds bytes 0 to 4 and then
            // all the rest.
            for (const qsizetype cut : cuts + QList<qsizetype>{stream.size()}) {
                // After a refusal no further piece is fed, but the loop still runs to its end.
                fed = fed && split.splitter->Feed(stream.constData() + at, cut - at);
                at = cut;
            }
            QVERIFY2(fed && split.splitter->Finish(), qPrintable(what));
            // Checked before the loop, which reads three entries by index.
            QVERIFY2(split.scripts.size() == 3, qPrintable(what));
            for (int i = 0; i < 3; ++i) {
                const QByteArray bytes = ReadBytes(split.scripts.at(i).path);
                QVERIFY2(bytes == expected[i], qPrintable(QStringLiteral("%1, table %2").arg(what).arg(i)));
                QVERIFY2(split.scripts.at(i).sha256 == Sha256OfFile(split.scripts.at(i).path),
                         qPrintable(what));
            }
        };
        // Starts at 1 and stops before the end, so neither of the two reads is empty.
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            check({cut}, QStringLiteral("cut at %1").arg(cut));
            // A failed QVERIFY2 returns from the lambda and not from the test. Without this check
            // the loop would go on and repeat the failure for the cuts that follow.
            if (QTest::currentTestFailed())
                return;
        }
        // Starts at 2 because reads of one byte are covered by splitsEveryTable.
        for (qsizetype piece = 2; piece <= 130; ++piece) {
            QList<qsizetype> cuts;
            // Cuts stay below the stream's size, so a size that divides evenly doesn't give an
            // empty last read. A stream of 120 bytes in pieces of 50 is cut at 50 and 100, and
            // check() adds 120.
            for (qsizetype cut = piece; cut < stream.size(); cut += piece)
                cuts << cut;
            check(cuts, QStringLiteral("pieces of %1").arg(piece));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Scripts are written in blocks, large pieces straight through: whatever the mix of
    // short and long lines and the size of the reads, every script holds its bytes in
    // order and its hash is the file's.
    void largeSectionsAcrossWriteBlocks_data()
    {
        QTest::addColumn<QByteArray>("rows");
        // Makes a line of exactly `length` bytes, line break included: 25 bytes stand before the
        // filler and 4 after it, which is the 29 taken off. For 65535 the filler is 65506 bytes.
        // The length must be at least 29.
        const auto line = [](qsizetype length) {
            return "INSERT INTO `t` VALUES ('" + QByteArray(length - 29, 'x') + "');\n";
        };
        QTest::newRow("a line just under 64 KiB") << line(65535);
        QTest::newRow("a line of 64 KiB") << line(65536);
        QTest::newRow("a line of 600 KB") << line(600000);
        // The short lines come to 38,890 bytes, less than 64 KiB, so the long line arrives behind
        // a good amount of small text that has to be written before it.
        QByteArray shortThenLong;
        for (int i = 0; i < 5000; ++i)
            shortThenLong += "-- " + QByteArray::number(i) + "\n";
        QTest::newRow("short comment lines, then a long line") << shortThenLong + line(300000);
        // The long lines run from 65533 to 65544 bytes, on both sides of 65536. The "--" and the
        // blank line after them look like the start of a structure comment and have to be kept as
        // plain text when none follows.
        QByteArray alternating;
        for (int i = 0; i < 12; ++i)
            alternating += line(65536 - 3 + i) + "--\n\n";
        QTest::newRow("lines about 64 KiB between short ones") << alternating;
        // One statement over 30,001 lines, where just the last line ends in a semicolon, so
        // statements can't be assumed to fit in a line or in a single read.
        QByteArray manyShort;
        for (int i = 0; i < 30000; ++i)
            manyShort += "(" + QByteArray::number(i) + "),\n";
        QTest::newRow("300 KB of short lines") << "INSERT INTO `t` VALUES\n" + manyShort + "(0);\n";
    }
    void largeSectionsAcrossWriteBlocks()
    {
        QFETCH(QByteArray, rows);
        // The big text goes into the second and the third table, so it meets both endings: a
        // script closed with the learnt footer and one closed with the stream's own.
        const QByteArray sectionB =
            QByteArray(kSectionB).replace("UNLOCK TABLES;\n", rows + "UNLOCK TABLES;\n");
        const QByteArray sectionC = QByteArray(kSectionC).replace("(3);\n", "(3);\n" + rows);
        const QByteArray stream = kHeader + kSectionA + sectionB + sectionC + kStreamFooter;
        const QByteArray expected[] = {kHeader + kSectionA + kOtherFooter, kHeader + sectionB + kOtherFooter,
                                       kHeader + sectionC + kStreamFooter};
        // Read sizes just below, at and just above 64 KiB, the same at and above 256 KiB, one
        // small odd size, and the whole stream at once.
        for (const int piece : {4093, 65535, 65536, 65537, 262144, 262145, 0}) {
            Split split(kOtherFooter);
            QVERIFY(split.Feed(stream, piece));
            QVERIFY2(split.splitter->Finish(), qPrintable(split.splitter->Failure()));
            QCOMPARE(split.scripts.size(), 3);
            for (int i = 0; i < 3; ++i) {
                const TableScript& script = split.scripts.at(i);
                QVERIFY2(ReadBytes(script.path) == expected[i],
                         qPrintable(QStringLiteral("pieces of %1, table %2").arg(piece).arg(i)));
                QCOMPARE(script.bytes, qint64(expected[i].size()));
                // The reported hash has to match the file's real content, so text hashed in
                // another order than it was written would be caught here.
                QCOMPARE(script.sha256, Sha256OfFile(script.path));
            }
        }
    }

    void quotedName()
    {
        // A backtick inside a name is doubled and one is put at each end. This is the spelling of
        // the second table in kSectionB, which ties the quoting to the stream's structure
        // comments.
        QCOMPARE(MySqlSession::QuoteIdentifier(QStringLiteral("表`b")).toUtf8(), QByteArray("`表``b`"));
        // Two backticks become four, and the enclosing pair makes six.
        QCOMPARE(MySqlSession::QuoteIdentifier(QStringLiteral("``")).toUtf8(), QByteArray("``````"));
    }
};

// Supplies main() with a QCoreApplication, so the test runs without a display. The .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBackupSplit)

#include "test_backup_split.moc"
