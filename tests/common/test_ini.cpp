/*
 * Runs Qt Test cases over the settings file that CQMSetup and IniFile read and write, checking
 * defaults, number parsing, length cuts, in-place saving and unusual file types. The cases build a
 * FakeInstallation first, because the path from CQMSetup::SettingsFile() is expected inside its
 * program folder; then they put a Service.ini there, call the reader or Save, and compare the
 * fields or the file text. Table-driven cases take their rows from the slot of the same name
 * ending in _data. ProgramKind matters throughout, since backup and recovery cut long values
 * differently and only recovery takes CHARSET from the file.
 */
#include "IniFile.h"
#include "QMSetup.h"
#include "TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Test table columns travel as QVariant, so the enum needs a metatype before addColumn and QFETCH
// can carry it.
Q_DECLARE_METATYPE(ProgramKind)

namespace {

// One UTF-16 unit, but counted as two bytes by the backup rows below; the difference shows which
// unit a length limit uses.
const QString kChinese = QStringLiteral("中");

// The save folder expected when SAVE_FILEPATH is absent. It is built at run time because the home
// folder differs between machines.
QString HomeSaveFolder()
{
    return QDir::homePath() + QStringLiteral("/QMOA/");
}

// Lines of the file whose key (left of "=") equals `key` without regard to case.
int CountKeyLines(const QString& text, const QString& key)
{
    // Escaping keeps a key from acting as a pattern, and multiline mode lets ^ match at the start
    // of each line. Only blanks may stand before the key, so a line such as "; HOST=x" is not
    // counted.
    const QRegularExpression re(QStringLiteral("^\\s*%1\\s*=").arg(QRegularExpression::escape(key)),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::MultilineOption);
    return int(text.count(re));
}

} // namespace

class TestIni : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots as tests, but a slot ending in _data only supplies rows: it
    // runs first, and its partner then runs once per row. A renamed slot needs its partner renamed
    // too, or the rows are lost.
    void readConnection_data();
    void readConnection();
    void readConnectionLeavesBackupChoices();
    void readAll_data();
    void readAll();
    void saveUpdatesInPlace();
    void saveCreatesFileWithEveryKey();
    void saveRoundTripsAwkwardValues();
    void saveKeepsModeAndLink();
    void settingsFileKinds_data();
    void settingsFileKinds();
};

// Rows give the kind, the file content and the six connection fields expected. Most rows set one
// thing in the file and expect defaults elsewhere, which also shows that one key does not disturb
// another.
void TestIni::readConnection_data()
{
    QTest::addColumn<ProgramKind>("kind");
    QTest::addColumn<bool>("haveFile");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("charset");

    // The lengths are picked to cross the limits: 200 is over the backup limit of 127 bytes but
    // under the recovery limit of 255 units, and 300 is over both.
    const QString host200(200, QLatin1Char('h'));
    const QString host300(300, QLatin1Char('r'));
    const QString chinese100 = kChinese.repeated(100);
    const auto B = ProgramKind::Backup;
    const auto R = ProgramKind::Recovery;
    const QString l = QStringLiteral("localhost"), root = QStringLiteral("root"),
                  pw = CQMSetup::DefaultPassword(), oa = QStringLiteral("QM_OA"), u8 = QStringLiteral("utf8");

    QTest::newRow("missing file, backup") << B << false << QString() << l << root << pw << oa << 3336 << u8;
    QTest::newRow("missing file, recovery") << R << false << QString() << l << root << pw << oa << 3336 << u8;
    // A HOST and PORT in a foreign section must not leak into the connection, so every field keeps
    // its default.
    QTest::newRow("other section only")
        << B << true << QStringLiteral("[Other]\nHOST=x\nPORT=1\n") << l << root << pw << oa << 3336 << u8;
    // A PORT that is present but has no leading digits gives 0, not the default 3336; the default
    // is only for a missing key. Leading digits count and the rest is dropped, so "3306x" gives
    // 3306, while an empty value gives 0.
    QTest::newRow("port abc") << B << true << QStringLiteral("[MYSQL]\nPORT=abc\n") << l << root << pw << oa
                              << 0 << u8;
    QTest::newRow("port 3306x") << B << true << QStringLiteral("[MYSQL]\nPORT=3306x\n") << l << root << pw
                                << oa << 3306 << u8;
    QTest::newRow("port empty") << B << true << QStringLiteral("[MYSQL]\nPORT=\n") << l << root << pw << oa
                                << 0 << u8;
    // A key with an empty value differs from a missing key: HOST= yields an empty host, whereas
    // the absent USER still yields root.
    QTest::newRow("empty host is empty, not the default")
        << B << true << QStringLiteral("[MYSQL]\nHOST=\n") << QString() << root << pw << oa << 3336 << u8;
    QTest::newRow("mixed-case section and keys")
        << B << true
        << QStringLiteral("[MySQL]\nHost=db.example\nuser=oa\nPassword=secret\nDBName=OA2\nPort=3307\n")
        << QStringLiteral("db.example") << QStringLiteral("oa") << QStringLiteral("secret")
        << QStringLiteral("OA2") << 3307 << u8;
    // Blanks are dropped inside the section brackets, around the key and at both ends of the
    // value, but the one inside "spaced host" stays.
    QTest::newRow("blanks around key and value")
        << B << true << QStringLiteral("[ mysql ]\n  HOST   =   spaced host  \n")
        << QStringLiteral("spaced host") << root << pw << oa << 3336 << u8;
    // A matching pair of quotes is removed and protects the blanks inside it. A lone opening quote
    // is ordinary text and stays in the value.
    QTest::newRow("value in quotes keeps inner blanks")
        << B << true << QStringLiteral("[MYSQL]\nPASSWORD=\"  p w \"\nUSER=\"only-left\n") << l
        << QStringLiteral("\"only-left") << QStringLiteral("  p w ") << oa << 3336 << u8;
    // Only the first equals sign separates key from value, so a password may contain more of them.
    QTest::newRow("value with a second equals sign")
        << B << true << QStringLiteral("[MYSQL]\nPASSWORD=a=b\n") << l << root << QStringLiteral("a=b") << oa
        << 3336 << u8;
    QTest::newRow("200-char host cut to 127 bytes (backup)")
        << B << true << QStringLiteral("[MYSQL]\nHOST=%1\n").arg(host200) << host200.left(127) << root << pw
        << oa << 3336 << u8;
    // At two bytes per character, 63 characters take 126 bytes and a 64th would need 128, over the
    // limit of 127. The last byte is left unused rather than filled with half a character.
    QTest::newRow("Chinese host cut on a character boundary (backup)")
        << B << true << QStringLiteral("[MYSQL]\nHOST=%1\n").arg(chinese100) << kChinese.repeated(63) << root
        << pw << oa << 3336 << u8;
    // The leading "a" takes one byte and 63 characters take 126, which fills all 127 bytes.
    // Together with the row above, this pins the limit from both sides.
    QTest::newRow("odd byte count fits exactly (backup)")
        << B << true << QStringLiteral("[MYSQL]\nHOST=a%1\n").arg(chinese100)
        << QStringLiteral("a") + kChinese.repeated(63) << root << pw << oa << 3336 << u8;
    QTest::newRow("200-char host kept whole (recovery)")
        << R << true << QStringLiteral("[MYSQL]\nHOST=%1\n").arg(host200) << host200 << root << pw << oa
        << 3336 << u8;
    QTest::newRow("300-char host cut to 255 units (recovery)")
        << R << true << QStringLiteral("[MYSQL]\nHOST=%1\n").arg(host300) << host300.left(255) << root << pw
        << oa << 3336 << u8;
    // The same 100 characters that backup cuts to 63 are only 100 units here, well under 255, so
    // they come back whole.
    QTest::newRow("Chinese host counted in UTF-16 units (recovery)")
        << R << true << QStringLiteral("[MYSQL]\nHOST=%1\n").arg(chinese100) << chinese100 << root << pw << oa
        << 3336 << u8;
    QTest::newRow("recovery reads CHARSET") << R << true << QStringLiteral("[mysql]\ncharset=gbk\n") << l
                                            << root << pw << oa << 3336 << QStringLiteral("gbk");
    // The file says gbk, yet backup must still report utf8; the row before shows recovery
    // accepting the same key.
    QTest::newRow("backup ignores CHARSET")
        << B << true << QStringLiteral("[MYSQL]\nCHARSET=gbk\n") << l << root << pw << oa << 3336 << u8;
    QTest::newRow("CRLF file") << B << true << QStringLiteral("[MYSQL]\r\nHOST=crlf\r\nPORT=1\r\n")
                               << QStringLiteral("crlf") << root << pw << oa << 1 << u8;
}

// The install object must be created before the settings path is used. The path check comes before
// the write, so a wrong path fails here instead of writing a file somewhere else.
void TestIni::readConnection()
{
    QFETCH(ProgramKind, kind);
    QFETCH(bool, haveFile);
    QFETCH(QString, content);
    FakeInstallation install(QStringLiteral("QMBackup"));
    QVERIFY(install.IsValid());
    QCOMPARE(CQMSetup::SettingsFile(), install.ProgramFolder() + QStringLiteral("Service.ini"));
    if (haveFile)
        WriteWholeFile(CQMSetup::SettingsFile(), content.toUtf8());

    CQMSetup setup;
    setup.ReadConnection(kind);
    QTEST(setup.m_strHost, "host");
    QTEST(setup.m_strUser, "user");
    QTEST(setup.m_strPassword, "password");
    QTEST(setup.m_strDBName, "database");
    QTEST(setup.m_nPort, "port");
    QTEST(setup.m_strCharset, "charset");
}

// ReadConnection must fill only the connection fields. The preset values -5, "/kept/" and 7 differ
// both from those in the file (9, "/s/", 1) and from the defaults, so an overwrite from either
// source would show.
void TestIni::readConnectionLeavesBackupChoices()
{
    FakeInstallation install(QStringLiteral("QMBackup"));
    WriteWholeFile(
        CQMSetup::SettingsFile(),
        QByteArrayLiteral("[MYSQL]\nHOST=h\n[QMBackup]\nLOGINFOLEVEL=9\nSAVE_FILEPATH=/s/\nZIP=1\n"));
    CQMSetup setup;
    setup.m_nLogLevel = -5;
    setup.m_strSavePath = QStringLiteral("/kept/");
    setup.m_nZip = 7;
    setup.ReadConnection(ProgramKind::Backup);
    // Proves the file was really read; without it the unchanged fields below would also pass if
    // reading had done nothing.
    QCOMPARE(setup.m_strHost, QStringLiteral("h"));
    QCOMPARE(setup.m_nLogLevel, -5);
    QCOMPARE(setup.m_strSavePath, QStringLiteral("/kept/"));
    QCOMPARE(setup.m_nZip, 7);
}

// Covers the backup choices that ReadAll adds to the connection: the log level defaults to 4, the
// save path to the folder under home and ZIP to 0.
void TestIni::readAll_data()
{
    QTest::addColumn<bool>("haveFile");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("logLevel");
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<int>("zip");

    QTest::newRow("missing file") << false << QString() << QStringLiteral("localhost") << 4
                                  << HomeSaveFolder() << 0;
    QTest::newRow("all keys")
        << true
        << QStringLiteral("[mysql]\nhost=h2\n[qmbackup]\nloginfolevel=2\nsave_filepath=/data/备份/\nzip=1\n")
        << QStringLiteral("h2") << 2 << QStringLiteral("/data/备份/") << 1;
    // The same number rule as for PORT: blanks are skipped and leading digits kept, so "  7abc"
    // gives 7, and "yes" has no digits and gives 0 rather than an error.
    QTest::newRow("numbers with junk") << true << QStringLiteral("[QMBackup]\nLOGINFOLEVEL=  7abc\nZIP=yes\n")
                                       << QStringLiteral("localhost") << 7 << HomeSaveFolder() << 0;
    QTest::newRow("empty save path") << true << QStringLiteral("[QMBackup]\nSAVE_FILEPATH=\n")
                                     << QStringLiteral("localhost") << 4 << QString() << 0;
}

void TestIni::readAll()
{
    QFETCH(bool, haveFile);
    QFETCH(QString, content);
    FakeInstallation install(QStringLiteral("QMBackup"));
    if (haveFile)
        WriteWholeFile(CQMSetup::SettingsFile(), content.toUtf8());
    CQMSetup setup;
    setup.ReadAll(ProgramKind::Backup);
    QTEST(setup.m_strHost, "host");
    QTEST(setup.m_nLogLevel, "logLevel");
    QTEST(setup.m_strSavePath, "savePath");
    QTEST(setup.m_nZip, "zip");
}

// Save must edit an existing file line by line: replace the keys it owns, add the missing ones and
// keep the rest. The sample mixes upper-case sections with a lower-case save_filepath, so a
// case-sensitive match would add a second section or key and break the counts below.
void TestIni::saveUpdatesInPlace()
{
    FakeInstallation install(QStringLiteral("QMBackup"));
    // USER, PORT and ZIP are left out on purpose, so that Save has to add them to sections that
    // already exist. The HOST in [Other] checks that replacement stays within its own section.
    const QByteArray before = "; OA settings\r\n"
                              "[MYSQL]\r\n"
                              "HOST=old-host\r\n"
                              "PASSWORD=old\r\n"
                              "CHARSET=gbk\r\n"
                              "DBNAME=OLD\r\n"
                              "\r\n"
                              "[QMBACKUP]\r\n"
                              "LOGINFOLEVEL=7\r\n"
                              "save_filepath=/old/\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "HOST=not-ours\r\n";
    WriteWholeFile(CQMSetup::SettingsFile(), before);

    CQMSetup setup;
    setup.m_strHost = QStringLiteral("new-host");
    setup.m_strUser = QStringLiteral("oa");
    setup.m_strPassword = QStringLiteral("new pw");
    setup.m_strDBName = QStringLiteral("QM_NEW");
    setup.m_nPort = 3307;
    setup.m_strSavePath = QStringLiteral("/new/");
    setup.m_nZip = 1;
    setup.Save();

    const QString after = ReadWholeFile(CQMSetup::SettingsFile());
    // Exactly one header of each kind may remain, however it is spelled; a second [MySQL] block
    // would mean Save failed to recognise [MYSQL].
    QCOMPARE(after.count(QRegularExpression(QStringLiteral("^\\[mysql\\]"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::MultilineOption)),
             1);
    QCOMPARE(after.count(QRegularExpression(QStringLiteral("^\\[qmbackup\\]"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::MultilineOption)),
             1);
    for (const char* key : {"HOST", "USER", "PASSWORD", "DBNAME", "PORT", "SAVE_FILEPATH", "ZIP"}) {
        const int expected = QByteArray(key) == "HOST" ? 2 : 1; // [Other] has a HOST of its own
        QCOMPARE(CountKeyLines(after, QString::fromLatin1(key)), expected);
    }
    // Lines Save does not own stay byte for byte, CR LF included.
    for (const char* line :
         {"; OA settings\r\n", "CHARSET=gbk\r\n", "LOGINFOLEVEL=7\r\n", "[Other]\r\nHOST=not-ours\r\n"})
        QVERIFY2(after.contains(QString::fromLatin1(line)), line);
    // The search is case-sensitive, so it covers old-host, the old password and /old/ but not the
    // database name OLD, which the reread below checks.
    QVERIFY(!after.contains(QLatin1String("old")));

    // A fresh object starts from defaults, so matching values can only have come from the file.
    CQMSetup reread;
    reread.ReadAll(ProgramKind::Backup);
    QCOMPARE(reread.m_strHost, setup.m_strHost);
    QCOMPARE(reread.m_strUser, setup.m_strUser);
    QCOMPARE(reread.m_strPassword, setup.m_strPassword);
    QCOMPARE(reread.m_strDBName, setup.m_strDBName);
    QCOMPARE(reread.m_nPort, 3307);
    // The level was not set on the saving object, so 7 shows that Save left the line from the file
    // alone.
    QCOMPARE(reread.m_nLogLevel, 7);
    QCOMPARE(reread.m_strSavePath, setup.m_strSavePath);
    QCOMPARE(reread.m_nZip, 1);
    // Backup ignores CHARSET, so the kept gbk line can only be seen through a recovery read.
    reread.ReadConnection(ProgramKind::Recovery);
    QCOMPARE(reread.m_strCharset, QStringLiteral("gbk"));
}

// Fixes the whole text of a newly made file, including key order, spelling, LF line ends and the
// blank line between sections. Adding a key to Save means extending this text.
void TestIni::saveCreatesFileWithEveryKey()
{
    FakeInstallation install(QStringLiteral("QMBackup"));
    CQMSetup setup;
    // A fixed path replaces the default, which depends on the home folder and would change the
    // expected text.
    setup.m_strSavePath = QStringLiteral("/b/");
    setup.Save();
    const QString text = ReadWholeFile(CQMSetup::SettingsFile());
    const QString expected =
        QStringLiteral("[MySQL]\nHOST=localhost\nUSER=root\nPassword=") + CQMSetup::DefaultPassword() +
        QStringLiteral("\nDBName=QM_OA\nPort=3336\n\n[QMBackup]\nSAVE_FILEPATH=/b/"
                       "\nZIP=0\nCOPY_TO=\nKEEP=0\nKEEP_DAYS=0\nKEEP_WEEKS=0\nKEEP_MONTHS=0\n");
    QCOMPARE(text, expected);
    QVERIFY(!text.contains(QLatin1String("LOGINFOLEVEL")));
    QVERIFY(!text.contains(QLatin1String("CHARSET")));
    // Written through a temporary file that is renamed: nothing else is left behind.
    QCOMPARE(QDir(install.ProgramFolder()).entryList(QDir::Files),
             QStringList{QStringLiteral("Service.ini")});
}

// Values that a plain write would damage must survive Save and ReadAll. The reader trims blanks
// and removes paired quotes, so an unprotected " a ... " would lose its outer blanks and "quoted"
// its quotes.
void TestIni::saveRoundTripsAwkwardValues()
{
    FakeInstallation install(QStringLiteral("QMBackup"));
    CQMSetup setup;
    setup.m_strPassword = QStringLiteral(" a \"b\" 'c' \\d ");
    setup.m_strUser = QStringLiteral("\"quoted\"");
    setup.m_strHost = QStringLiteral("主机");
    setup.m_strSavePath = QStringLiteral("/srv/备份 目录/");
    setup.Save();
    CQMSetup reread;
    reread.ReadAll(ProgramKind::Backup);
    QCOMPARE(reread.m_strPassword, setup.m_strPassword);
    QCOMPARE(reread.m_strUser, setup.m_strUser);
    QCOMPARE(reread.m_strHost, setup.m_strHost);
    QCOMPARE(reread.m_strSavePath, setup.m_strSavePath);
}

// Renaming a new file over the link itself would turn Service.ini into a separate file, and a
// newly made file could have wider permissions. Both are checked after one Save through the link.
void TestIni::saveKeepsModeAndLink()
{
    // Service.ini holds the password: a private file stays private, and a link to the
    // OA's real file keeps pointing at it.
    FakeInstallation install(QStringLiteral("QMBackup"));
    const QString real = install.Root() + QStringLiteral("Service.ini");
    WriteWholeFile(real, "[MYSQL]\nHOST=old\n");
    QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(real, CQMSetup::SettingsFile()));
    CQMSetup setup;
    setup.m_strHost = QStringLiteral("new");
    setup.Save();
    QVERIFY(QFileInfo(CQMSetup::SettingsFile()).isSymLink());
    QVERIFY(ReadWholeFile(real).contains(QLatin1String("HOST=new")));
    // Qt reports the rights of the current user beside those of the owner, so the User flags
    // belong in the expected value. The exact comparison also fails if group or others gain a
    // right.
    QCOMPARE(QFile::permissions(real),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// What stands at Service.ini: a FIFO would block a reader that opened it plainly until
// some writer came, so the program hung at start.
void TestIni::settingsFileKinds_data()
{
    // The wording of this column drives the set-up: its ending selects what is created, and a
    // leading "link" puts a symbolic link in front of it.
    QTest::addColumn<QString>("kind"); // "file", "fifo", "folder", "link to fifo", "link to file", "none"
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("host");
    QTest::newRow("regular file") << "file" << 0 << "from-file";
    QTest::newRow("link to a regular file") << "link to file" << 0 << "from-file";
    QTest::newRow("missing") << "none" << ENOENT << "localhost";
    QTest::newRow("FIFO") << "fifo" << IniFile::kNotRegularFile << "localhost";
    QTest::newRow("link to a FIFO") << "link to fifo" << IniFile::kNotRegularFile << "localhost";
    QTest::newRow("folder") << "folder" << IniFile::kNotRegularFile << "localhost";
}

void TestIni::settingsFileKinds()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QFETCH(QString, host);
    FakeInstallation install(QStringLiteral("QMBackup"));
    const QString file = CQMSetup::SettingsFile();
    // For link rows the real object is made outside the program folder and the settings path
    // becomes a link to it; otherwise both names are the same path.
    const QString target =
        kind.startsWith(QLatin1String("link")) ? install.Root() + QStringLiteral("real") : file;
    if (kind.endsWith(QLatin1String("file")))
        WriteWholeFile(target, "[MYSQL]\nHOST=from-file\n");
    else if (kind.endsWith(QLatin1String("fifo")))
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(target));
    if (target != file)
        QVERIFY(QFile::link(target, file));
    // stat follows links, so a link to a FIFO reports the FIFO. The value 0 stands for a path that
    // cannot be examined, such as a missing file.
    const auto type = [&] {
        struct stat status;
        return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
    };
    const auto before = type();

    // Bounded: a reader blocked on the FIFO is set free by a writer that comes and goes.
    CQMSetup setup;
    // The async policy forces a separate thread. A deferred call would not start until waited for,
    // so the time limit below would measure nothing.
    auto read = std::async(std::launch::async, [&setup] { setup.ReadConnection(ProgramKind::Backup); });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Opening the write end lets a reader stuck in open continue, and closing it gives that
        // reader end of file. The thread has to finish before the test returns, because the
        // future's destructor would otherwise wait for it without limit.
        const int writer = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        read.wait();
        QFAIL("reading the settings blocked");
    }
    QCOMPARE(setup.m_nSettingsError, error);
    // The static check must agree with the code stored during the read: 0 for a regular file,
    // ENOENT for none and kNotRegularFile for the other kinds.
    QCOMPARE(IniFile::ReadError(file), error);
    QCOMPARE(setup.m_strHost, host);

    // Nothing that is not a regular file is written over; a missing file is made.
    const bool written =
        IniFile::Write(file, QStringLiteral("MYSQL"), QStringLiteral("PORT"), QStringLiteral("1"));
    QCOMPARE(written, error == 0 || error == ENOENT);
    // A refused write must leave the object as it was, so a FIFO is still a FIFO; in the other
    // rows PORT must read back as 1, not the fallback 0.
    if (error == IniFile::kNotRegularFile)
        QCOMPARE(type(), before);
    else
        QCOMPARE(IniFile::ReadInt(file, QStringLiteral("MYSQL"), QStringLiteral("PORT"), 0, 128,
                                  ProgramKind::Backup),
                 1);
}

// Runs without a GUI application. The moc output is included at the end because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIni)
#include "test_ini.moc"
