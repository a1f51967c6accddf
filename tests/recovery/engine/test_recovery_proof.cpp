// The proof's digest of a dump: what it takes in and what it leaves out, however the text
// is cut into pieces on its way.
#include "TableProof.h"

#include <QtTest>

using namespace qmrecovery;

namespace {

// The %HOST% mark sits in a comment line, so two dumps can differ there without differing in any
// statement. Dump() fills it in.
const QByteArray kHeader =
    "/*M!999999\\- enable the sandbox mode */ \n"
    "-- MariaDB dump 10.19  Distrib 10.11.19-MariaDB\n--\n-- Host: %HOST%    Database: d\n"
    "/*!40101 SET NAMES utf8mb4 */;\n";
const QByteArray kTable =
    "\n--\n-- Table structure for table `t`\n--\n\nDROP TABLE IF EXISTS `t`;\n"
    "CREATE TABLE `t` (`a` int) ENGINE=InnoDB;\n--\n-- Dumping data for table `t`\n--\n\n"
    "INSERT INTO `t` VALUES\n(1),\n(2);\n";
// %BODY% stands inside the procedure's statement, not in a comment. A changed body therefore tests
// that the whole routines section is left out, not just its comment lines.
const QByteArray kRoutines = "\n--\n-- Dumping routines for database 'd'\n--\nDELIMITER ;;\n"
                             "CREATE PROCEDURE `p`() SELECT %BODY%\n;;\nDELIMITER ;\n";
// The time zone line comes before the completion comment, so %DATE% lies beyond the footer's first
// line as well as in a comment.
const QByteArray kFooter = "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n\n-- Dump completed on %DATE%\n";

// Feeds the text to one hasher in runs of `piece` bytes, the last run cut to what remains. `piece`
// must be above zero or the loop would not advance. An empty text reaches Result() without any
// Add().
QByteArray Digest(const QByteArray& text, int piece)
{
    ProofHasher hasher;
    for (qsizetype at = 0; at < text.size(); at += piece)
        hasher.Add(text.constData() + at, qMin(qsizetype(piece), text.size() - at));
    return hasher.Result();
}

QByteArray Dump(const QByteArray& host, const QByteArray& table, const QByteArray& routines,
                bool routinesFirst, const QByteArray& date)
{
    // QByteArray::replace() edits in place, so the shared constants are copied before their marks
    // are filled.
    QByteArray header = kHeader;
    QByteArray footer = kFooter;
    QByteArray body = routinesFirst ? routines + table : table + routines;
    return header.replace("%HOST%", host) + body + footer.replace("%DATE%", date);
}

} // namespace

class TestRecoveryProof : public QObject
{
    Q_OBJECT
private slots:
    void digest_data();
    void digest();
};

void TestRecoveryProof::digest_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("same");
    const QByteArray routines = QByteArray(kRoutines).replace("%BODY%", "1");
    const QByteArray table = kTable;
    const QByteArray plain = Dump("a", table, routines, true, "2024");
    QTest::newRow("comments differ") << plain << Dump("other host", table, routines, true, "2026") << true;
    // The routines stand between header and table here, so the hasher must also notice where they
    // end and take up the table again.
    QTest::newRow("routines left out") << plain << Dump("a", table, QByteArray(), true, "2024") << true;
    QTest::newRow("routines after the table") << plain << Dump("a", table, routines, false, "2024") << true;
    QTest::newRow("routines after the table, left out")
        << Dump("a", table, routines, false, "2024") << Dump("a", table, QByteArray(), false, "2024") << true;
    QTest::newRow("other routines") << plain
                                    << Dump("a", table, QByteArray(kRoutines).replace("%BODY%", "2"), true,
                                            "2024")
                                    << true;
    // Removing "(1),\n" leaves a well-formed INSERT with the single row (2), so only the digest
    // can tell the loss.
    QTest::newRow("a row lost") << plain
                                << Dump("a", QByteArray(table).replace("(1),\n", ""), routines, true, "2024")
                                << false;
    QTest::newRow("a value changed") << plain
                                     << Dump("a", QByteArray(table).replace("(2)", "(3)"), routines, true,
                                             "2024")
                                     << false;
    QTest::newRow("a column changed")
        << plain << Dump("a", QByteArray(table).replace("`a` int", "`a` bigint"), routines, true, "2024")
        << false;
    // A line that begins with one dash is data, not a comment.
    QTest::newRow("a dash that is data")
        << QByteArray("INSERT INTO `t` VALUES\n-1;\n") << QByteArray("INSERT INTO `t` VALUES\n;\n") << false;
    // After the footer's first line nothing counts.
    QTest::newRow("after the footer") << plain << plain + "INSERT INTO `t` VALUES (9);\n" << true;
    // Neither text has a header or footer. The same added INSERT that is ignored after a footer
    // must count here.
    QTest::newRow("no footer, more rows") << table << table + "INSERT INTO `t` VALUES (9);\n" << false;
}

void TestRecoveryProof::digest()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, same);
    // The same text in any pieces gives the same digest.
    const QByteArray whole = Digest(first, int(first.size()) + 1);
    // Size 1 puts a cut at every position, inside line starts and markers too, while 64 can span
    // several short lines.
    for (int piece : {1, 2, 3, 5, 7, 64})
        QCOMPARE(Digest(first, piece), whole);
    // The second text is cut in threes only, since the loop above covers cutting. Comparing with
    // `same` checks both directions: equal digests where expected, different ones elsewhere.
    QCOMPARE(Digest(second, 3) == whole, same);
}

QTEST_GUILESS_MAIN(TestRecoveryProof)
#include "test_recovery_proof.moc"
