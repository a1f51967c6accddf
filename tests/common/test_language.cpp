/*
 * Checks how LanguageTable picks a language file and looks up texts in it. The cases write small
 * ini files under a fake program folder, call InitPaths and then Load, and examine the chosen
 * language, the table file and the returned texts. The language comes from the request or else
 * from setting.ini, is matched against the name declared inside the files, and falls back to
 * English. The rows for long texts show that the ProgramKind given to InitPaths decides whether
 * length is counted in bytes or UTF-16 units.
 */
#include "IniFile.h"
#include "LanguageTable.h"
#include "TestFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>

// Lets the enum be stored in a QVariant, which the kind column of the text-cut table needs.
Q_DECLARE_METATYPE(ProgramKind)

namespace {

// Language files for a case: file name -> content.
using Files = QList<QPair<QString, QByteArray>>;

// The two tables differ in their declared language, and that declaration, not the file name, is
// what selection goes by.
const QByteArray kChinese = "[Setting]\nLanguage=Chinese\n[String]\nGREETING=你好\n";
const QByteArray kEnglish = "[Setting]\nLanguage=English\n[String]\nGREETING=Hello\n";

// The first *.ini of the folder, in the file system's order, that declares `name`.
QString FirstDeclaring(const QString& folder, const QString& name)
{
    // QDirIterator does not sort, so this gives the raw order of the file system. The Files filter
    // leaves out folders even if their names end in .ini.
    QDirIterator it(folder, QStringList{QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString file = it.next();
        // The name is compared exactly, including case. A file without the key reads as an empty
        // string and so cannot match a real language name.
        if (IniFile::Read(file, QStringLiteral("Setting"), QStringLiteral("Language"), QString(), 1000,
                          ProgramKind::Backup) == name)
            return QFileInfo(file).fileName();
    }
    // An empty result means no file declares the language; the caller's path check then fails, as
    // it would compare against the bare folder.
    return QString();
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initPaths();
    void selection_data();
    void selection();
    void missingFolderIsCreated();
    void text_data();
    void text();
    void textIsCut_data();
    void textIsCut();
};

// Before Load, the table path already points to the Chinese file while the language is still
// empty. The fake program is QMRecovery although the kind is Backup, so the paths are shown to
// follow the program folder and not the kind.
void TestLanguage::initPaths()
{
    FakeInstallation install(QStringLiteral("QMRecovery"));
    LanguageTable table;
    table.InitPaths(ProgramKind::Backup);
    QCOMPARE(table.SettingFile(), install.ProgramFolder() + QStringLiteral("setting.ini"));
    QCOMPARE(table.TableFile(), install.ProgramFolder() + QStringLiteral("Language/Multi_ch.ini"));
    QCOMPARE(table.Language(), QString());
}

void TestLanguage::selection_data()
{
    QTest::addColumn<QByteArray>("setting"); // empty: no setting.ini
    QTest::addColumn<QString>("requested");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("tableFile"); // empty: whichever the listing meets first

    const Files shipped{{QStringLiteral("Multi_ch.ini"), kChinese},
                        {QStringLiteral("Multi_eng.ini"), kEnglish}};
    // With neither a request nor a stored choice, English is selected; a setting.ini that lacks
    // the key is treated the same way.
    QTest::newRow("no setting.ini: English") << QByteArray() << QString() << shipped
                                             << QStringLiteral("English") << QStringLiteral("Multi_eng.ini");
    QTest::newRow("setting without the key: English")
        << QByteArray("[Setting]\nOther=1\n") << QString() << shipped << QStringLiteral("English")
        << QStringLiteral("Multi_eng.ini");
    QTest::newRow("Chinese chosen") << QByteArray("[Setting]\nLanguage=Chinese\n") << QString() << shipped
                                    << QStringLiteral("Chinese") << QStringLiteral("Multi_ch.ini");
    // Section and key names ignore case but the language name does not: "chinese" fails to match
    // "Chinese" and ends in the fallback.
    QTest::newRow("lower-case name falls back to English")
        << QByteArray("[setting]\nlanguage=chinese\n") << QString() << shipped << QStringLiteral("English")
        << QStringLiteral("Multi_eng.ini");
    // The argument given to Load wins over the stored choice, and setting.ini is then expected to
    // hold Chinese.
    QTest::newRow("request overrides setting.ini")
        << QByteArray("[Setting]\nLanguage=English\n") << QStringLiteral("Chinese") << shipped
        << QStringLiteral("Chinese") << QStringLiteral("Multi_ch.ini");
    QTest::newRow("unknown language falls back to English")
        << QByteArray("[Setting]\nLanguage=Klingon\n") << QString() << shipped << QStringLiteral("English")
        << QStringLiteral("Multi_eng.ini");
    // Multi_ch.ini declares "Chinese (old)", which must not pass as Chinese: the whole value has
    // to match, and a familiar file name does not help.
    QTest::newRow("file name plays no part")
        << QByteArray("[Setting]\nLanguage=Chinese\n") << QString()
        << Files{{QStringLiteral("Multi_ch.ini"), "[Setting]\nLanguage=Chinese (old)\n"},
                 {QStringLiteral("zz_other.ini"), kChinese},
                 {QStringLiteral("Multi_eng.ini"), kEnglish}}
        << QStringLiteral("Chinese") << QStringLiteral("zz_other.ini");
    // The order of a listing depends on the file system, so no name can be written here; the empty
    // last column makes the test work it out.
    QTest::newRow("two files declare it: the listing's first wins")
        << QByteArray("[Setting]\nLanguage=Chinese\n") << QString()
        << Files{{QStringLiteral("Multi_ch.ini"), kChinese},
                 {QStringLiteral("aa_other.ini"), kChinese},
                 {QStringLiteral("zz_other.ini"), kChinese}}
        << QStringLiteral("Chinese") << QString();
    QTest::newRow("upper-case extension is not listed")
        << QByteArray("[Setting]\nLanguage=Deutsch\n") << QString()
        << Files{{QStringLiteral("DE.INI"), "[Setting]\nLanguage=Deutsch\n"},
                 {QStringLiteral("Multi_eng.ini"), kEnglish}}
        << QStringLiteral("English") << QStringLiteral("Multi_eng.ini");
    // An empty setting must not pair up with a file whose own name is empty, even though the two
    // strings are equal.
    QTest::newRow("empty Language value is skipped")
        << QByteArray("[Setting]\nLanguage=\n") << QString()
        << Files{{QStringLiteral("blank.ini"), "[Setting]\nLanguage=\n"},
                 {QStringLiteral("Multi_eng.ini"), kEnglish}}
        << QStringLiteral("English") << QStringLiteral("Multi_eng.ini");
    // The fallback does not depend on the file being there: the path still names Multi_eng.ini,
    // which does not exist in this row.
    QTest::newRow("English file missing: still English")
        << QByteArray() << QString() << Files{{QStringLiteral("Multi_ch.ini"), kChinese}}
        << QStringLiteral("English") << QStringLiteral("Multi_eng.ini");
    // Both files declare Deutsch, but notes.txt lacks the .ini extension and is passed over.
    QTest::newRow("only other files: names still matched")
        << QByteArray("[Setting]\nLanguage=Deutsch\n") << QString()
        << Files{{QStringLiteral("de.ini"), "[Setting]\nLanguage=Deutsch\n"},
                 {QStringLiteral("notes.txt"), "[Setting]\nLanguage=Deutsch\n"}}
        << QStringLiteral("Deutsch") << QStringLiteral("de.ini");
}

// The files are written before anything is looked up, and InitPaths comes before Load because Load
// works on the paths it sets.
void TestLanguage::selection()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, requested);
    QFETCH(Files, files);
    QFETCH(QString, language);
    QFETCH(QString, tableFile);
    FakeInstallation install(QStringLiteral("QMBackup"));
    const QString folder = install.ProgramFolder() + QStringLiteral("Language/");
    QVERIFY(QDir().mkdir(folder));
    // A folder with a matching name is never taken for a file.
    QVERIFY(QDir().mkdir(folder + QStringLiteral("dir.ini")));
    for (const auto& f : files)
        WriteWholeFile(folder + f.first, f.second);
    if (!setting.isEmpty())
        WriteWholeFile(install.ProgramFolder() + QStringLiteral("setting.ini"), setting);
    // QFETCH made a local copy, so the empty marker can be replaced. This must come after the
    // files are written, since the answer depends on the real folder listing.
    if (tableFile.isEmpty())
        tableFile = FirstDeclaring(folder, language);

    LanguageTable table;
    table.InitPaths(ProgramKind::Backup);
    table.Load(requested);
    QCOMPARE(table.Language(), language);
    QCOMPARE(table.TableFile(), folder + tableFile);
    // setting.ini afterwards names the language in use.
    QCOMPARE(IniFile::Read(table.SettingFile(), QStringLiteral("Setting"), QStringLiteral("Language"),
                           QString(), 1000, ProgramKind::Backup),
             language);
}

// With no Language folder at all, Load must still succeed: it makes the folder, settles on English
// and writes setting.ini.
void TestLanguage::missingFolderIsCreated()
{
    FakeInstallation install(QStringLiteral("QMRecovery"));
    LanguageTable table;
    table.InitPaths(ProgramKind::Backup);
    table.Load(QString());
    QVERIFY(QFileInfo(install.ProgramFolder() + QStringLiteral("Language")).isDir());
    QCOMPARE(table.Language(), QStringLiteral("English"));
    QCOMPARE(table.TableFile(), install.ProgramFolder() + QStringLiteral("Language/Multi_eng.ini"));
    // No table file exists, so the lookup has to return the default text it was given.
    QCOMPARE(Tr(table, "BTN_NEXT_TEXT", QStringLiteral("下一步")), QStringLiteral("下一步"));
    QCOMPARE(ReadWholeFile(table.SettingFile()), QStringLiteral("[Setting]\nLanguage=English\n"));
}

// In the source, \\n is a backslash followed by n, as it stands in the ini file, while \n is a
// real line break. The rows expect the first to become the second, in stored texts and in defaults
// alike.
void TestLanguage::text_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<QString>("text");
    QTest::newRow("stored text") << QStringLiteral("PLAIN") << QStringLiteral("默认")
                                 << QStringLiteral("Stored");
    QTest::newRow("stored line break")
        << QStringLiteral("BREAK") << QString() << QStringLiteral("first\nsecond\nthird");
    QTest::newRow("default line break")
        << QStringLiteral("MISSING") << QStringLiteral("上一行\\n下一行") << QStringLiteral("上一行\n下一行");
    // A key that is present but empty gives an empty text; the default is only for a missing key.
    QTest::newRow("empty value is empty, not the default")
        << QStringLiteral("EMPTY") << QStringLiteral("默认") << QString();
    QTest::newRow("keys ignore case")
        << QStringLiteral("plain") << QStringLiteral("默认") << QStringLiteral("Stored");
    // Language exists in the file, but under [Setting]. Texts come from [String] alone, so the
    // default is returned.
    QTest::newRow("key of another section")
        << QStringLiteral("Language") << QStringLiteral("默认") << QStringLiteral("默认");
    QTest::newRow("Chinese stored text")
        << QStringLiteral("CHINESE") << QString() << QStringLiteral("恢复 完成");
}

// No setting.ini is written, so Load falls back to English and Multi_eng.ini is the table in use.
void TestLanguage::text()
{
    QFETCH(QString, key);
    QFETCH(QString, defaultText);
    FakeInstallation install(QStringLiteral("QMBackup"));
    QDir().mkdir(install.ProgramFolder() + QStringLiteral("Language"));
    WriteWholeFile(
        install.ProgramFolder() + QStringLiteral("Language/Multi_eng.ini"),
        "[Setting]\nLanguage=English\n[String]\nPLAIN=Stored\nBREAK=first\\nsecond\\nthird\nEMPTY=\n"
        "CHINESE=恢复 完成\n");
    LanguageTable table;
    table.InitPaths(ProgramKind::Backup);
    table.Load(QString());
    QTEST(table.Text(key, defaultText), "text");
}

void TestLanguage::textIsCut_data()
{
    QTest::addColumn<ProgramKind>("kind");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("text");
    // 1200 letters exceed 999 in either unit. The 600 Chinese characters are 1200 bytes at two
    // bytes each but only 600 units, so only the backup rule cuts them.
    const QString ascii(1200, QLatin1Char('a'));
    const QString chinese = QStringLiteral("字").repeated(600);
    QTest::newRow("backup: 999 bytes") << ProgramKind::Backup << ascii << ascii.left(999);
    // 499 characters take 998 bytes and a 500th would need 1000, over the limit of 999, so the cut
    // falls before it and no character is split.
    QTest::newRow("backup: Chinese cut whole") << ProgramKind::Backup << chinese << chinese.left(499);
    QTest::newRow("recovery: 999 units") << ProgramKind::Recovery << ascii << ascii.left(999);
    QTest::newRow("recovery: Chinese in units") << ProgramKind::Recovery << chinese << chinese;
    QTest::newRow("short text whole")
        << ProgramKind::Backup << QStringLiteral("short") << QStringLiteral("short");
}

// The same stored text goes through both kinds, and only the kind passed to InitPaths changes the
// result.
void TestLanguage::textIsCut()
{
    QFETCH(ProgramKind, kind);
    QFETCH(QString, stored);
    FakeInstallation install(QStringLiteral("QMBackup"));
    QDir().mkdir(install.ProgramFolder() + QStringLiteral("Language"));
    WriteWholeFile(install.ProgramFolder() + QStringLiteral("Language/Multi_eng.ini"),
                   QStringLiteral("[Setting]\nLanguage=English\n[String]\nLONG=%1\n").arg(stored).toUtf8());
    LanguageTable table;
    table.InitPaths(kind);
    table.Load(QString());
    QTEST(table.Text(QStringLiteral("LONG"), QString()), "text");
}

// No window system is needed. The moc output follows because the Q_OBJECT class lives in this
// source file.
QTEST_GUILESS_MAIN(TestLanguage)
#include "test_language.moc"
