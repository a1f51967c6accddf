/*
 * Saves tables one at a time: builds the dump program's command line, runs it into a work file,
 * judges the outcome, gives the file its table's name and hashes it. SaveTableScript drives these
 * steps and DumpTable adds the counting. The reason for a failure travels in m_strDumpFailure from
 * RunChildProcess to CountFailedTable, which uses and clears it, so a table must be counted before
 * the next one is dumped. The command base, runner and failure texts also serve the batched
 * streams. FindDumpProgram has to succeed first, since the commands start m_strDumpProgram.
 */
#include "BackupWorker.h"
#include "ChildProcessRunner.h"
#include "DotPadding.h"
#include "DumpFiles.h"
#include "DumpProgram.h"
#include "LanguageTable.h"
#include "OaInstallation.h"
#include "QMSetup.h"
#include "ServerWatch.h"
#include "ShortenedText.h"
#include "TextFormat.h"

#include <QFile>

namespace qmbackup {

namespace {

constexpr int kShownOutputLimit = 4096;

// The program's last line of its own, which says why it gave up ("mysqldump: Got error:
// 2013: Lost connection …"), for the table's failure text.
QString LastMessageLine(const QString& output)
{
    const QString message = DumpProgramMessage(output);
    // Without a line break lastIndexOf gives -1, so mid starts at 0 and takes the whole message.
    return ShortenedText(message.mid(message.lastIndexOf(QLatin1Char('\n')) + 1).trimmed(), kShownOutputLimit,
                         0, QStringLiteral("…"));
}

} // namespace

// True only when the program ended and DumpFailureReason finds nothing against it. On false
// m_strDumpFailure holds a reason that is not empty.
bool CExecuteThread::RunChildProcess(const DumpCommand& command)
{
    const ChildProcessRunner runner = DumpRunner(
        [this](const RunnerLine& line) { Report(line.text, line.color, line.bTime, line.bNoBreak); });

    // Told before the run because it is no failure: the current rows are still dumped and the
    // table can count as saved.
    if (!command.historyLeftOut.isEmpty())
        Report(FormatText(Tr(m_language, "QMBackup_Execute_History_Text",
                             QStringLiteral("表%s的历史版本不能随表备份，只备份当前数据")),
                          command.historyLeftOut),
               ReportColor::Red, true);

    // The dump's progress line names the table (or sequence); output without it is the
    // program's own error text.
    const auto check = [this](const QString& output) {
        // Silence is not judged here; the exit status and the result file decide once the program
        // has ended.
        if (output.isEmpty())
            return true;
        const QString table = DumpedObjectName(output);
        if (table.isEmpty()) {
            const QString message = DumpProgramMessage(output);
            Report(message.isEmpty() ? ShortenedText(output, kShownOutputLimit, 0, QStringLiteral("…"))
                                     : message,
                   ReportColor::Red, false, true);
            return false;
        }
        // The row is left open, without a line break, so that the success text after the run
        // completes it.
        Report(PadWithDots(Tr(m_language, "QMBackup_Execute_Message1", QStringLiteral("开始导出")) +
                               QLatin1Char(' ') + table,
                           ProgramKind::Backup),
               ReportColor::Black, false, true);
        return true;
    };
    // A reason left by an earlier table must not be given for this one.
    m_strDumpFailure.clear();
    const ChildRunResult result = runner.Run(command.program, command.arguments, command.password, check);
    if (result.outcome != ChildOutcome::Ended) {
        m_strDumpFailure = UnendedDumpReason(result);
        // Only a timeout and a silent server have texts of their own. A rejected run is explained
        // by the program's last line, and what remains is told as a failed start with the
        // program's path.
        if (m_strDumpFailure.isEmpty())
            m_strDumpFailure = result.outcome == ChildOutcome::Rejected
                                   ? LastMessageLine(result.output)
                                   : DumpRunnerTexts().startFailed + command.program;
        // Reached when a rejected run's output holds no message line; the caller still gets a
        // reason.
        if (m_strDumpFailure.isEmpty())
            m_strDumpFailure =
                Tr(m_language, "QMBackup_Execute_Dump_Incomplete", QStringLiteral("导出文件不完整"));
        return false;
    }
    const QString reason = DumpFailureReason(result, command.resultFile);
    if (reason.isEmpty()) {
        Report(Tr(m_language, "QMBackup_Execute_Message3", QStringLiteral("成功")), ReportColor::DarkGreen);
        return true;
    }
    ReportDumpFailure(result.output, reason);
    return false;
}

// Gives an empty string for a good dump, else the first reason in the order signal, status, file:
// status 2 with a cut file is told as status 2. An empty resultFile skips the file check, as for a
// stream, whose output is not a file of the program's own.
QString CExecuteThread::DumpFailureReason(const ChildRunResult& result, const QString& resultFile) const
{
    // Only a program that ended by itself with status 0 and closed its file saved the table.
    if (result.exitSignal != 0)
        return FormatText(
            Tr(m_language, "QMBackup_Execute_Dump_Signal", QStringLiteral("导出程序被信号%d终止")),
            result.exitSignal);
    if (result.exitStatus != 0)
        return FormatText(
            Tr(m_language, "QMBackup_Execute_Dump_Status", QStringLiteral("导出程序以退出码%d结束")),
            result.exitStatus);
    if (!resultFile.isEmpty() && !DumpFileComplete(resultFile))
        return Tr(m_language, "QMBackup_Execute_Dump_Incomplete", QStringLiteral("导出文件不完整"));
    return QString();
}

void CExecuteThread::ReportDumpFailure(const QString& output, const QString& reason)
{
    const QString message = DumpProgramMessage(output);
    if (!message.isEmpty())
        Report(message, ReportColor::Red, false, true);
    Report(reason, ReportColor::Red, false, true);
    // Kept for CountFailedTable, which adds it to the table's last error.
    m_strDumpFailure = reason;
}

RunnerTexts CExecuteThread::DumpRunnerTexts() const
{
    // Built anew on each call, in the language set at that time. UnendedDumpReason reads the same
    // texts, so the runner's wording and the failure reason agree.
    RunnerTexts texts;
    texts.pipeFailed = Tr(m_language, "QMBackup_Execute_Err_Text1", QStringLiteral("创建管道失败"));
    texts.duplicateFailed = Tr(m_language, "QMBackup_Execute_Err_Text2", QStringLiteral("不能复制句柄"));
    texts.startFailed = Tr(m_language, "QMBackup_Execute_Err_Text3", QStringLiteral("调用MySQL程序时失败："));
    texts.timedOut = Tr(m_language, "QMBackup_Execute_Message2", QStringLiteral("操作超时"));
    texts.serverSilent = ServerWatch::SilentText(m_language);
    return texts;
}

// The report may be null, as in DumpFooter, whose trial dump has nothing to show.
ChildProcessRunner CExecuteThread::DumpRunner(ChildProcessRunner::ReportFn report) const
{
    ChildProcessRunner runner(std::move(report), DumpRunnerTexts());
    runner.SetServerWatch(m_watch);
    return runner;
}

QString CExecuteThread::UnendedDumpReason(const ChildRunResult& result) const
{
    if (result.outcome == ChildOutcome::TimedOut)
        return DumpRunnerTexts().timedOut;
    if (result.outcome == ChildOutcome::ServerSilent)
        return DumpRunnerTexts().serverSilent;
    // Empty means that the outcome has no fixed text; RunChildProcess and ReportStreamFailure then
    // find a reason themselves.
    return QString();
}

bool CExecuteThread::FindDumpProgram()
{
    m_strDumpProgram = OaInstallation::FindClientProgram(QStringLiteral("mysqldump"));
    if (!m_strDumpProgram.isEmpty())
        return true;
    QString installation = OaInstallation::InstallationFolder();
    installation.chop(1); // the text adds the separator
    const QString text = FormatText(
        Tr(m_language, "QMBackup_Execute_dump_Text", QStringLiteral("找不到程序文件%s/mysql5/bin/mysqldump")),
        installation);
    Report(text, ReportColor::Red, true);
    SetLastError(text);
    return false;
}

DumpCommand DumpCommandBase(const QString& dumpProgram, const CQMSetup& setup)
{
    DumpCommand command;
    command.program = dumpProgram;
    // The password travels beside the arguments, not among them, and is handed to the runner
    // separately.
    command.password = setup.m_strPassword;
    // Names reach the program, and the data the file, in UTF-8 whatever the database stores.
    command.arguments << QStringLiteral("--default-character-set=") +
                             TraitsOfDumpProgram(dumpProgram).strCharset
                      << QStringLiteral("-h") + setup.m_strHost
                      << QStringLiteral("-P") + QString::number(setup.m_nPort)
                      << QStringLiteral("-u") + setup.m_strUser;
    return command;
}

// Keeps the options that shape a script's content and drops those for the connection, the output
// path, the messages and the error handling. It relies on DumpCommandBase joining each short
// option to its value: "-P3306" goes as one argument, while a separate "3306" would stay in the
// list.
QStringList DumpOutputOptions(const QStringList& arguments)
{
    QStringList options;
    for (const QString& argument : arguments) {
        // What follows is the database and table names, which may look like options themselves.
        if (argument == QLatin1String("--"))
            break;
        // The short prefixes have a single dash, so "--hex-blob" is not caught by "-h" and stays.
        if (argument.startsWith(QLatin1String("-h")) || argument.startsWith(QLatin1String("-P")) ||
            argument.startsWith(QLatin1String("-u")) ||
            argument.startsWith(QLatin1String("--result-file=")) || argument == QLatin1String("--verbose") ||
            argument == QLatin1String("--force"))
            continue;
        options << argument;
    }
    return options;
}

namespace {

// The options every table dump has, for tables of `engine`.
QStringList TableDumpOptions(int engine)
{
    QStringList args{QStringLiteral("--add-drop-table"), QStringLiteral("--add-locks"),
                     QStringLiteral("--quick"),          QStringLiteral("--extended-insert"),
                     QStringLiteral("--disable-keys"),   QStringLiteral("--quote-names"),
                     QStringLiteral("--hex-blob")};
    // InnoDB tables are read from one consistent snapshot without locking out writers. Tables of
    // other engines have no such snapshot, so they are locked for reading while they are dumped.
    if (engine == kEngineInnoDb)
        args << QStringLiteral("--single-transaction") << QStringLiteral("--triggers")
             << QStringLiteral("--routines");
    else
        args << QStringLiteral("--lock-tables");
    return args;
}

} // namespace

DumpCommand CExecuteThread::BuildDumpCommand(const QString& dumpProgram, const CQMSetup& setup,
                                             const QString& database, const MYSQL_TABLE& table,
                                             const QString& resultPath)
{
    DumpCommand command = DumpCommandBase(dumpProgram, setup);
    command.resultFile = resultPath;
    QStringList& args = command.arguments;
    // RunChildProcess needs the progress lines of --verbose to name the table. With --force the
    // program goes on after an SQL error, so the existence of a file proves nothing about the
    // dump.
    args << TableDumpOptions(table.engine) << QStringLiteral("--verbose") << QStringLiteral("--force");
    // Even for rows given whole the server opens the sequence of a column's default, and
    // under LOCK TABLES it refuses one not locked too: such a script does without them.
    if (table.sequenceDefault)
        args << QStringLiteral("--skip-add-locks");
    // A table without versioning takes neither branch. A Timestamp table has its history dumped if
    // the program can do it; otherwise, and for other kinds of versioning, the name goes into
    // historyLeftOut and RunChildProcess warns.
    if (table.versioning == Versioning::Timestamp && TraitsOfDumpProgram(dumpProgram).bDumpHistory)
        args << QStringLiteral("--dump-history");
    else if (table.versioning != Versioning::None)
        command.historyLeftOut = table.name;
    args << QStringLiteral("--result-file=") + resultPath;
    // Names come last, after "--", so that no name can be taken for an option.
    args << QStringLiteral("--") << database << table.name;
    return command;
}

DumpCommand BuildBatchCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                              int engine, const QStringList& tables)
{
    // Without --force: the program stops at the first error, so that every table whose
    // section was followed by the next one's was dumped whole. The output is the stream.
    DumpCommand command = DumpCommandBase(dumpProgram, setup);
    // No --result-file, so the script goes to standard output for the splitter. DumpFooter looks
    // for the "--" to insert its own options before it, so the marker has to stay ahead of the
    // names.
    command.arguments << TableDumpOptions(engine) << QStringLiteral("--") << database << tables;
    return command;
}

// Each call counts the table once, as dumped or as failed, for the run and for the rule.
bool CExecuteThread::DumpTable(CDecisionRule* rule, const MYSQL_TABLE& table, const QString& folder)
{
    TableScript script;
    if (SaveTableScript(rule->m_strDatabase, table, folder, &script)) {
        CountDumpedTable(rule);
        return true;
    }
    CountFailedTable(rule, table);
    return false;
}

bool CExecuteThread::SaveTableScript(const QString& database, const MYSQL_TABLE& table, const QString& folder,
                                     TableScript* script)
{
    // Written under a work name; only a saved dump gets the table's name.
    const QString work = DumpWorkFile(folder);
    // A work file left by an interrupted run must not be taken for this run's output.
    QFile::remove(work);
    const QString result = folder + TableFile(table.name, QStringLiteral(".sql"));
    const DumpCommand command = BuildDumpCommand(m_strDumpProgram, m_setup, database, table, work);
    // The commit is tried only after a good run, so a failed dump never replaces a script already
    // under the table's name. On failure `script` stays untouched.
    if (!RunChildProcess(command) || !CommitWorkFile(work, result)) {
        QFile::remove(work);
        return false;
    }
    // Hashed now, while the script is still in the page cache.
    script->path = result;
    // Filtered, so that the host, the user and the work file's path are not kept with the script.
    script->dumpOptions = DumpOutputOptions(command.arguments);
    script->sha256 = Sha256OfFile(result, &script->bytes);
    return true;
}

void CExecuteThread::CountDumpedTable(CDecisionRule* rule)
{
    ++m_rules.m_nDumpedTables;
    ++rule->m_nDumped;
}

void CExecuteThread::CountFailedTable(CDecisionRule* rule, const MYSQL_TABLE& table)
{
    ++m_rules.m_nFailedTables;
    ++rule->m_nFailed;
    const QString text =
        table.name + Tr(m_language, "QMBackup_Execute_Rule_Text1", QStringLiteral("导出失败"));
    Report(text, ReportColor::Red);
    // Table t1 gives "t1导出失败：" and the reason. The reason is empty when the dump succeeded but its
    // file could not be committed; then the text stands alone.
    SetLastError(m_strDumpFailure.isEmpty() ? text : text + QStringLiteral("：") + m_strDumpFailure);
    // Cleared so that a later failure without a reason does not inherit this one.
    m_strDumpFailure.clear();
}

} // namespace qmbackup
