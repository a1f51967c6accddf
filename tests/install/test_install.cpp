// Installs the programs into a temporary OA folder with `cmake --install` and uses the
// installed tree: layout, a scheduled task that logs under <OA>/logs/, the language
// choice, and an installation over an existing one.
#include "FixtureDatabase.h"
#include "GbkText.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "NavPages.h"
#include "ProgramKind.h"
#include "QMUtility.h"
#include "TestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// inst_oa stands in for the OA database, with the parameter and task tables the program reads,
// while inst_data holds the tables that get dumped.
const QString kOa = QStringLiteral("inst_oa");
const QString kData = QStringLiteral("inst_data");

// A file that cannot be opened reads as empty, so a log that was never written fails the caller's
// contains() check instead of stopping here.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Earlier content is replaced whole, because WriteOnly alone truncates. A failing QVERIFY marks
// the test as failed but returns only from this helper, so the caller goes on.
void WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// Prepares text for a single-quoted MySQL literal: backslashes and single quotes are doubled, so
// it's becomes it''s. The caller still supplies the surrounding quotes.
QString Sql(const QString& text)
{
    return QString(text)
        .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\''), QLatin1String("''"));
}

} // namespace

class InstallTest : public QObject
{
    Q_OBJECT

private:
    TestServer m_server;
    // Plays the OA folder for the whole class, with bin/, logs/ and bak/ below it. All tests share
    // it and it is removed with the object, so what one test leaves there is seen by the next.
    QTemporaryDir m_prefix;

    // Ends in a slash, so file names are appended directly.
    QString Bin() const { return m_prefix.path() + QStringLiteral("/bin/"); }

    // Installs the build tree named by the QM_BUILD_ROOT environment variable. Standard error is
    // merged into the output, so a caller that prints it on failure shows cmake's own messages.
    bool Install(QString* output)
    {
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral("cmake"),
                    {QStringLiteral("--install"), qEnvironmentVariable("QM_BUILD_ROOT"),
                     QStringLiteral("--prefix"), m_prefix.path()});
        cmake.waitForFinished(120000);
        *output = QString::fromUtf8(cmake.readAll());
        return cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
    }

    // Runs the installed QMBackup with a task number; returns its standard output.
    QString RunTask(int task, int* exitCode)
    {
        // The channels stay separate here, unlike in Install(), because callers compare standard
        // output exactly with texts such as +OK.
        QProcess backup;
        backup.start(Bin() + QStringLiteral("QMBackup"), {QString::number(task)});
        backup.waitForFinished(300000);
        *exitCode = backup.exitCode();
        return QString::fromUtf8(backup.readAllStandardOutput());
    }

    // Stores a task that backs up the one table dept as a plain file, with archive and zip both 0.
    // REPLACE lets a test reuse a task number and puts EXEC_FLAG back to NULL, so a flag read
    // later was set by the run that followed.
    void AddTask(int task)
    {
        bool ok = false;
        const QString xml =
            QStringLiteral("<backup><db name=\"%1\" archive=\"0\" zip=\"0\">dept,</db></backup>").arg(kData);
        const QString out = m_server.RunSql(
            QStringLiteral("REPLACE INTO OFFICE_TASK VALUES (%1, '%2', NULL, NULL);").arg(task).arg(Sql(xml)),
            kOa, &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    // Program name and date are joined with nothing between them, and the date is taken anew at
    // each call.
    QString TodaysLog() const
    {
        return m_prefix.path() + QStringLiteral("/logs/QMBackup/QMBackup") +
               CQMUtility::FormatTime("%Y-%m-%d", QDateTime::currentDateTime()) + QStringLiteral(".log");
    }

    // The log a rule writes beside its dumps, of the latest run.
    QString NewestRuleLog() const
    {
        // QDir::Time sorts the newest first, so first() is the latest run's log. With no log the
        // result is an empty path, which ReadBytes() turns into empty bytes.
        QDir folder(m_prefix.path() + QStringLiteral("/bak/") + kData);
        const QStringList logs = folder.entryList({QStringLiteral("Log*.log")}, QDir::Files, QDir::Time);
        return logs.isEmpty() ? QString() : folder.filePath(logs.first());
    }

private slots:
    // Runs once before the tests. The databases come first, then the installation, and Service.ini
    // last because the bin/ folder it goes into is made by the installation.
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        QVERIFY(m_prefix.isValid());
        QString why;
        QVERIFY2(CreateFixtureDatabase(m_server, kData, &why), qPrintable(why));
        bool ok = false;
        // No default database is passed, since this script creates it. HOT_BACKUP_PATH sends the
        // dumps to bak/ under the temporary prefix, where the tests look for them.
        const QString out = m_server.RunSql(
            QStringLiteral(
                "DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8;"
                "CREATE TABLE %1.SYS_PARA (PARA_NAME VARCHAR(64) PRIMARY KEY, PARA_VALUE TEXT);"
                "CREATE TABLE %1.OFFICE_TASK (TASK_ID INT PRIMARY KEY, EXT_DATA TEXT, EXEC_FLAG CHAR(1),"
                " EXEC_MSG VARCHAR(500));"
                "INSERT INTO %1.SYS_PARA VALUES ('HOT_BACKUP_PATH', '%2');")
                .arg(kOa, Sql(m_prefix.path() + QStringLiteral("/bak/"))),
            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));

        QString installOutput;
        QVERIFY2(Install(&installOutput), qPrintable(installOutput));
        // User, password and database name go through one arg() call, so a percent sign followed
        // by a digit in one of them is not taken for another placeholder.
        WriteText(Bin() + QStringLiteral("Service.ini"),
                  QStringLiteral("[MYSQL]\nHOST=%1\nPORT=%2\nUSER=%3\nPASSWORD=\"%4\"\nDBNAME=%5\n")
                      .arg(m_server.host)
                      .arg(m_server.port)
                      .arg(m_server.user, m_server.password, kOa));
    }

    void installedLayout()
    {
        for (const char* name : {"QMBackup", "QMRecovery", "Language/Multi_ch.ini", "Language/Multi_eng.ini",
                                 "Service.ini.example", "QMBackup.desktop", "QMRecovery.desktop"})
            QVERIFY2(QFileInfo::exists(Bin() + QLatin1String(name)), name);
        QVERIFY(QFileInfo(m_prefix.path() + QStringLiteral("/logs")).isDir());
        QVERIFY(QFileInfo(Bin() + QStringLiteral("QMBackup")).isExecutable());
        // The prefix is a temporary folder known only at installation, so the full path in Exec
        // shows that the desktop file was filled in then. The quotes keep a path with spaces in
        // one piece.
        const QString desktop = QString::fromUtf8(ReadBytes(Bin() + QStringLiteral("QMRecovery.desktop")));
        QVERIFY2(desktop.contains(QStringLiteral("Exec=\"%1QMRecovery\"").arg(Bin())), qPrintable(desktop));
    }

    void scheduledTaskLogsUnderTheOaFolder_data()
    {
        // The summary is looked for in the program's daily log and the export line in the log
        // beside the dumps, so each row checks the language in both places. The count is 1 because
        // AddTask() names only dept.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("exportLine");
        QTest::newRow("Chinese") << "Chinese" << QStringLiteral("共1个数据库表，")
                                 << QStringLiteral("开始导出 dept");
        QTest::newRow("English") << "English" << QStringLiteral("1 tables in total,")
                                 << QStringLiteral("Exporting dept");
    }

    void scheduledTaskLogsUnderTheOaFolder()
    {
        QFETCH(QString, language);
        QFETCH(QString, summary);
        QFETCH(QString, exportLine);
        WriteText(Bin() + QStringLiteral("setting.ini"),
                  QStringLiteral("[Setting]\nLanguage=%1\n").arg(language));
        // The daily log and the dump folder are cleared first; otherwise the second row could pass
        // on text or dumps left by the first.
        QFile::remove(TodaysLog());
        QDir(m_prefix.path() + QStringLiteral("/bak/")).removeRecursively();
        AddTask(3);

        int exitCode = -1;
        const QString status = RunTask(3, &exitCode);
        QCOMPARE(status, QStringLiteral("+OK"));
        QCOMPARE(exitCode, 0);
        // Both logs are written in GBK and must be decoded before they can be compared with the
        // Chinese texts.
        const QString log = GbkText::Decode(ReadBytes(TodaysLog()));
        QVERIFY2(log.contains(summary), qPrintable(log));
        const QString ruleLog = GbkText::Decode(ReadBytes(NewestRuleLog()));
        QVERIFY2(ruleLog.contains(exportLine), qPrintable(ruleLog));
        // The database password must not appear in either log.
        QVERIFY(!log.contains(m_server.password) && !ruleLog.contains(m_server.password));
        // AddTask() left the flag NULL, so 1 can only come from this run. The client ends its
        // output with a newline, hence trimmed().
        QCOMPARE(m_server.RunSql(QStringLiteral("SELECT EXEC_FLAG FROM OFFICE_TASK WHERE TASK_ID = 3;"), kOa)
                     .trimmed(),
                 QStringLiteral("1"));
        // The search is recursive because the dump lies in a subfolder named after the time of the
        // run, which the test does not know.
        QDirIterator dumps(m_prefix.path() + QStringLiteral("/bak/") + kData, {QStringLiteral("dept.sql")},
                           QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(dumps.hasNext());
    }

    // With Language/ gone, the run still has to succeed and log in Chinese, while setting.ini is
    // expected to say English afterwards and the folder to exist again. The next test reinstalls
    // to get the language files back, so the order of these slots matters.
    void missingLanguageFolderFallsBackToChinese()
    {
        QDir(Bin() + QStringLiteral("Language")).removeRecursively();
        WriteText(Bin() + QStringLiteral("setting.ini"), QStringLiteral("[Setting]\nLanguage=Chinese\n"));
        // Leaves only this run's text in the log that is searched below.
        QFile::remove(TodaysLog());
        AddTask(4);
        int exitCode = -1;
        QCOMPARE(RunTask(4, &exitCode), QStringLiteral("+OK"));
        const QString log = GbkText::Decode(ReadBytes(TodaysLog()));
        QVERIFY2(log.contains(QStringLiteral("共1个数据库表，")), qPrintable(log));
        const QString setting = QString::fromUtf8(ReadBytes(Bin() + QStringLiteral("setting.ini")));
        QVERIFY2(setting.contains(QStringLiteral("Language=English")), qPrintable(setting));
        QVERIFY(QFileInfo(Bin() + QStringLiteral("Language")).isDir());
    }

    void wizardPagesFollowTheLanguageChoice_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("heading");
        QTest::newRow("English") << "English" << QStringLiteral("About database recovery:");
        QTest::newRow("Chinese") << "Chinese" << QStringLiteral("数据库恢复说明：");
    }

    void wizardPagesFollowTheLanguageChoice()
    {
        QFETCH(QString, language);
        QFETCH(QString, heading);
        QString output;
        QVERIFY2(Install(&output), qPrintable(output)); // puts Language/ back
        // This test process is not the installed program, so it names QMRecovery in bin/ as its
        // program file. That has to happen before InitPaths(), which is to find the installed
        // setting.ini and Language/. The empty name at the end lifts the override for later tests.
        CQMUtility::OverrideProgramFile(Bin() + QStringLiteral("QMRecovery"));
        WriteText(Bin() + QStringLiteral("setting.ini"),
                  QStringLiteral("[Setting]\nLanguage=%1\n").arg(language));
        LanguageTable table;
        table.InitPaths(ProgramKind::Recovery);
        table.Load(QString());
        QCOMPARE(table.Language(), language);
        // The page is built as text inside this process, so no window is needed.
        const QString page = qmrecovery::NavPages::ExplainPage(table);
        QVERIFY2(page.contains(heading), qPrintable(page));
        CQMUtility::OverrideProgramFile(QString());
    }

    // An installation over an existing one must leave Service.ini, written by initTestCase(), and
    // setting.ini byte for byte as they were.
    void installingAgainKeepsTheOperatorsFiles()
    {
        const QByteArray service = ReadBytes(Bin() + QStringLiteral("Service.ini"));
        WriteText(Bin() + QStringLiteral("setting.ini"), QStringLiteral("[Setting]\nLanguage=English\n"));
        const QByteArray setting = ReadBytes(Bin() + QStringLiteral("setting.ini"));
        QString output;
        QVERIFY2(Install(&output), qPrintable(output));
        QCOMPARE(ReadBytes(Bin() + QStringLiteral("Service.ini")), service);
        QCOMPARE(ReadBytes(Bin() + QStringLiteral("setting.ini")), setting);
    }

    // A FIFO in place of Service.ini: a reader that opened it plainly waited for a writer
    // for ever, so each installed program hung at start.
    void settingsFifoStopsNeitherProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out"); // the exact standard output, or null for any
        // Task 5 is never stored, which does not matter: the run has to end at the settings file,
        // before any task is looked up. The message names QM_OA rather than inst_oa because the
        // DBNAME in Service.ini could not be read.
        QTest::newRow("QMBackup task")
            << "QMBackup" << QStringList{"5"}
            << QStringLiteral("-ERR 数据库QM_OA连接失败! 设置文件%1Service.ini不能读取：不是普通文件。")
                   .arg(Bin());
        // QString() is null, not merely empty, so the output of this row is not compared.
        QTest::newRow("QMRecovery list") << "QMRecovery" << QStringList{"--list"} << QString();
    }
    void settingsFifoStopsNeitherProgram()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        // The expected error text is in Chinese, so the language is fixed first.
        WriteText(Bin() + QStringLiteral("setting.ini"), QStringLiteral("[Setting]\nLanguage=Chinese\n"));
        const QString ini = Bin() + QStringLiteral("Service.ini");
        const QString kept = Bin() + QStringLiteral("Service.ini.kept");
        // The real settings are set aside and put back below, as the whole class shares them.
        QVERIFY(QFile::rename(ini, kept));
        QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        QProcess process;
        process.start(Bin() + program, arguments);
        // Bounded: a program blocked on the FIFO is set free by a writer that comes and goes.
        const bool ended = process.waitForFinished(60000);
        // With O_NONBLOCK the open returns at once: it succeeds if a reader is waiting and fails
        // otherwise, so the test itself cannot hang. Closing again gives the reader end of file.
        // The kill covers a program that still does not end.
        if (!ended) {
            ::close(::open(QFile::encodeName(ini).constData(), O_WRONLY | O_NONBLOCK));
            process.waitForFinished(10000);
            process.kill();
            process.waitForFinished(10000);
        }
        // Has to be taken before the file is removed. A FIFO exists but is neither a regular file
        // nor a folder, so this shows that the program did not replace it.
        const bool stillFifo = QFileInfo(ini).exists() && !QFileInfo(ini).isFile() && !QFileInfo(ini).isDir();
        // Service.ini is restored before the checks on the program, since a failing QVERIFY leaves
        // the function at once.
        QFile::remove(ini);
        QVERIFY(QFile::rename(kept, ini));
        QVERIFY2(ended, "the program did not end");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        if (!out.isNull())
            QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), out);
        QVERIFY(stillFifo);
    }
};

// Guiless means a QCoreApplication, so the tests run without a display. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(InstallTest)
#include "test_install.moc"
