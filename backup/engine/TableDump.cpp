#include "BackupWorker.h"
#include "ChildProcessRunner.h"
#include "DotPadding.h"
#include "DumpFiles.h"
#include "DumpProgram.h"
#include "LanguageTable.h"
#include "OaInstallation.h"
#include "QMSetup.h"
#include "TextFormat.h"

#include <QFile>

namespace qmbackup {

namespace {

constexpr int kShownOutputLimit = 4096;

} // namespace

bool CExecuteThread::RunChildProcess(const DumpCommand& command)
{
    RunnerTexts texts;
    texts.pipeFailed = Tr(m_language, "QMBackup_Execute_Err_Text1", QStringLiteral("创建管道失败"));
    texts.duplicateFailed = Tr(m_language, "QMBackup_Execute_Err_Text2", QStringLiteral("不能复制句柄"));
    texts.startFailed = Tr(m_language, "QMBackup_Execute_Err_Text3", QStringLiteral("调用MySQL程序时失败："));
    texts.timedOut = Tr(m_language, "QMBackup_Execute_Message2", QStringLiteral("操作超时"));
    const ChildProcessRunner runner(
        [this](const RunnerLine& line) { Report(line.text, line.color, line.bTime, line.bNoBreak); }, texts);

    if (!command.historyLeftOut.isEmpty())
        Report(FormatText(Tr(m_language, "QMBackup_Execute_History_Text",
                             QStringLiteral("表%s的历史版本不能随表备份，只备份当前数据")),
                          command.historyLeftOut),
               ReportColor::Red, true);

    // The dump's progress line names the table (or sequence); output without it is the
    // program's own error text.
    const auto check = [this](const QString& output) {
        if (output.isEmpty())
            return true;
        const QString table = DumpedObjectName(output);
        if (table.isEmpty()) {
            const QString message = DumpProgramMessage(output);
            Report(message.isEmpty() ? output.left(kShownOutputLimit) : message, ReportColor::Red, false,
                   true);
            return false;
        }
        Report(PadWithDots(Tr(m_language, "QMBackup_Execute_Message1", QStringLiteral("开始导出")) +
                               QLatin1Char(' ') + table,
                           ProgramKind::Backup),
               ReportColor::Black, false, true);
        return true;
    };
    m_strDumpFailure.clear();
    const ChildRunResult result = runner.Run(command.program, command.arguments, command.password, check);
    if (result.outcome != ChildOutcome::Ended) {
        if (result.outcome == ChildOutcome::TimedOut)
            m_strDumpFailure = texts.timedOut;
        return false;
    }
    // Only a program that ended by itself with status 0 and closed its file saved the table.
    QString reason;
    if (result.exitSignal != 0)
        reason =
            FormatText(Tr(m_language, "QMBackup_Execute_Dump_Signal", QStringLiteral("导出程序被信号%d终止")),
                       result.exitSignal);
    else if (result.exitStatus != 0)
        reason = FormatText(
            Tr(m_language, "QMBackup_Execute_Dump_Status", QStringLiteral("导出程序以退出码%d结束")),
            result.exitStatus);
    else if (!command.resultFile.isEmpty() && !DumpFileComplete(command.resultFile))
        reason = Tr(m_language, "QMBackup_Execute_Dump_Incomplete", QStringLiteral("导出文件不完整"));
    if (reason.isEmpty()) {
        Report(Tr(m_language, "QMBackup_Execute_Message3", QStringLiteral("成功")), ReportColor::DarkGreen);
        return true;
    }
    const QString message = DumpProgramMessage(result.output);
    if (!message.isEmpty())
        Report(message, ReportColor::Red, false, true);
    Report(reason, ReportColor::Red, false, true);
    m_strDumpFailure = reason;
    return false;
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

DumpCommand CExecuteThread::BuildDumpCommand(const QString& dumpProgram, const CQMSetup& setup,
                                             const QString& database, const MYSQL_TABLE& table,
                                             const QString& resultPath)
{
    DumpCommand command;
    command.program = dumpProgram;
    command.password = setup.m_strPassword;
    command.resultFile = resultPath;
    QStringList& args = command.arguments;
    args << QStringLiteral("--add-drop-table") << QStringLiteral("--add-locks") << QStringLiteral("--quick")
         << QStringLiteral("--verbose") << QStringLiteral("--force") << QStringLiteral("--extended-insert")
         << QStringLiteral("--disable-keys") << QStringLiteral("--quote-names")
         << QStringLiteral("--hex-blob");
    // Names reach the program, and the data the file, in UTF-8 whatever the database stores.
    const DumpProgramTraits traits = TraitsOfDumpProgram(dumpProgram);
    args << QStringLiteral("--default-character-set=") + traits.strCharset;
    if (table.versioning == Versioning::Timestamp && traits.bDumpHistory)
        args << QStringLiteral("--dump-history");
    else if (table.versioning != Versioning::None)
        command.historyLeftOut = table.name;
    if (table.engine == kEngineInnoDb)
        args << QStringLiteral("--single-transaction") << QStringLiteral("--triggers")
             << QStringLiteral("--routines");
    else
        args << QStringLiteral("--lock-tables");
    args << QStringLiteral("-h") + setup.m_strHost << QStringLiteral("-P") + QString::number(setup.m_nPort)
         << QStringLiteral("-u") + setup.m_strUser << QStringLiteral("--result-file=") + resultPath;
    // Names come last, after "--", so that no name can be taken for an option.
    args << QStringLiteral("--") << database << table.name;
    return command;
}

bool CExecuteThread::DumpTable(CDecisionRule* rule, const MYSQL_TABLE& table, const QString& folder)
{
    // Written under a work name; only a saved dump gets the table's name.
    const QString work = DumpWorkFile(folder);
    QFile::remove(work);
    const DumpCommand command = BuildDumpCommand(m_strDumpProgram, m_setup, rule->m_strDatabase, table, work);
    if (RunChildProcess(command) && CommitWorkFile(work, folder + table.name + QStringLiteral(".sql"))) {
        CountDumpedTable(rule);
        return true;
    }
    QFile::remove(work);
    CountFailedTable(rule, table);
    return false;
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
    SetLastError(m_strDumpFailure.isEmpty() ? text : text + QStringLiteral("：") + m_strDumpFailure);
    m_strDumpFailure.clear();
}

} // namespace qmbackup
