// The small text helpers both programs share: message filling, leading integers,
// dot padding, shortened output and the ZIP entry-name codec.
#include "DotPadding.h"
#include "GbkText.h"
#include "LeadingInteger.h"
#include "ShortenedText.h"
#include "TextFormat.h"
#include "ZipEntryName.h"

#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

// Lets ProgramKind travel in a QVariant, which addColumn and QFETCH need for the padding test.
Q_DECLARE_METATYPE(ProgramKind)

class TestTextHelpers : public QObject
{
    Q_OBJECT

private slots:
    void formatText_data();
    void formatText();
    void formatTextOverloads();
    void oneLine_data();
    void oneLine();
    void megabytesText_data();
    void megabytesText();
    void leadingInteger_data();
    void leadingInteger();
    void padWithDots_data();
    void padWithDots();
    void shortenedText_data();
    void shortenedText();
    void entryNameDecode_data();
    void entryNameDecode();
    void entryNameEncode();
    void entryNameReadsArchive();
};

void TestTextHelpers::formatText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("result");
    QTest::newRow("in order") << "%s and %d%%" << QStringList{"a", "5"} << "a and 5%";
    QTest::newRow("%d takes the next value too") << "%d / %s" << QStringList{"1", "x"} << "1 / x";
    // A value that itself looks like a format is copied as it is. Rescanning the result would use
    // up further values or drop the text.
    QTest::newRow("value not rescanned") << "[%s]" << QStringList{"%s%d"} << "[%s%d]";
    // The value "100%" is followed by the "%" that "%%" stands for, so two percent signs are right
    // here: one from each source.
    QTest::newRow("percent in value kept") << "%s%%" << QStringList{"100%"} << "100%%";
    QTest::newRow("missing value is empty") << "%s-%s" << QStringList{"x"} << "x-";
    QTest::newRow("no values") << "a%sb%dc" << QStringList{} << "abc";
    QTest::newRow("extra values ignored") << "%s" << QStringList{"a", "b"} << "a";
    // Conversions other than %s, %d and %% pass through unchanged, and so does a percent sign with
    // nothing to convert after it.
    QTest::newRow("other conversions kept") << "%x %" << QStringList{} << "%x %";
    QTest::newRow("trailing percent kept") << "50%" << QStringList{"x"} << "50%";
    QTest::newRow("Chinese text") << "数据库%s连接失败!" << QStringList{"oa"} << "数据库oa连接失败!";
}

void TestTextHelpers::formatText()
{
    QFETCH(QString, format);
    QFETCH(QStringList, values);
    QTEST(FormatText(format, values), "result");
}

void TestTextHelpers::formatTextOverloads()
{
    QCOMPARE(FormatText(QStringLiteral("规则<%d>正在执行中!"), 12), QStringLiteral("规则<12>正在执行中!"));
    QCOMPARE(FormatText(QStringLiteral("%d个"), -3), QStringLiteral("-3个"));
    // A single string fills the first place only. The second %s becomes empty, which leaves the
    // blank at the end, and the %d inside the value is not filled.
    QCOMPARE(FormatText(QStringLiteral("(%s) %s"), QStringLiteral("a%d")), QStringLiteral("(a%d) "));
}

void TestTextHelpers::oneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("control");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << "流程 记录" << false << "流程 记录";
    QTest::newRow("newline") << "nl\n--config=" << true << "nl\\n--config=";
    QTest::newRow("return and tab") << "a\r\tb" << true << "a\\r\\tb";
    // Control characters without a short form become \x and two capital hex digits: 0x1B gives
    // \x1B and 0x7F gives \x7F. The printable "[2J" between them stays.
    QTest::newRow("escape and delete") << QStringLiteral("\x1b[2J\x7f") << true << "\\x1B[2J\\x7F";
    QTest::newRow("next line") << QStringLiteral("a\u0085b") << true << "a\\x85b";
    // A backslash already in the text is not doubled and does not count as a control character, so
    // the escaped line cannot be turned back into the original without doubt.
    QTest::newRow("backslash stays") << "a\\nb" << false << "a\\nb";
}

void TestTextHelpers::oneLine()
{
    QFETCH(QString, text);
    QFETCH(bool, control);
    QFETCH(QString, line);
    QCOMPARE(HasControlCharacter(text), control);
    QCOMPARE(OneLine(text), line);
}

void TestTextHelpers::megabytesText_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("expected");
    // Below 1048576 bytes the text has three decimals, from there on one. 14398 / 1048576 is
    // 0.0137 and gives "0.014", where one decimal would show nothing.
    QTest::newRow("nothing") << 0.0 << QStringLiteral("0.000");
    QTest::newRow("14 KB is not nothing") << 14398.0 << QStringLiteral("0.014");
    QTest::newRow("a slow rate") << 2880.0 << QStringLiteral("0.003");
    // The number of decimals follows the byte count and not the rounded text: 1048575 bytes round
    // to "1.000", one byte more gives "1.0".
    QTest::newRow("just under a megabyte") << 1048575.0 << QStringLiteral("1.000");
    QTest::newRow("one megabyte") << 1048576.0 << QStringLiteral("1.0");
    QTest::newRow("164 MB") << 171756339.0 << QStringLiteral("163.8");
}

void TestTextHelpers::megabytesText()
{
    QFETCH(double, bytes);
    QFETCH(QString, expected);
    QCOMPARE(MegabytesText(bytes), expected);
}

void TestTextHelpers::leadingInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QStringLiteral("3336") << 3336;
    QTest::newRow("leading blanks") << QStringLiteral("  \t42") << 42;
    QTest::newRow("newline and carriage return") << QStringLiteral("\r\n7") << 7;
    QTest::newRow("trailing letter") << QStringLiteral("7x") << 7;
    QTest::newRow("sign") << QStringLiteral("-7x") << -7;
    // A sign counts only as part of a number: "+8" gives 8, while a sign alone gives 0, just like
    // text without leading digits.
    QTest::newRow("plus") << QStringLiteral("+8") << 8;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0;
    QTest::newRow("letters first") << QStringLiteral("x1") << 0;
    QTest::newRow("blank inside") << QStringLiteral("3 4") << 3;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("largest int") << QStringLiteral("2147483647") << 2147483647;
    QTest::newRow("one past saturates") << QStringLiteral("2147483648") << 2147483647;
    // Keeping only the low 32 bits of this value would give 0; the result must stop at the largest
    // int instead.
    QTest::newRow("2^32 saturates, not 0") << QStringLiteral("4294967296") << 2147483647;
    QTest::newRow("huge saturates") << QStringLiteral("99999999999999999999999") << 2147483647;
    // Written as a subtraction because 2147483648 alone does not fit an int, so the negated
    // literal would have a wider type.
    QTest::newRow("smallest int") << QStringLiteral("-2147483648") << int(-2147483647 - 1);
    QTest::newRow("huge negative saturates") << QStringLiteral("-99999999999") << int(-2147483647 - 1);
}

void TestTextHelpers::leadingInteger()
{
    QFETCH(QString, text);
    QTEST(LeadingInteger(text), "value");
}

void TestTextHelpers::padWithDots_data()
{
    QTest::addColumn<ProgramKind>("program");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("padded");
    const auto dots = [](int n) { return QString(n, QLatin1Char('.')); };
    const QString item = QStringLiteral("开始导出 `user`"); // 11 characters, 15 GBK bytes
    // Both programs fill up to 40, but Backup counts GBK bytes and Recovery counts characters. The
    // same text therefore gets 40 - 15 = 25 dots in one and 40 - 11 = 29 in the other.
    QTest::newRow("backup: worked example") << ProgramKind::Backup << item << item + dots(25);
    QTest::newRow("recovery: same text by characters") << ProgramKind::Recovery << item << item + dots(29);
    QTest::newRow("backup: 39 bytes")
        << ProgramKind::Backup << QString(39, QLatin1Char('a')) << QString(39, QLatin1Char('a')) + dots(1);
    QTest::newRow("backup: 40 bytes")
        << ProgramKind::Backup << QString(40, QLatin1Char('a')) << QString(40, QLatin1Char('a'));
    // Twenty characters of two GBK bytes reach 40 exactly, so no dot is added. By characters, in
    // the next row, 20 places are still open.
    QTest::newRow("backup: Chinese reaching 40 bytes")
        << ProgramKind::Backup << QStringLiteral("表").repeated(20) << QStringLiteral("表").repeated(20);
    QTest::newRow("recovery: 20 Chinese characters")
        << ProgramKind::Recovery << QStringLiteral("表").repeated(20)
        << QStringLiteral("表").repeated(20) + dots(20);
    // 25 characters make 50 bytes. Text beyond the column is returned whole: it is neither cut nor
    // given a dot.
    QTest::newRow("backup: Chinese beyond 40 bytes")
        << ProgramKind::Backup << QStringLiteral("表").repeated(25) << QStringLiteral("表").repeated(25);
    QTest::newRow("recovery: longer than the column")
        << ProgramKind::Recovery << QString(45, QLatin1Char('b')) << QString(45, QLatin1Char('b'));
    QTest::newRow("backup: empty") << ProgramKind::Backup << QString() << dots(40);
    QTest::newRow("recovery: empty") << ProgramKind::Recovery << QString() << dots(40);
}

void TestTextHelpers::padWithDots()
{
    QFETCH(ProgramKind, program);
    QFETCH(QString, text);
    QTEST(PadWithDots(text, program), "padded");
}

void TestTextHelpers::shortenedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("head");
    QTest::addColumn<int>("tail");
    QTest::addColumn<QString>("shortened");
    const QString face = QString::fromUcs4(U"\U0001F600"); // two UTF-16 units
    // Six characters fit into head plus tail, 3 + 3, so nothing is removed and no mark is added.
    QTest::newRow("fits") << "abcdef" << 3 << 3 << "abcdef";
    QTest::newRow("head and tail") << "abcdefgh" << 3 << 3 << "abc~fgh";
    QTest::newRow("tail only") << "abcdefgh" << 0 << 2 << "~gh";
    QTest::newRow("head only") << "abcdefgh" << 2 << 0 << "ab~";
    // The third unit is the first half of the pair. Cutting there would leave half a character, so
    // the head shrinks to "ab".
    QTest::newRow("pair at the head's cut") << "ab" + face + "cdefgh" << 3 << 1 << "ab~h";
    // The last two units are the second half of the pair and "h". The stray half is dropped, so
    // the tail is shorter than the two units allowed.
    QTest::newRow("pair at the tail's cut") << "abcdefg" + face + "h" << 1 << 2 << "a~h";
    QTest::newRow("pair kept whole") << "abcdefg" + face << 1 << 2 << "a~" + face;
}

void TestTextHelpers::shortenedText()
{
    QFETCH(QString, text);
    QFETCH(int, head);
    QFETCH(int, tail);
    QFETCH(QString, shortened);
    QCOMPARE(ShortenedText(text, head, tail, QStringLiteral("~")), shortened);
}

void TestTextHelpers::entryNameDecode_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qulonglong>("flag");
    QTest::addColumn<QString>("name");
    const QString chinese = QStringLiteral("用户表.sql");
    // Bit 11 (0x800) of an entry's flags is how the ZIP format marks a name as UTF-8. Without it
    // the same name must be read as GBK.
    QTest::newRow("UTF-8 with bit 11") << chinese.toUtf8() << qulonglong(0x800) << chinese;
    QTest::newRow("GBK without bit 11") << GbkText::Encode(chinese) << qulonglong(0) << chinese;
    // 0x808 is 0x800 with bit 3 set as well, so the decoder has to test the single bit and not
    // compare the whole value.
    QTest::newRow("bit 11 among other bits") << chinese.toUtf8() << qulonglong(0x808) << chinese;
    QTest::newRow("ASCII either way")
        << QByteArray("x,user.sql") << qulonglong(0) << QStringLiteral("x,user.sql");
}

void TestTextHelpers::entryNameDecode()
{
    QFETCH(QByteArray, raw);
    QFETCH(qulonglong, flag);
    QTEST(ZipEntryName::Decode(raw, (unsigned long)flag), "name");
}

void TestTextHelpers::entryNameEncode()
{
    // The slash has to survive, since it separates folders inside an archive; the bytes are
    // compared with the plain UTF-8 form of the whole name.
    const QString name = QStringLiteral("库/用户.sql");
    const ZipEntryName::Encoded encoded = ZipEntryName::Encode(name);
    QCOMPARE(encoded.bytes, name.toUtf8());
    QCOMPARE(encoded.flag, 0x800ul);
    QCOMPARE(ZipEntryName::Decode(encoded.bytes, encoded.flag), name);
}

// A real archive with one entry written by the encoder and one GBK entry without the
// flag, as other tools write them: both names read back exactly.
void TestTextHelpers::entryNameReadsArchive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("names.zip")));
    const QString utf8Name = QStringLiteral("用户.sql");
    const QString gbkName = QStringLiteral("部门.sql");
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    QVERIFY(zip);
    const ZipEntryName::Encoded encoded = ZipEntryName::Encode(utf8Name);
    const QByteArray gbk = GbkText::Encode(gbkName);
    // Pairs the name bytes with their flags. The order counts, because the names read back are
    // compared as a list.
    const struct
    {
        QByteArray bytes;
        uLong flag;
    } entries[] = {{encoded.bytes, uLong(encoded.flag)}, {gbk, 0}};
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        // The name goes in as raw bytes, and entry.flag sets the flag bits that tell a reader how
        // to decode it. The negative window size asks for bare deflate data without a zlib header,
        // as ZIP stores it.
        QCOMPARE(zipOpenNewFileInZip4_64(zip, entry.bytes.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                         Z_DEFAULT_STRATEGY, nullptr, 0, 0, entry.flag, 0),
                 ZIP_OK);
        QCOMPARE(zipWriteInFileInZip(zip, "x", 1), ZIP_OK);
        QCOMPARE(zipCloseFileInZip(zip), ZIP_OK);
    }
    // zipClose writes the central directory, which unzOpen64 needs to find the entries, so the
    // archive must be closed before it is opened for reading.
    QCOMPARE(zipClose(zip, nullptr), ZIP_OK);

    unzFile unz = unzOpen64(path.constData());
    QVERIFY(unz);
    QStringList names;
    // The loop ends on the end-of-list code as well as on an error. An early end would show up as
    // missing names in the comparison below.
    for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
        QString name;
        QVERIFY(ZipEntryName::ReadCurrent(unz, &name));
        names.append(name);
    }
    unzClose(unz);
    // The extra parentheses keep the comma inside the braces from splitting the list into two
    // macro arguments.
    QCOMPARE(names, (QStringList{utf8Name, gbkName}));
}

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "test_text_helpers.moc"
