/*
 * Checks how the command line decides between running a task and an interactive start. One test
 * calls TaskIdFromArguments directly, where 0 means that no task was named; the other starts the
 * built program with arguments that give 0 and expects it to end by itself.
 */
#include "ProgramKind.h"
#include "ProgramRun.h"
#include "QMBackupApp.h"

#include <QtTest>

using namespace qmbackup;

class TestBackupEntry : public QObject
{
    Q_OBJECT

private slots:
    void taskIdFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("taskId");
        QTest::newRow("12") << QStringList{"12"} << 12;
        // Digits at the start are enough; what follows them is ignored.
        QTest::newRow("12abc") << QStringList{"12abc"} << 12;
        QTest::newRow("only the first counts") << QStringList{"12", "13"} << 12;
        QTest::newRow("first not a number") << QStringList{"abc", "13"} << 0;
        QTest::newRow("abc") << QStringList{"abc"} << 0;
        QTest::newRow("0") << QStringList{"0"} << 0;
        // A negative number counts as no task, while a plus sign is accepted.
        QTest::newRow("-3") << QStringList{"-3"} << 0;
        QTest::newRow("+4") << QStringList{"+4"} << 4;
        QTest::newRow("leading blank") << QStringList{" 7"} << 7;
        QTest::newRow("nothing") << QStringList{} << 0;
        QTest::newRow("empty") << QStringList{""} << 0;
    }
    void taskIdFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, taskId);
        QCOMPARE(TaskIdFromArguments(arguments), taskId);
    }

    // Interactive starts on a machine without a display end cleanly with a message.
    void interactiveWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("abc") << QStringList{"abc"};
        QTest::newRow("0") << QStringList{"0"};
        QTest::newRow("-3") << QStringList{"-3"};
    }
    void interactiveWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.setProcessEnvironment(HeadlessEnvironment());
        process.start(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"), arguments);
        // A program that waits for input fails here after a minute instead of blocking the test.
        QVERIFY(process.waitForFinished(60000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY(!process.readAllStandardError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackupEntry)

#include "test_backup_entry.moc"
