/*
 * Checks the path, folder, search and time helpers of CQMUtility, and the parts of
 * CDirectoryDialog that work without showing a window: shortening a path, choosing the title and
 * remembering the last folder. File tests build their own temporary tree, and tests that depend on
 * the program's location use a FakeInstallation. initTestCase first points the configuration
 * folders to m_config, on which the remembered folder relies. Tables come from the _data slots,
 * and QTEST compares a result with the column it names.
 */
#include "DirectoryDialog.h"
#include "LanguageTable.h"
#include "QMUtility.h"
#include "TestFolders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programFolder();
    void getParentFolder_data();
    void getParentFolder();
    void makeSearchPattern_data();
    void makeSearchPattern();
    void createFolderOneLevelOnly();
    void deleteFolderTree();
    void deleteFolderTreeOfEmptyPathDeletesNothing();
    void findFile_data();
    void findFile();
    void timeTexts();
    void formatTime_data();
    void formatTime();
    void compactPath_data();
    void compactPath();
    void title_data();
    void title();
    void titleIsKept();
    void finishAddsOneSeparator_data();
    void finishAddsOneSeparator();
    void rememberedFolder();

private:
    // A member rather than a local, so the folder exists until the last test has run; the
    // environment set in initTestCase points to it.
    QTemporaryDir m_config;
};

void TestPaths::initTestCase()
{
    // The picker's profile must not land in the real home folder.
    QVERIFY(m_config.isValid());
    // Both variables are set because HOME is the usual fallback for the configuration folder.
    // encodeName turns the path into the bytes the file system uses.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    qputenv("HOME", QFile::encodeName(m_config.path()));
}

void TestPaths::programFolder()
{
    // The folder must come out the same from both calls, and the name must come without any path.
    FakeInstallation install(QStringLiteral("QMRecovery"));
    QCOMPARE(CQMUtility::GetProgramFolder(), install.ProgramFolder());
    QString folder, name;
    CQMUtility::GetProgramFolderAndName(&folder, &name);
    QCOMPARE(folder, install.ProgramFolder());
    QCOMPARE(name, QStringLiteral("QMRecovery"));
}

void TestPaths::getParentFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    QTest::newRow("file path") << QStringLiteral("/srv/QMOA/attach") << QStringLiteral("/srv/QMOA/");
    // A separator at the end does not count as a level: with or without it, the parent of
    // /srv/QMOA/attach is /srv/QMOA/. The separator that ends the parent is kept.
    QTest::newRow("folder path") << QStringLiteral("/srv/QMOA/attach/") << QStringLiteral("/srv/QMOA/");
    QTest::newRow("default attach path") << QStringLiteral("../attach") << QStringLiteral("../");
    QTest::newRow("bare name") << QStringLiteral("attach") << QString();
    // A separator at the very start does not yield a parent, so /attach gives an empty text and
    // not "/". Callers cannot tell this from a bare name.
    QTest::newRow("only separator first") << QStringLiteral("/attach") << QString();
    QTest::newRow("root") << QStringLiteral("/") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("Chinese") << QStringLiteral("/数据/附件/") << QStringLiteral("/数据/");
}

void TestPaths::getParentFolder()
{
    QFETCH(QString, path);
    QTEST(CQMUtility::GetParentFolder(path), "parent");
}

void TestPaths::makeSearchPattern_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("pattern");
    // The separator is added only where it is missing, so both rows give the same pattern without
    // a double slash.
    QTest::newRow("without separator") << QStringLiteral("/srv/bak") << QStringLiteral("/srv/bak/*");
    QTest::newRow("with separator") << QStringLiteral("/srv/bak/") << QStringLiteral("/srv/bak/*");
}

void TestPaths::makeSearchPattern()
{
    QFETCH(QString, folder);
    QTEST(CQMUtility::MakeSearchPattern(folder), "pattern");
}

void TestPaths::createFolderOneLevelOnly()
{
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');

    // The result is the errno of the call that failed, never one of a later look.
    QCOMPARE(CQMUtility::CreateFolder(base + QStringLiteral("a/b/c")), ENOENT);
    // With its parent missing, the call fails as a whole; not even the first level, a, may be left
    // behind.
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("a")));

    QCOMPARE(CQMUtility::CreateFolder(base + QStringLiteral("新建/")), 0);
    QVERIFY(QFileInfo(base + QStringLiteral("新建")).isDir());
    // A folder that exists already is a success, so callers may ask for it again. The separator at
    // the end makes no difference.
    QCOMPARE(CQMUtility::CreateFolder(base + QStringLiteral("新建")), 0);

    WriteWholeFile(base + QStringLiteral("file"), "content");
    // A plain file in the way gives ENOTDIR, both as the target itself and as the parent of the
    // target, and it keeps its content.
    QCOMPARE(CQMUtility::CreateFolder(base + QStringLiteral("file")), ENOTDIR);
    QCOMPARE(CQMUtility::CreateFolder(base + QStringLiteral("file/sub")), ENOTDIR);
    QVERIFY(QFileInfo(base + QStringLiteral("file")).isFile());
    QCOMPARE(ReadWholeFile(base + QStringLiteral("file")), QStringLiteral("content"));
}

void TestPaths::deleteFolderTree()
{
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    QDir().mkpath(base + QStringLiteral("tree/sub/深/"));
    QDir().mkpath(base + QStringLiteral("outside"));
    WriteWholeFile(base + QStringLiteral("tree/a.sql"), "a");
    WriteWholeFile(base + QStringLiteral("tree/.hidden"), "h");
    WriteWholeFile(base + QStringLiteral("tree/sub/深/b"), "b");
    WriteWholeFile(base + QStringLiteral("outside/keep"), "k");
    // Links to a folder beside the tree. A deletion that followed the link would take outside/keep
    // with it, which the check below would notice.
    QVERIFY(QFile::link(base + QStringLiteral("outside"), base + QStringLiteral("tree/sub/link")));

    CQMUtility::DeleteFolderTree(base + QStringLiteral("tree/"));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("tree")));
    // A symbolic link is removed, not followed.
    QCOMPARE(ReadWholeFile(base + QStringLiteral("outside/keep")), QStringLiteral("k"));

    // A missing folder is no reason to fail or to touch anything next to it.
    CQMUtility::DeleteFolderTree(base + QStringLiteral("missing"));
    QVERIFY(QFileInfo(base + QStringLiteral("outside")).isDir());
}

void TestPaths::deleteFolderTreeOfEmptyPathDeletesNothing()
{
    QTemporaryDir dir;
    WriteWholeFile(dir.filePath(QStringLiteral("precious")), "p");
    const QString previous = QDir::currentPath();
    // With the temporary folder as current folder, an empty path taken for "here" would delete the
    // file in it.
    QVERIFY(QDir::setCurrent(dir.path()));
    CQMUtility::DeleteFolderTree(QString());
    // Restored before the check, because a failing QCOMPARE returns at once and later tests would
    // run in a folder that is about to be removed.
    QDir::setCurrent(previous);
    QCOMPARE(ReadWholeFile(dir.filePath(QStringLiteral("precious"))), QStringLiteral("p"));
}

void TestPaths::findFile_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("error");
    const QString noName = QStringLiteral("查找的文件名称为空!");
    const QString notFound = QStringLiteral("没有找到指定文件!");
    // The empty column is needed because an empty relative path joined to the base would name the
    // base folder, which exists. With it set, the test passes an empty text instead.
    QTest::newRow("empty path") << QString() << true << false << noName;
    QTest::newRow("missing file") << QStringLiteral("nothing.log") << false << false << notFound;
    QTest::newRow("existing file") << QStringLiteral("Service.ini") << false << true << QString();
    QTest::newRow("existing folder") << QStringLiteral("Language") << false << true << QString();
    QTest::newRow("wildcard match") << QStringLiteral("Language/*.ini") << false << true << QString();
    QTest::newRow("question mark match") << QStringLiteral("Service.in?") << false << true << QString();
    QTest::newRow("brackets are plain characters")
        << QStringLiteral("t[1].sql") << false << true << QString();
    // As a set, [12] would match t1.sql and t2.sql, both of which the test creates. Taken
    // literally, no such file exists.
    QTest::newRow("brackets do not form a set") << QStringLiteral("t[12].sql") << false << false << notFound;
    QTest::newRow("brackets with a wildcard") << QStringLiteral("t[1]*") << false << true << QString();
    // The file is Service.ini, so the capitals IN do not match even though the question mark would
    // accept the last letter.
    QTest::newRow("wildcards match case-sensitively")
        << QStringLiteral("Service.IN?") << false << false << notFound;
    QTest::newRow("wildcard without match") << QStringLiteral("Language/*.zip") << false << false << notFound;
    QTest::newRow("wildcard in missing folder") << QStringLiteral("none/*.ini") << false << false << notFound;
}

void TestPaths::findFile()
{
    QFETCH(QString, relative);
    QFETCH(bool, empty);
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    WriteWholeFile(base + QStringLiteral("Service.ini"), "[MYSQL]\n");
    QDir().mkdir(base + QStringLiteral("Language"));
    WriteWholeFile(base + QStringLiteral("Language/Multi_ch.ini"), "");
    WriteWholeFile(base + QStringLiteral("t[1].sql"), "");
    WriteWholeFile(base + QStringLiteral("t1.sql"), "");
    WriteWholeFile(base + QStringLiteral("t2.sql"), "");

    CQMUtility utility;
    QTEST(utility.FindFile(empty ? QString() : base + relative), "found");
    // The error column is empty in the rows that find something, so a success must leave no
    // message behind.
    QTEST(utility.LastError(), "error");
}

void TestPaths::timeTexts()
{
    const QDateTime before = QDateTime::currentDateTime();
    const QString text = CQMUtility::NowText();
    const QString stamp = CQMUtility::NowStamp();
    const QDateTime after = QDateTime::currentDateTime();

    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{14}$")).match(stamp).hasMatch(), qPrintable(stamp));
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The text has whole seconds only, so it may lie before the first reading: at 09:05:07.800 it
    // parses as 09:05:07.000. One second of slack covers this; the upper bound needs none.
    QVERIFY(parsed >= before.addSecs(-1) && parsed <= after);
    const QDateTime parsedStamp = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss"));
    QVERIFY(parsedStamp >= before.addSecs(-1) && parsedStamp <= after);
}

void TestPaths::formatTime_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");
    // Month, day, hour, minute and second all have one digit, so the rows also show that each is
    // padded to two.
    const QDateTime t(QDate(2024, 1, 2), QTime(9, 5, 7));
    QTest::newRow("log line") << QByteArray("%Y-%m-%d %H:%M:%S") << t
                              << QStringLiteral("2024-01-02 09:05:07");
    QTest::newRow("time stamp") << QByteArray("%Y%m%d%H%M%S") << t << QStringLiteral("20240102090507");
    QTest::newRow("log date") << QByteArray("%Y-%m-%d") << t << QStringLiteral("2024-01-02");
    QTest::newRow("backup suffix") << QByteArray("%H-%M-%S") << t << QStringLiteral("09-05-07");
    // The limit applies to the resulting text, not to the format: 123 + 4 digits of the year are
    // 127 characters and fit, while the format itself has only 125.
    QTest::newRow("127 characters fit")
        << QByteArray(123, 'x') + "%Y" << t << QString(123, QLatin1Char('x')) + "2024";
    // One character more, 124 + 4 = 128, gives an empty text and not a cut one.
    QTest::newRow("128 characters do not") << QByteArray(124, 'x') + "%Y" << t << QString();
    QTest::newRow("invalid time") << QByteArray("%Y") << QDateTime() << QString();
}

void TestPaths::formatTime()
{
    QFETCH(QByteArray, format);
    QFETCH(QDateTime, when);
    QTEST(CQMUtility::FormatTime(format.constData(), when), "text");
}

void TestPaths::compactPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("compact");
    const QString a20(20, QLatin1Char('a'));
    // 1 + 20 + 1 + 22 = 44 characters, the longest path that stays as it is with a maximum of 45.
    const QString path44 = QLatin1Char('/') + a20 + QLatin1Char('/') + QString(22, QLatin1Char('b'));
    const QString tail45 = QLatin1Char('/') + QString(23, QLatin1Char('b'));
    QTest::newRow("44 characters unchanged") << path44 << path44;
    // 1 + 20 + 24 = 45 characters, so a path as long as the maximum is already shortened. The
    // root, six dots and the last part with its separator remain, 31 characters in all.
    QTest::newRow("45 characters shortened")
        << QLatin1Char('/') + a20 + tail45 << QStringLiteral("/......") + tail45;
    // The part after the last separator is empty here, so only that separator follows the dots.
    QTest::newRow("root, dots and the last separator")
        << QLatin1Char('/') + QString(58, QLatin1Char('x')) + QLatin1Char('/') << QStringLiteral("/....../");
    // The last part is longer than 45 - 5 = 40 characters, so its final 40 are kept behind the
    // five characters "/.../", which makes exactly 45.
    QTest::newRow("tail longer than maximum minus 5")
        << QStringLiteral("/dir/") + QString(50, QLatin1Char('f'))
        << QStringLiteral("/.../") + QString(40, QLatin1Char('f'));
    // Without a leading separator, a fourth dot takes its place, and the result again has 5 + 40 =
    // 45 characters.
    QTest::newRow("relative path has no head") << QStringLiteral("rel/") + QString(50, QLatin1Char('g'))
                                               << QStringLiteral("..../") + QString(40, QLatin1Char('g'));
    // With no separator there is no last part to keep, so nothing but the six dots is left.
    QTest::newRow("no separator at all") << QString(50, QLatin1Char('h')) << QStringLiteral("......");
    QTest::newRow("short path") << QStringLiteral("/srv/") << QStringLiteral("/srv/");
}

void TestPaths::compactPath()
{
    QFETCH(QString, path);
    QTEST(CDirectoryDialog::CompactPath(path, 45), "compact");
}

void TestPaths::title_data()
{
    QTest::addColumn<bool>("recovery");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("languageFile");
    QTest::addColumn<QString>("title");
    // Both programs title it in their language.
    QTest::newRow("backup") << false << QString() << QByteArray() << QStringLiteral("选择文件夹:");
    QTest::newRow("backup with language file")
        << false << QString() << QByteArray("[String]\nDLG_TITLE_SELECT_FOLDER=Pick:\n")
        << QStringLiteral("Pick:");
    QTest::newRow("recovery default") << true << QString() << QByteArray() << QStringLiteral("选择文件夹:");
    QTest::newRow("recovery from the language file")
        << true << QString() << QByteArray("[String]\nDLG_TITLE_SELECT_FOLDER=Pick a folder:\n")
        << QStringLiteral("Pick a folder:");
    // Once a purpose is named, the title is the English sentence with that name in it, for both
    // kinds of program.
    QTest::newRow("named purpose, backup") << false << QStringLiteral("backup") << QByteArray()
                                           << QStringLiteral("Select directory for backup:");
    QTest::newRow("named purpose, recovery") << true << QStringLiteral("restore") << QByteArray()
                                             << QStringLiteral("Select directory for restore:");
}

void TestPaths::title()
{
    QFETCH(bool, recovery);
    QFETCH(QString, name);
    QFETCH(QByteArray, languageFile);
    const ProgramKind kind = recovery ? ProgramKind::Recovery : ProgramKind::Backup;
    FakeInstallation install(QStringLiteral("QMRecovery"));
    QDir().mkdir(install.ProgramFolder() + QStringLiteral("Language"));
    // Written only for rows that bring a [String] section; the others run with an empty Language
    // folder and so show the built-in title.
    if (!languageFile.isEmpty())
        WriteWholeFile(install.ProgramFolder() + QStringLiteral("Language/Multi_eng.ini"),
                       "[Setting]\nLanguage=English\n" + languageFile);
    LanguageTable table;
    // The paths depend on the kind of program and are set before Load, and the table is loaded
    // before Title looks a text up in it.
    table.InitPaths(kind);
    table.Load(QString());

    CDirectoryDialog dialog(kind);
    dialog.m_strName = name;
    QTEST(dialog.Title(&table), "title");
}

void TestPaths::titleIsKept()
{
    CDirectoryDialog dialog(ProgramKind::Backup);
    // Without a table the title falls back to English. The first call also settles it: the purpose
    // name set afterwards no longer changes the text.
    QCOMPARE(dialog.Title(nullptr), QStringLiteral("Select directory:"));
    dialog.m_strName = QStringLiteral("later");
    QCOMPARE(dialog.Title(nullptr), QStringLiteral("Select directory:"));
    CDirectoryDialog preset(ProgramKind::Backup);
    // A title given beforehand wins over anything Title would work out itself.
    preset.m_strTitle = QStringLiteral("Given");
    QCOMPARE(preset.Title(nullptr), QStringLiteral("Given"));
}

void TestPaths::finishAddsOneSeparator_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("result");
    QTest::newRow("folder") << QStringLiteral("/srv/backup") << QStringLiteral("/srv/backup/");
    QTest::newRow("folder with separator")
        << QStringLiteral("/srv/backup/") << QStringLiteral("/srv/backup/");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
    // A cancelled choice has to stay empty. Adding a separator to it would turn it into "/", the
    // root folder.
    QTest::newRow("cancelled") << QString() << QString();
}

void TestPaths::finishAddsOneSeparator()
{
    QFETCH(QString, chosen);
    CDirectoryDialog dialog(ProgramKind::Backup);
    QTEST(dialog.Finish(chosen), "result");
    // Without a purpose name nothing is remembered.
    QCOMPARE(dialog.StartFolder(QString()), QString());
}

void TestPaths::rememberedFolder()
{
    FakeInstallation install(QStringLiteral("QMBackup"));
    CDirectoryDialog dialog(ProgramKind::Backup);
    dialog.m_strName = QStringLiteral("restore");
    // Nothing may be stored under this purpose yet. That holds because the profile lies in the
    // fresh m_config folder and no earlier test finishes a dialog with a purpose name.
    QCOMPARE(dialog.StartFolder(QString()), QString());
    QCOMPARE(dialog.Finish(QStringLiteral("/srv/备份")), QStringLiteral("/srv/备份/"));
    CDirectoryDialog later(ProgramKind::Backup);
    later.m_strName = QStringLiteral("restore");
    // A second object finds the folder, so it was stored outside the first one, under the purpose
    // name and with the separator that Finish added.
    QCOMPARE(later.StartFolder(QString()), QStringLiteral("/srv/备份/"));
    // A folder passed in takes precedence over the remembered one.
    QCOMPARE(later.StartFolder(QStringLiteral("/given/")), QStringLiteral("/given/"));
    // Cancelling returns an empty text but must not overwrite what was remembered, as the next
    // line checks.
    QCOMPARE(later.Finish(QString()), QString());
    QCOMPARE(later.StartFolder(QString()), QStringLiteral("/srv/备份/"));
}

// No QApplication exists here, and Qt does not allow a widget without one. The dialog's
// constructor and the methods called above must therefore not create any.
QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
