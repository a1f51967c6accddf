/*
 * Runs child programs through ChildProcessRunner and checks how a run ends, what output is kept,
 * which lines are reported and where the password goes. Most children are small shell scripts
 * written to a temporary folder, which leave their findings in files there; the last tests run the
 * real MySQL clients against a server. RunChild performs a run and gathers its result, reported
 * lines, extracted text and duration in one Run, which the tests then compare. Where a check is
 * asked for, BackupCheck decides from the output whether the run is accepted or rejected.
 */
#include "ChildProcessRunner.h"
#include "GbkText.h"
#include "QMUtility.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The data table of outcomes() keeps its cells as QVariant, which needs ChildOutcome as a
// registered type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ChildOutcome)

namespace {

// Filled by position, so the order must follow the fields of RunnerTexts. The tests compare
// reported lines with these texts: the third opens the line for a failed start, the fourth is the
// whole line for a time-out.
const RunnerTexts kTexts{QStringLiteral("创建管道失败"), QStringLiteral("不能复制句柄"),
                         QStringLiteral("调用MySQL程序时失败："), QStringLiteral("操作超时"),
                         QStringLiteral("服务器无响应")};

// The backup program's output check: empty output, or "for table" followed later by "...".
bool BackupCheck(const QString& output, QString* extracted)
{
    *extracted = ExtractBetween(output, QStringLiteral("for table"), QStringLiteral("..."));
    // Silence counts as success, but output without extracted text does not. For example "for
    // table..." has both markers with nothing between them, so the extracted text is empty and the
    // output is refused.
    return output.isEmpty() || !extracted->isEmpty();
}

// What one run left behind, gathered so that a test can check it after the runner is gone.
struct Run
{
    ChildRunResult result;
    QList<RunnerLine> lines;
    QString extracted;
    qint64 elapsedMs = 0;
};

// With check set, BackupCheck judges the output and its extracted text lands in the result;
// without it the runner is given no check and extracted stays empty. limitMs bounds the run as a
// whole.
Run RunChild(const QString& program, const QStringList& args, const QString& password, bool check,
             int limitMs = ChildProcessRunner::kDefaultTimeLimitMs)
{
    // Declared before the runner because the callbacks hold a reference to it and must not outlive
    // it.
    Run run;
    ChildProcessRunner runner([&run](const RunnerLine& line) { run.lines << line; }, kTexts);
    runner.SetLimits(ChildLimits::WholeRun(limitMs));
    QElapsedTimer clock;
    clock.start();
    if (check)
        run.result = runner.Run(program, args, password, [&run](const QString& output) {
            return BackupCheck(output, &run.extracted);
        });
    else
        run.result = runner.Run(program, args, password);
    run.elapsedMs = clock.elapsed();
    return run;
}

// Quotes a text as one word for sh. Within single quotes only the quote itself is special, so it
// is written as: close, escaped quote, reopen. it's becomes 'it'\''s', and an empty text becomes
// ''.
QString ShellWord(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Writes an executable sh script whose DIR variable names the temporary folder, so that a body can
// leave files there for the test to read.
QString WriteScript(const QTemporaryDir& dir, const QString& name, const QString& body)
{
    const QString path = dir.filePath(name);
    // The placeholder is filled before the body is appended, so percent signs in a body, as in
    // printf '%s', stay as they are.
    WriteWholeFile(path, (QStringLiteral("#!/bin/sh\nDIR=%1\n").arg(ShellWord(dir.path())) + body).toUtf8());
    // The script is started directly by its path, so it needs the execute permission.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Alive means running: a process that is gone or a zombie no longer counts.
bool IsAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name, which stands in parentheses and may itself
    // contain blanks or parentheses; hence the search for the last one. In "42 (a) b) Z 1" that is
    // the one after b, and two characters on comes Z, a zombie. Text without a parenthesis counts
    // as not alive.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

// Polls every 50 ms for up to about five seconds, since a killed process may take a moment to
// vanish or be reaped. An empty list yields true at once, so callers must make sure they have pids
// to check.
bool AllGone(const QList<qint64>& pids)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool alive = false;
        for (qint64 pid : pids)
            alive = alive || IsAlive(pid);
        if (!alive)
            return true;
        if (clock.elapsed() > 5000)
            return false;
        QTest::qWait(50);
    }
}

// Joins all text a run hands back, so that one search shows whether a password turned up in the
// output, the extracted part or a reported line.
QString AllText(const Run& run)
{
    QString all = run.result.output + QLatin1Char('\n') + run.extracted;
    for (const RunnerLine& line : run.lines)
        all += QLatin1Char('\n') + line.text;
    return all;
}

} // namespace

// Slots with a _data partner run once per row of its table. The scripts and their files live in a
// QTemporaryDir local to the test, so runs do not see each other's files.
class TestRunner : public QObject
{
    Q_OBJECT

private slots:
    void extractBetween_data();
    void extractBetween();
    void displayCommandLine();
    void outcomes_data();
    void outcomes();
    void inputFile();
    void inputFileMissing();
    void captureKeepsHeadAndTail_data();
    void captureKeepsHeadAndTail();
    void timeOut_data();
    void timeOut();
    void programMissing_data();
    void programMissing();
    void passwordReachesOnlyTheChild_data();
    void passwordReachesOnlyTheChild();
    void realMysqldump();
    void realClientWithEmptyPassword();
    void realMysqldumpRefused();
};

void TestRunner::extractBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("extracted");
    // The blank after the start marker belongs to the result; nothing is trimmed.
    QTest::newRow("dump progress") << QStringLiteral("-- Retrieving table structure for table `user`...\n")
                                   << QStringLiteral(" `user`");
    QTest::newRow("no start marker") << QStringLiteral("error: access denied...") << QString();
    QTest::newRow("no end marker") << QStringLiteral("for table `user`\n") << QString();
    // The end marker is searched for after the start marker, so an earlier one does not count.
    QTest::newRow("end marker only before") << QStringLiteral("... for table `user`") << QString();
    QTest::newRow("first of several")
        << QStringLiteral("for table `a`...\nfor table `b`...") << QStringLiteral(" `a`");
    // The text between the markers may run over a line break, which is kept.
    QTest::newRow("end marker of a later line")
        << QStringLiteral("for table `a`\nthen...") << QStringLiteral(" `a`\nthen");
    // Nothing lies between the markers, so the result looks the same as when a marker is absent.
    QTest::newRow("adjacent markers") << QStringLiteral("for table...") << QString();
    QTest::newRow("Chinese name") << QStringLiteral("for table `用户`...") << QStringLiteral(" `用户`");
}

void TestRunner::extractBetween()
{
    QFETCH(QString, text);
    QTEST(ExtractBetween(text, QStringLiteral("for table"), QStringLiteral("...")), "extracted");
}

void TestRunner::displayCommandLine()
{
    // Plain words stay bare, while a blank, a quote or a non-ASCII character gets the word quoted
    // for the shell. The empty argument shows as '', as it would otherwise disappear from the
    // line.
    QCOMPARE(
        ChildProcessRunner::DisplayCommandLine(QStringLiteral("/opt/QMOA/mysql5/bin/mysqldump"),
                                               {QStringLiteral("--host=127.0.0.1"), QStringLiteral("db name"),
                                                QStringLiteral("it's"), QStringLiteral("表"), QString()}),
        QStringLiteral("/opt/QMOA/mysql5/bin/mysqldump --host=127.0.0.1 'db name' 'it'\\''s' '表' ''"));
}

// Each row gives a script body, whether BackupCheck is applied, and the expected result. A status
// of -1 means that no exit status is given: the output was rejected or a signal ended the child.
void TestRunner::outcomes_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("check");
    QTest::addColumn<ChildOutcome>("outcome");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("extracted");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<int>("exitSignal");

    const QString dump = QStringLiteral("-- Retrieving table structure for table `user`...\n"
                                        "-- Sending SELECT query...\n");
    // Passes although the check is on, because BackupCheck accepts empty output.
    QTest::newRow("silent child") << QStringLiteral("exit 0\n") << true << ChildOutcome::Ended << QString()
                                  << QString() << 0 << 0;
    QTest::newRow("output with markers")
        << QStringLiteral("printf '%s' ") + ShellWord(dump) << true << ChildOutcome::Ended << dump
        << QStringLiteral(" `user`") << 0 << 0;
    // echo succeeds, so the script itself exits with 0. The expected -1 shows that a rejected run
    // does not pass on the child's status.
    QTest::newRow("output without markers")
        << QStringLiteral("echo 'mysqldump: Got error: 1045: Access denied'\n") << true
        << ChildOutcome::Rejected << QStringLiteral("mysqldump: Got error: 1045: Access denied\n")
        << QString() << -1 << 0;
    QTest::newRow("start marker without end marker")
        << QStringLiteral("echo 'for table `user`'\n") << true << ChildOutcome::Rejected
        << QStringLiteral("for table `user`\n") << QString() << -1 << 0;
    QTest::newRow("several markers") << QStringLiteral("echo 'for table `a`...'; echo 'for table `b`...'\n")
                                     << true << ChildOutcome::Ended
                                     << QStringLiteral("for table `a`...\nfor table `b`...\n")
                                     << QStringLiteral(" `a`") << 0 << 0;
    // Ended speaks of the run and its output, not of success: with status 3 the outcome is still
    // Ended, and ExitedCleanly() is what turns false.
    QTest::newRow("exit status is read")
        << QStringLiteral("echo 'for table `t`...'; exit 3\n") << true << ChildOutcome::Ended
        << QStringLiteral("for table `t`...\n") << QStringLiteral(" `t`") << 3 << 0;
    // The lines have to come in the order written, which two separately read streams could not
    // promise.
    QTest::newRow("output and error merged")
        << QStringLiteral("echo out; echo err >&2; echo out2\n") << false << ChildOutcome::Ended
        << QStringLiteral("out\nerr\nout2\n") << QString() << 0 << 0;
    // The child must meet end of file at once; left with an open input it could wait for a line
    // until the time limit.
    QTest::newRow("standard input is empty")
        << QStringLiteral("if read line; then echo \"got $line\"; else echo eof; fi\n") << false
        << ChildOutcome::Ended << QStringLiteral("eof\n") << QString() << 0 << 0;
    // Built to match the shell loop below line by line. A line is 42 bytes plus the digits of its
    // number, 136,890 bytes for all 3000. That is more than a Linux pipe holds by default, 64 KiB,
    // so the child could not finish unless its output were read while it runs.
    QString large;
    for (int i = 0; i < 3000; ++i)
        large += QStringLiteral("line %1 of the output, longer than one read\n").arg(i);
    QTest::newRow("output larger than one read")
        << QStringLiteral(
               "i=0; while [ $i -lt 3000 ]; do echo \"line $i of the output, longer than one read\"; "
               "i=$((i+1)); done\n")
        << false << ChildOutcome::Ended << large << QString() << 0 << 0;
    // The shell kills itself after writing. The output passes the check, so the outcome is Ended,
    // with the signal number 9 in place of an exit status.
    QTest::newRow("killed by a signal")
        << QStringLiteral("echo 'for table `t`...'; kill -KILL $$\n") << true << ChildOutcome::Ended
        << QStringLiteral("for table `t`...\n") << QStringLiteral(" `t`") << -1 << 9;
    QTest::newRow("UTF-8 output") << QStringLiteral("echo '表 用户 不存在'\n") << false << ChildOutcome::Ended
                                  << QStringLiteral("表 用户 不存在\n") << QString() << 0 << 0;
}

void TestRunner::outcomes()
{
    QFETCH(QString, body);
    QFETCH(bool, check);
    QTemporaryDir dir;
    const QString script = WriteScript(dir, QStringLiteral("child.sh"), body);
    const Run run = RunChild(script, {}, QStringLiteral("pw"), check);
    QTEST(run.result.outcome, "outcome");
    QTEST(run.result.output, "output");
    QTEST(run.extracted, "extracted");
    QTEST(run.result.exitStatus, "exitStatus");
    QTEST(run.result.exitSignal, "exitSignal");
    QFETCH(int, exitStatus);
    QFETCH(int, exitSignal);
    // Clean means all three at once: Ended, status 0 and no signal. The rows for exit 3 and for
    // SIGKILL are Ended but not clean.
    QCOMPARE(run.result.ExitedCleanly(),
             run.result.outcome == ChildOutcome::Ended && exitStatus == 0 && exitSignal == 0);
    // Success and rejection are the callers' lines; the runner reports only its own failures.
    QCOMPARE(run.lines.size(), 0);
}

// Feeds a file to the child's standard input. The content is some 589 kB, far more than one pipe
// buffer, and the file name contains a blank.
void TestRunner::inputFile()
{
    QTemporaryDir dir;
    QByteArray content;
    for (int i = 0; i < 20000; ++i)
        content += "INSERT INTO t VALUES (" + QByteArray::number(i) + ");\n";
    const QString input = dir.filePath(QStringLiteral("in put.sql"));
    WriteWholeFile(input, content);
    // The child first stores its whole input and then prints the line count, so the output shows
    // the end of input was reached and the stored copy shows what arrived.
    const QString script = WriteScript(dir, QStringLiteral("child.sh"),
                                       QStringLiteral("cat > \"$DIR/copy\"; wc -l < \"$DIR/copy\"\n"));
    // No report function is given here; a run has to work without one.
    ChildProcessRunner runner(nullptr, kTexts);
    const ChildRunResult result = runner.Run(script, {}, QString(), {}, input);
    QVERIFY(result.ExitedCleanly());
    QCOMPARE(result.output.trimmed(), QStringLiteral("20000"));
    QFile copy(dir.filePath(QStringLiteral("copy")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The line count alone would miss changed bytes within a line, so the whole content is
    // compared.
    QCOMPARE(copy.readAll(), content);
}

// An input file that cannot be opened has to stop the run before the child starts. The script
// would create the file "ran", so its absence proves that no child got going.
void TestRunner::inputFileMissing()
{
    QTemporaryDir dir;
    const QString script =
        WriteScript(dir, QStringLiteral("child.sh"), QStringLiteral("touch \"$DIR/ran\"\n"));
    Run run;
    ChildProcessRunner runner([&run](const RunnerLine& line) { run.lines << line; }, kTexts);
    run.result = runner.Run(script, {}, QString(), {}, dir.filePath(QStringLiteral("missing.sql")));
    QCOMPARE(run.result.outcome, ChildOutcome::NotStarted);
    QVERIFY(!run.result.ExitedCleanly());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
    QCOMPARE(run.lines.size(), 1);
    QVERIFY(run.lines.at(0).text.startsWith(kTexts.startFailed));
}

void TestRunner::captureKeepsHeadAndTail_data()
{
    QTest::addColumn<int>("lines"); // lines of 30 bytes: "中" ten times, three bytes each
    QTest::addColumn<bool>("whole");
    QTest::newRow("small, whole") << 100 << true;
    // 20,000 lines of 30 bytes make 600,000, plus the eight bytes of HEAD and TAIL, and all of it
    // has to come back.
    QTest::newRow("just over the head, whole") << 20000 << true;
    // 700,000 lines of 30 bytes make 21,000,000.
    QTest::newRow("twenty megabytes, cut") << 700000 << false;
}

void TestRunner::captureKeepsHeadAndTail()
{
    QFETCH(int, lines);
    QFETCH(bool, whole);
    QTemporaryDir dir;
    // The line has no end of line, so cuts fall anywhere in the multi-byte characters.
    const QString script = WriteScript(
        dir, QStringLiteral("loud.sh"),
        QStringLiteral("printf HEAD; yes 中中中中中中中中中中 | tr -d '\\n' | head -c %1; printf TAIL\n")
            .arg(qint64(lines) * 30));
    ChildProcessRunner runner(nullptr, kTexts);
    const ChildRunResult result = runner.Run(script, {}, QString());
    QVERIFY(result.ExitedCleanly());
    QVERIFY(result.output.startsWith(QStringLiteral("HEAD中中")));
    QVERIFY(result.output.endsWith(QStringLiteral("中中TAIL")));
    // Decoding a character whose three bytes were split by a read or a cut would leave replacement
    // characters here.
    QVERIFY(!result.output.contains(QChar::ReplacementCharacter));
    if (whole) {
        // Sizes of a QString count characters here, not bytes: 8 for HEAD and TAIL and 10 per
        // line, so 100 lines give 1008.
        QCOMPARE(result.output.size(), 8 + lines * 10);
        return;
    }
    // A cut is marked by an ellipsis on a line of its own between the kept head and tail.
    QVERIFY(result.output.contains(QStringLiteral("\n\u2026\n")));
    // Measured in UTF-8 bytes: 512 KiB and 16 more, 524,304. The ellipsis with its two line ends
    // takes five of them.
    QVERIFY2(result.output.toUtf8().size() <= 512 * 1024 + 16,
             qPrintable(QString::number(result.output.size())));
}

// The bodies write the ids of their long-running processes to "pids", so the test can check that
// these are gone after the time-out.
void TestRunner::timeOut_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("output");
    // exec keeps the process id, so the one written before it is that of the sleep.
    QTest::newRow("sleeps with output open")
        << QStringLiteral("echo $$ > \"$DIR/pids\"; exec sleep 60\n") << QString();
    // The runner sees the end of the output at once while the processes live on, so the end of
    // output must not be taken for the end of the run.
    QTest::newRow("closes output, keeps running")
        << QStringLiteral(
               "exec >/dev/null 2>&1; echo $$ > \"$DIR/pids\"; sleep 60 & echo $! >> \"$DIR/pids\"; wait\n")
        << QString();
    // Killing just the shell would leave the sleep running with the output still open. What was
    // written before the time-out has to be kept.
    QTest::newRow("grandchild holds the output")
        << QStringLiteral(
               "echo partial; echo $$ > \"$DIR/pids\"; sleep 60 & echo $! >> \"$DIR/pids\"; wait\n")
        << QStringLiteral("partial\n");
    // SIGTERM has no effect here, nor on the short sleeps, which inherit the ignored signal, so
    // ending this child takes SIGKILL.
    QTest::newRow("ignores SIGTERM")
        << QStringLiteral("trap '' TERM; echo $$ > \"$DIR/pids\"; while :; do sleep 0.2; done\n")
        << QString();
}

void TestRunner::timeOut()
{
    QFETCH(QString, body);
    QTemporaryDir dir;
    const QString script = WriteScript(dir, QStringLiteral("slow.sh"), body);
    const Run run = RunChild(script, {}, QString(), true, 1500);

    // The check is on and "partial" would not pass it, so this also shows that a time-out takes
    // precedence over a rejection.
    QCOMPARE(run.result.outcome, ChildOutcome::TimedOut);
    QTEST(run.result.output, "output");
    QCOMPARE(run.lines.size(), 1);
    QCOMPARE(run.lines.first().text, QStringLiteral("操作超时"));
    QCOMPARE(run.lines.first().color, ReportColor::Red);
    QVERIFY(run.lines.first().bTime);
    // The lower bound shows that the run used up its limit of 1500 ms, give or take 50. The upper
    // one lies well below the 60 seconds of the sleeps, so the run did not simply wait for them to
    // finish.
    QVERIFY2(run.elapsedMs >= 1450 && run.elapsedMs < 15000, qPrintable(QString::number(run.elapsedMs)));

    QList<qint64> pids;
    for (const QString& pid :
         ReadWholeFile(dir.filePath(QStringLiteral("pids"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        pids << pid.toLongLong();
    // Without this, a script that never wrote its ids would pass, since AllGone accepts an empty
    // list.
    QVERIFY(!pids.isEmpty());
    QVERIFY2(AllGone(pids), "a process of the timed-out run is still running");
}

void TestRunner::programMissing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("present"); // "file" or "folder" made in a temporary folder; empty: none
    QTest::newRow("path") << QStringLiteral("/nonexistent/mysql5/bin/mysqldump") << QString();
    QTest::newRow("name searched on PATH") << QStringLiteral("qm-no-such-client-program") << QString();
    // Unlike the scripts from WriteScript, this file is not given the execute permission.
    QTest::newRow("file that is not a program") << QStringLiteral("mysqldump") << QStringLiteral("file");
    QTest::newRow("folder") << QStringLiteral("mysqldump") << QStringLiteral("folder");
}

void TestRunner::programMissing()
{
    QFETCH(QString, program);
    QFETCH(QString, present);
    QTemporaryDir dir;
    if (!present.isEmpty()) {
        // With something to create, the bare name turns into a full path in the temporary folder,
        // so the search on PATH plays no part.
        program = dir.filePath(program);
        if (present == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(program));
        else
            WriteWholeFile(program, "#!/bin/sh\necho started\n");
    }
    const QString password = QStringLiteral("se cret\"'\\");
    const QStringList args{QStringLiteral("--host=127.0.0.1"), QStringLiteral("--user=root"),
                           QStringLiteral("QM OA"), QStringLiteral("it's")};
    const Run run = RunChild(program, args, password, true);
    QCOMPARE(run.result.outcome, ChildOutcome::NotStarted);
    QCOMPARE(run.lines.size(), 1);
    // The line consists of the text, the program and the caller's own arguments. The option file
    // that the runner adds for the password does not show.
    QCOMPARE(run.lines.first().text, QStringLiteral("调用MySQL程序时失败：") + program +
                                         QStringLiteral(" --host=127.0.0.1 --user=root 'QM OA' 'it'\\''s'"));
    QCOMPARE(run.lines.first().color, ReportColor::Red);
    QVERIFY(run.lines.first().bTime);
    QVERIFY(!AllText(run).contains(password));
}

// The passwords contain what an option file treats specially, so each has to be written there in a
// form that reads back unchanged.
void TestRunner::passwordReachesOnlyTheChild_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("lqbt271");
    QTest::newRow("blanks, quotes and a backslash") << QStringLiteral("Qm pass\"wo'rd\\9");
    // Blanks at the ends of an unquoted value are dropped when an option file is read.
    QTest::newRow("leading and trailing blanks") << QStringLiteral("  edges  ");
    // The text is a#b;c\nd\\e: a backslash followed by n, not a line break. Read without care, the
    // hash would start a comment and the backslash pairs would be turned into other characters.
    QTest::newRow("comment and escape characters") << QStringLiteral("a#b;c\\nd\\\\e");
    QTest::newRow("Chinese") << QStringLiteral("密码 一二三");
    QTest::newRow("empty") << QString();
}

// The script stands in for a client program: it takes the path from its first argument and writes
// down its arguments, the file's mode and link target, and the options my_print_defaults reads
// from the file. Its last line prints both markers, so that BackupCheck accepts the run.
void TestRunner::passwordReachesOnlyTheChild()
{
    QFETCH(QString, password);
    QTemporaryDir dir;
    // The child records what it was given, and how the client programs' own option
    // parser reads the file, without printing either.
    const QString script = WriteScript(
        dir, QStringLiteral("client.sh"),
        QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$DIR/argv\"\n"
                       "opt=${1#--defaults-extra-file=}\n"
                       "printf '%s' \"$opt\" > \"$DIR/path\"\n"
                       "stat -L -c %a \"$opt\" > \"$DIR/mode\"\n"
                       "readlink \"$opt\" > \"$DIR/target\"\n"
                       "my_print_defaults --defaults-extra-file=\"$opt\" client > \"$DIR/parsed\"\n"
                       "echo 'for table `t`...'\n"));
    const QStringList args{QStringLiteral("--user=root"), QStringLiteral("QM_OA")};

    CQMUtility log;
    log.SetLogFile(dir.filePath(QStringLiteral("run.log")));
    Run run;
    // Reported lines go to the log as well as to the list, so that the log file can be searched
    // for the password afterwards.
    ChildProcessRunner runner(
        [&](const RunnerLine& line) {
            run.lines << line;
            log.WriteLog(line.text);
        },
        kTexts);
    run.result = runner.Run(script, args, password,
                            [&](const QString& output) { return BackupCheck(output, &run.extracted); });
    log.WriteLog(run.result.output);
    log.WriteLog(ChildProcessRunner::DisplayCommandLine(script, args));
    QCOMPARE(run.result.outcome, ChildOutcome::Ended);

    const QStringList argv =
        ReadWholeFile(dir.filePath(QStringLiteral("argv"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The runner puts one argument ahead of the caller's two. It has to be the first, since the
    // MySQL programs accept --defaults-extra-file in no other place.
    QCOMPARE(argv.size(), 3);
    QVERIFY(argv.at(0).startsWith(QLatin1String("--defaults-extra-file=")));
    QCOMPARE(argv.mid(1), args);
    // The client reads exactly the password from the private file ...
    const QStringList parsed =
        ReadWholeFile(dir.filePath(QStringLiteral("parsed"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An empty password must show up too, as "--password=" with nothing after it.
    QVERIFY2(parsed.contains(QStringLiteral("--password=") + password),
             qPrintable(parsed.join(QLatin1Char('|'))));
    QCOMPARE(ReadWholeFile(dir.filePath(QStringLiteral("mode"))).trimmed(), QStringLiteral("600"));
    // ... which is an inherited in-memory file, never a file on disk.
    const QString optionFile = ReadWholeFile(dir.filePath(QStringLiteral("path")));
    QVERIFY2(optionFile.startsWith(QLatin1String("/dev/fd/")), qPrintable(optionFile));
    const QString target = ReadWholeFile(dir.filePath(QStringLiteral("target"))).trimmed();
    QVERIFY2(target.startsWith(QLatin1String("/memfd:")), qPrintable(target));

    // Every text contains the empty string, so these searches would fail for the empty password.
    if (!password.isEmpty()) {
        QVERIFY(!argv.join(QLatin1Char(' ')).contains(password));
        QVERIFY(!AllText(run).contains(password));
        const QByteArray logged = [&] {
            QFile f(log.GetLogFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // An unreadable log would come back empty and pass the searches below without showing
        // anything.
        QVERIFY(!logged.isEmpty());
        // The log is searched in both encodings because a Chinese password has different bytes in
        // GBK and in UTF-8.
        QVERIFY(!logged.contains(GbkText::Encode(password)));
        QVERIFY(!logged.contains(password.toUtf8()));
    }
}

// Dumps one table with the real mysqldump, loads it into a second database and compares the rows.
// The rows hold Chinese text, a quote, a backslash and a NULL. The databases are dropped first, so
// remains of an interrupted run do no harm.
void TestRunner::realMysqldump()
{
    TestServer server;
    QM_REQUIRE_SERVER(server);
    bool ok = false;
    const QString setupOut = server.RunSql(
        QStringLiteral(
            "DROP DATABASE IF EXISTS qm_runner_src; DROP DATABASE IF EXISTS qm_runner_dst;"
            "CREATE DATABASE qm_runner_src CHARACTER SET utf8; CREATE DATABASE qm_runner_dst;"
            "CREATE TABLE qm_runner_src.`user` (id INT PRIMARY KEY, name VARCHAR(40)) CHARSET utf8;"
            "INSERT INTO qm_runner_src.`user` VALUES (1, '张三'), (2, 'O''Brien \\\\ \"x\"'), (3, NULL);"
            "CREATE TABLE qm_runner_src.other (id INT);"),
        QString(), &ok);
    QVERIFY2(ok, qPrintable(setupOut));
    // Makes sure that the server's password really puts the quoting in the option file to the
    // test.
    QVERIFY(server.password.contains(QLatin1Char(' ')) && server.password.contains(QLatin1Char('\\')));

    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("user.sql"));
    // --verbose makes mysqldump report its progress, which is where BackupCheck finds its markers.
    // --result-file keeps the dump itself out of the captured output.
    const QStringList args{QStringLiteral("--host=") + server.host,
                           QStringLiteral("--port=%1").arg(server.port),
                           QStringLiteral("--user=") + server.user,
                           QStringLiteral("--verbose"),
                           QStringLiteral("--default-character-set=utf8"),
                           QStringLiteral("--result-file=") + dump,
                           QStringLiteral("qm_runner_src"),
                           QStringLiteral("user")};
    const Run run = RunChild(QStringLiteral("mysqldump"), args, server.password, true);
    QCOMPARE(run.result.outcome, ChildOutcome::Ended);
    QVERIFY2(run.extracted.contains(QLatin1String("user")), qPrintable(run.result.output));
    QVERIFY(!AllText(run).contains(server.password));

    const QString loadOut = server.RunSqlFile(dump, QStringLiteral("qm_runner_dst"), &ok);
    QVERIFY2(ok, qPrintable(loadOut));
    // The table "other" in the source must not have come along.
    QCOMPARE(server.BaseTables(QStringLiteral("qm_runner_dst")), QStringList{QStringLiteral("user")});
    const QString query = QStringLiteral("SELECT id, IFNULL(name, 'NULL') FROM `user` ORDER BY id;");
    QCOMPARE(server.RunSql(query, QStringLiteral("qm_runner_dst")),
             server.RunSql(query, QStringLiteral("qm_runner_src")));
    // Two queries that failed alike would also compare equal, so a known name is looked for in the
    // result.
    QVERIFY(server.RunSql(query, QStringLiteral("qm_runner_dst")).contains(QStringLiteral("张三")));
    server.RunSql(QStringLiteral("DROP DATABASE qm_runner_src; DROP DATABASE qm_runner_dst;"));
}

// Logs in as a user without a password. The client must not stop to ask for one, as nobody would
// answer.
void TestRunner::realClientWithEmptyPassword()
{
    TestServer server;
    QM_REQUIRE_SERVER(server);
    bool ok = false;
    const QString out = server.RunSql(
        QStringLiteral("DROP USER IF EXISTS 'qm_nopw'@'%'; CREATE USER 'qm_nopw'@'%';"), QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
    // The statement joins the word from two parts, so "no-prompt" in the output comes from the
    // server and not from the statement being quoted in an error.
    const QStringList args{QStringLiteral("--host=") + server.host,
                           QStringLiteral("--port=%1").arg(server.port), QStringLiteral("--user=qm_nopw"),
                           QStringLiteral("--batch"),
                           QStringLiteral("--execute=SELECT CONCAT('no-', 'prompt')")};
    const Run run = RunChild(QStringLiteral("mysql"), args, QString(), false, 60000);
    // Dropped before the checks, because a failed check leaves the function and the user would
    // stay on the server.
    server.RunSql(QStringLiteral("DROP USER 'qm_nopw'@'%';"));
    QCOMPARE(run.result.outcome, ChildOutcome::Ended);
    QVERIFY2(run.result.output.contains(QLatin1String("no-prompt")), qPrintable(run.result.output));
}

// A refused login prints error 1045 and no markers, so BackupCheck turns the run down. The wrong
// password must not appear in the error text or elsewhere in what the run returns.
void TestRunner::realMysqldumpRefused()
{
    TestServer server;
    QM_REQUIRE_SERVER(server);
    const QString wrong = QStringLiteral("wrong \"pass\" \\ word");
    const QStringList args{QStringLiteral("--host=") + server.host,
                           QStringLiteral("--port=%1").arg(server.port),
                           QStringLiteral("--user=") + server.user,
                           QStringLiteral("--verbose"),
                           QStringLiteral("mysql"),
                           QStringLiteral("db")};
    const Run run = RunChild(QStringLiteral("mysqldump"), args, wrong, true);
    QCOMPARE(run.result.outcome, ChildOutcome::Rejected);
    QVERIFY2(run.result.output.contains(QLatin1String("1045")), qPrintable(run.result.output));
    QVERIFY(!AllText(run).contains(wrong));
}

// Guiless: the tests run with a QCoreApplication and need no display. The moc file is included
// below because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
