// Table names as file names: a name that can be a file name keeps its form, '/' and NUL
// are written as MariaDB writes them on disk, and every file name reads back as the one
// table it was made from.
#include "ProgramKind.h"
#include "TableFileName.h"

#include <QtTest>

class TestTableFileName : public QObject
{
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void namesStayApart();
};

void TestTableFileName::encode_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("stem");
    QTest::newRow("plain") << "user"
                           << "user";
    QTest::newRow("letter case kept") << "User"
                                      << "User";
    QTest::newRow("dots kept") << "a.b"
                               << "a.b";
    QTest::newRow("Chinese kept") << "用户表"
                                  << "用户表";
    QTest::newRow("backslash kept") << "a\\b"
                                    << "a\\b";
    QTest::newRow("blank kept") << "my table"
                                << "my table";
    QTest::newRow("slash") << "con/bar"
                           << "con@002fbar";
    QTest::newRow("slashes only") << "//"
                                  << "@002f@002f";
    QTest::newRow("parent folder") << "../x"
                                   << "..@002fx";
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "a@0000b";
    // An '@' is written as a character only where it would read as one.
    QTest::newRow("at sign before an escape") << "x@002fy"
                                              << "x@0040002fy";
    QTest::newRow("at sign before hex digits") << "@beef"
                                               << "@0040beef";
    QTest::newRow("at sign in a mail address") << "mail@home"
                                               << "mail@home";
    QTest::newRow("at sign before capital hex") << "x@ABCD"
                                                << "x@ABCD";
    QTest::newRow("at sign before three digits") << "x@002"
                                                 << "x@002";
    QTest::newRow("at sign at the end") << "x@"
                                        << "x@";
    QTest::newRow("at sign before a slash") << "@abc/"
                                            << "@abc@002f";
    QTest::newRow("at sign twice") << "@@0041"
                                   << "@@00400041";
}

void TestTableFileName::encode()
{
    QFETCH(QString, table);
    QFETCH(QString, stem);
    QCOMPARE(TableFileName::Encode(table), stem);
    QCOMPARE(TableFileName::Decode(stem), table);
    QVERIFY(!stem.contains(QLatin1Char('/')));
    QVERIFY(!stem.contains(QChar(0)));
}

void TestTableFileName::namesStayApart()
{
    // Names that one careless rule would write alike get files of their own.
    const QStringList tables{"x/y", "x@002fy", "x@0040002fy", "x@002Fy", "X/y", "x/y/", "@002f", "/"};
    QStringList stems;
    for (const QString& table : tables) {
        const QString stem = TableFileName::Encode(table);
        QVERIFY2(!stems.contains(stem), qPrintable(table));
        stems << stem;
        QCOMPARE(TableFileName::Decode(stem), table);
    }
}

QTEST_GUILESS_MAIN(TestTableFileName)
#include "test_table_file_name.moc"
