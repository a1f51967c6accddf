/*
 * Writes lines through CQMUtility and reads the raw bytes back from disk to check line format,
 * file location, rollover by size, the level threshold, failures and concurrent writers. The daily
 * file's path follows the program's location, so its tests first set up a FakeInstallation or
 * override the program file; the other tests choose a path with SetLogFile. ReadBytes and
 * IsLogLine do the byte comparison, and BackupFiles finds what a rollover set aside. A slot ending
 * in _data fills the table whose rows the slot of the same name fetches.
 */
#include "GbkText.h"
#include "QMUtility.h"
#include "TestFolders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

// A file that cannot be opened gives an empty array, just like an empty file, so the caller's
// comparison is what fails. No text mode is used, which keeps CR LF as two bytes.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Today()
{
    return CQMUtility::FormatTime("%Y-%m-%d", QDateTime::currentDateTime());
}

// "[YYYY-MM-DD HH:MM:SS] " followed by the GBK body and one CR LF.
bool IsLogLine(const QByteArray& line, const QByteArray& body)
{
    // Covers 22 characters: a bracket, 19 for date and time, a bracket and a space. Being static,
    // it is compiled on the first call only.
    static const QRegularExpression stamp(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] $"));
    // The exact size comes first, so an extra line or stray byte fails at once: body "next" needs
    // 22 + 4 + 2 = 28 bytes. Latin-1 maps one byte to one character, which keeps the count of 22
    // valid for the stamp.
    return line.size() == 22 + body.size() + 2 &&
           stamp.match(QString::fromLatin1(line.left(22))).hasMatch() && line.mid(22, body.size()) == body &&
           line.endsWith("\r\n");
}

// Folders are listed as well as files, so whatever kind of entry takes a backup name is counted.
// For run.log the pattern is run.log.*.bak.
QStringList BackupFiles(const QString& folder, const QString& logName)
{
    return QDir(folder).entryList(QStringList{logName + QStringLiteral(".*.bak")}, QDir::Files | QDir::Dirs);
}

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void lineBytes_data();
    void lineBytes();
    void characterWithoutGbkForm();
    void dailyFileLocation_data();
    void dailyFileLocation();
    void programFolderOneLevelBelowRoot();
    void rollover_data();
    void rollover();
    void rolloverWhoseRenameFailsKeepsContent();
    void fixedFileLeavesDailyFileAlone();
    void levelRefusal_data();
    void levelRefusal();
    void openAndCreateFailures();
    void concurrentWritersKeepLinesWhole();
};

void TestLog::lineBytes_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("plain") << QStringLiteral("backup started") << QByteArray("backup started");
    // A line end that the message brings along is replaced, not doubled: "done\n" and "done\r\n"
    // both give 22 + 4 + 2 = 28 bytes.
    QTest::newRow("ends with LF") << QStringLiteral("done\n") << QByteArray("done");
    QTest::newRow("ends with CR LF") << QStringLiteral("done\r\n") << QByteArray("done");
    QTest::newRow("Chinese in GBK") << QStringLiteral("备份完成")
                                    << QByteArray("\xb1\xb8\xb7\xdd\xcd\xea\xb3\xc9");
    // An empty message is still logged, as a line of 24 bytes: the stamp and CR LF.
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestLog::lineBytes()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, body);
    FakeInstallation install(QStringLiteral("QMBackup"));
    CQMUtility log;
    QVERIFY(log.WriteLog(message, CQMUtility::kLogLevel));
    const QByteArray bytes = ReadBytes(log.DailyLogFile());
    QVERIFY2(IsLogLine(bytes, body), bytes.constData());
    QCOMPARE(bytes.count("\r\n"), 1);
    QCOMPARE(bytes.count('\n'), 1);
}

// The replacement for the emoji is left open. What must hold is that the letters around it survive
// and that the next line is unharmed.
void TestLog::characterWithoutGbkForm()
{
    FakeInstallation install(QStringLiteral("QMRecovery"));
    CQMUtility log;
    QVERIFY(log.WriteLog(QStringLiteral("a\U0001F600b")));
    QVERIFY(log.WriteLog(QStringLiteral("next")));
    // Two lines split at LF give three parts, the last one empty. Each part keeps its CR, hence
    // "b\r" below and the LF put back before IsLogLine.
    const QList<QByteArray> lines = ReadBytes(log.DailyLogFile()).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).mid(22).startsWith('a'));
    QVERIFY(lines.at(0).endsWith("b\r"));
    QVERIFY(IsLogLine(lines.at(1) + '\n', "next"));
}

void TestLog::dailyFileLocation_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("withLogs");
    QTest::addColumn<QString>("relativeFolder");
    QTest::newRow("backup, logs folder")
        << QStringLiteral("QMBackup") << true << QStringLiteral("logs/QMBackup/");
    QTest::newRow("recovery, logs folder")
        << QStringLiteral("QMRecovery") << true << QStringLiteral("logs/QMRecovery/");
    QTest::newRow("backup, no logs folder")
        << QStringLiteral("QMBackup") << false << QStringLiteral("bin/QMBackup/");
    QTest::newRow("recovery, no logs folder")
        << QStringLiteral("QMRecovery") << false << QStringLiteral("bin/QMRecovery/");
}

void TestLog::dailyFileLocation()
{
    QFETCH(QString, program);
    QFETCH(bool, withLogs);
    QFETCH(QString, relativeFolder);
    FakeInstallation install(program, withLogs);
    CQMUtility log;
    QVERIFY(log.WriteLog(QStringLiteral("x")));
    // With a logs folder the root is followed by logs/QMBackup/, without one by bin/QMBackup/; the
    // file name is the program name, the date and .log with nothing between them.
    const QString expected = install.Root() + relativeFolder + program + Today() + QStringLiteral(".log");
    QCOMPARE(log.DailyLogFile(), expected);
    QVERIFY(QFileInfo(expected).isFile());
    // Even without a logs folder, the log must not land directly in bin, outside the folder named
    // after the program.
    QVERIFY(!QFileInfo::exists(install.Root() + QStringLiteral("bin/") + program + Today() +
                               QStringLiteral(".log")));
}

void TestLog::programFolderOneLevelBelowRoot()
{
    // A program in /tmp/ has "/" as its installation folder: the log goes to /logs/<name>/
    // when that exists, else to /tmp/<name>/, never to a folder named "/tmp<name>".
    const QString name = QStringLiteral("qm-test-log-%1").arg(QCoreApplication::applicationPid());
    // The process id in the name keeps parallel runs apart, and keeps the rmdir calls below away
    // from folders that belong to something else.
    CQMUtility::OverrideProgramFile(QStringLiteral("/tmp/") + name);
    CQMUtility log;
    const QString file = log.DailyLogFile();
    // Taken back before the first check, because a failing QCOMPARE returns from the test at once
    // and the override would stay for the tests after it.
    CQMUtility::OverrideProgramFile(QString());
    const QString expectedFolder =
        (QFileInfo(QStringLiteral("/logs")).isDir() ? QStringLiteral("/logs/") : QStringLiteral("/tmp/")) +
        name + QLatin1Char('/');
    // Both the right folder and the wrongly joined one are cleaned up before the comparison, so a
    // failure leaves neither behind. rmdir removes empty folders only, and its result does not
    // matter here.
    QDir().rmdir(expectedFolder);
    QDir().rmdir(QStringLiteral("/tmp") + name);
    QCOMPARE(file, expectedFolder + name + Today() + QStringLiteral(".log"));
}

void TestLog::rollover_data()
{
    QTest::addColumn<bool>("fixedFile");
    QTest::addColumn<int>("maxSize");
    // A maxSize of 0 means that SetMaxSize is not called, so this row checks the default limit of
    // 1048576 bytes.
    QTest::newRow("daily file at 1 MiB") << false << 0;
    QTest::newRow("fixed file, small limit") << true << 100;
}

void TestLog::rollover()
{
    QFETCH(bool, fixedFile);
    QFETCH(int, maxSize);
    FakeInstallation install(QStringLiteral("QMBackup"));
    CQMUtility log;
    const quint64 limit = maxSize ? quint64(maxSize) : 1048576;
    if (maxSize)
        log.SetMaxSize(limit);
    if (fixedFile)
        log.SetLogFile(install.Root() + QStringLiteral("run.log"));
    const QString file = fixedFile ? log.GetLogFile() : log.DailyLogFile();
    const QString folder = QFileInfo(file).path();
    const QString logName = QFileInfo(file).fileName();
    // Fills the file to exactly the limit. Only a size above it may cause a rollover, so the first
    // write must still append.
    const QByteArray old(qsizetype(limit), 'o');
    WriteWholeFile(file, old);

    // Exactly at the limit: appended to.
    QVERIFY(log.WriteLog(QStringLiteral("first")));
    QByteArray bytes = ReadBytes(file);
    QVERIFY(bytes.startsWith(old));
    // With the limit of 100 the file now has 100 + 22 + 5 + 2 = 129 bytes, which makes the next
    // write roll over.
    QVERIFY(IsLogLine(bytes.mid(old.size()), "first"));
    QVERIFY(BackupFiles(folder, logName).isEmpty());

    // Now beyond it: set aside under name.HH-MM-SS.bak, and a new file begins.
    QVERIFY(log.WriteLog(QStringLiteral("second")));
    const QStringList backups = BackupFiles(folder, logName);
    QCOMPARE(backups.size(), 1);
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^%1\\.\\d\\d-\\d\\d-\\d\\d\\.bak$").arg(QRegularExpression::escape(logName)))
                 .match(backups.first())
                 .hasMatch(),
             qPrintable(backups.first()));
    // The backup must equal the bytes read before the second write, so the old content is moved
    // whole and the second line is not in it.
    QCOMPARE(ReadBytes(folder + QLatin1Char('/') + backups.first()), bytes);
    QVERIFY(IsLogLine(ReadBytes(file), "second"));
}

void TestLog::rolloverWhoseRenameFailsKeepsContent()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.log"));
    const QByteArray old = "old content that is longer than the limit\r\n";
    WriteWholeFile(file, old);
    // Every backup name the next seconds can produce is taken already.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // Occupies 23 names, from two seconds before now to twenty after, so the rollover meets a
    // taken name even if writing these files takes a while.
    for (int s = -2; s <= 20; ++s) {
        const QString backup = file + QLatin1Char('.') + CQMUtility::FormatTime("%H-%M-%S", now.addSecs(s)) +
                               QStringLiteral(".bak");
        WriteWholeFile(backup, "taken");
        taken << backup;
    }
    CQMUtility log;
    log.SetMaxSize(10);
    log.SetLogFile(file);
    // The 43 old bytes exceed the limit of 10, so a rollover is tried. When it fails, the line
    // goes to the end of the oversized file and the write still counts as a success.
    QVERIFY(log.WriteLog(QStringLiteral("kept")));
    const QByteArray bytes = ReadBytes(file);
    QVERIFY(bytes.startsWith(old));
    QVERIFY(IsLogLine(bytes.mid(old.size()), "kept"));
    for (const QString& backup : taken)
        QCOMPARE(ReadBytes(backup), QByteArray("taken"));
}

void TestLog::fixedFileLeavesDailyFileAlone()
{
    FakeInstallation install(QStringLiteral("QMBackup"));
    CQMUtility log;
    const QString daily = log.DailyLogFile();
    WriteWholeFile(daily, "daily\r\n");
    const QString fixed = install.Root() + QStringLiteral("备份/QMBackup.log");
    // The folder has to be made here, since the log creates a missing file but not a missing
    // folder, as openAndCreateFailures shows.
    QDir().mkdir(install.Root() + QStringLiteral("备份"));
    QCOMPARE(log.GetLogFile(), QString());
    log.SetLogFile(fixed);
    QCOMPARE(log.GetLogFile(), fixed);
    QVERIFY(log.WriteLog(QStringLiteral("in the backup folder")));
    QVERIFY(log.WriteLog(QStringLiteral("again")));
    QCOMPARE(ReadBytes(daily), QByteArray("daily\r\n"));
    const QList<QByteArray> lines = ReadBytes(fixed).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(IsLogLine(lines.at(0) + '\n', "in the backup folder"));

    // An empty path ends the use of the fixed file, and writes go to the daily file again. Its old
    // content "daily\r\n" is 7 bytes long, so the new line starts at offset 7.
    log.SetLogFile(QString());
    QVERIFY(log.WriteLog(QStringLiteral("daily again")));
    QVERIFY(IsLogLine(ReadBytes(daily).mid(7), "daily again"));
}

void TestLog::levelRefusal_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    // A threshold of -1 leaves SetLevel uncalled. This row and the next fix the default at
    // kLogLevel: a level equal to the threshold is written, one above it is refused.
    QTest::newRow("default threshold, the programs' level") << -1 << CQMUtility::kLogLevel << true;
    QTest::newRow("default threshold, one above") << -1 << CQMUtility::kLogLevel + 1 << false;
    QTest::newRow("threshold 3, level 4") << 3 << 4 << false;
    QTest::newRow("threshold 3, level 3") << 3 << 3 << true;
    QTest::newRow("threshold 0, level 0") << 0 << 0 << true;
}

void TestLog::levelRefusal()
{
    QFETCH(int, threshold);
    QFETCH(int, level);
    QFETCH(bool, written);
    FakeInstallation install(QStringLiteral("QMBackup"));
    CQMUtility log;
    if (threshold >= 0)
        log.SetLevel(threshold);
    log.SetLogFile(install.Root() + QStringLiteral("level.log"));
    // A refused line returns false and must not even create the file.
    QCOMPARE(log.WriteLog(QStringLiteral("line"), level), written);
    QCOMPARE(QFileInfo::exists(log.GetLogFile()), written);
}

void TestLog::openAndCreateFailures()
{
    QTemporaryDir dir;
    CQMUtility log;
    log.SetLogFile(dir.filePath(QStringLiteral("missing/run.log")));
    QVERIFY(!log.WriteLog(QStringLiteral("lost")));
    QCOMPARE(log.LastError(), QStringLiteral("创建文件时出错!"));

    // Here the path exists but is a folder, so the failure is reported as one of opening; the
    // missing path above is reported as one of creating.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a-folder.log")));
    log.SetLogFile(dir.filePath(QStringLiteral("a-folder.log")));
    QVERIFY(!log.WriteLog(QStringLiteral("lost")));
    QCOMPARE(log.LastError(), QStringLiteral("打开文件时出错!"));

    // The object still works afterwards: the lock was released.
    log.SetLogFile(dir.filePath(QStringLiteral("ok.log")));
    QVERIFY(log.WriteLog(QStringLiteral("fine")));
}

void TestLog::concurrentWritersKeepLinesWhole()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shared.log"));
    CQMUtility shared;
    CQMUtility other;
    shared.SetLogFile(file);
    other.SetLogFile(file);
    constexpr int kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Three threads share one object and the fourth has its own on the same file, so locking
        // inside a single object would not be enough to keep lines whole.
        CQMUtility* log = t == 3 ? &other : &shared;
        threads.emplace_back([log, t] {
            for (int i = 0; i < kLines; ++i)
                log->WriteLog(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) +
                              QString(40, QLatin1Char('x')));
        });
    }
    // Joined before the first check: an early return with threads still joinable would end the
    // process, and the file is complete only now.
    for (std::thread& t : threads)
        t.join();
    const QList<QByteArray> lines = ReadBytes(file).split('\n');
    // 4 * 150 = 600 lines, plus the empty part after the last LF, make 601. The threads ignore
    // WriteLog's result, so this count is what reveals a lost line.
    QCOMPARE(lines.size(), 4 * kLines + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines.at(i).endsWith(QByteArray(40, 'x') + '\r'), lines.at(i).constData());
}

// A QCoreApplication is enough, so the test runs without a display. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
