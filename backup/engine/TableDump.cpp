#include "BackupWorker.h"
#include "ChildProcessRunner.h"
#include "GbkText.h"
#include "LanguageTable.h"
#include "OaInstallation.h"
#include "QMSetup.h"
#include "TextFormat.h"

namespace qmbackup {

bool CExecuteThread::RunChildProcess(const DumpCommand& command)
{
    RunnerTexts texts;
    texts.pipeFailed = Tr(m_language, "QMBackup_Execute_Err_Text1", QStringLiteral("创建管道失败"));
    texts.duplicateFailed = Tr(m_language, "QMBackup_Execute_Err_Text2", QStringLiteral("不能复制句柄"));
    texts.startFailed = Tr(m_language, "QMBackup_Execute_Err_Text3", QStringLiteral("调用MySQL程序时失败："));
    texts.timedOut = Tr(m_language, "QMBackup_Execute_Message2", QStringLiteral("操作超时"));
    const ChildProcessRunner runner(
        [this](const RunnerLine& line) { Report(line.text, line.color, line.bTime, line.bNoBreak); }, texts);

    // The dump's progress line names the table after "for table"; output without it is
    // the program's own error text.
    const auto check = [this](const QString& output) {
        if (output.isEmpty())
            return true;
        const QString table = ExtractBetween(output, QStringLiteral("for table"), QStringLiteral("..."));
        if (table.isEmpty()) {
            Report(output, ReportColor::Red, false, true);
            return false;
        }
        Report(GbkText::PadWithDots(Tr(m_language, "QMBackup_Execute_Message1", QStringLiteral("开始导出")) +
                                    table),
               ReportColor::Black, false, true);
        return true;
    };
    const ChildRunResult result = runner.Run(command.program, command.arguments, command.password, check);
    if (result.outcome != ChildOutcome::Ended)
        return false;
    Report(Tr(m_language, "QMBackup_Execute_Message3", QStringLiteral("成功")), ReportColor::DarkGreen);
    return true;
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
    QStringList& args = command.arguments;
    args << QStringLiteral("--add-drop-table") << QStringLiteral("--add-locks") << QStringLiteral("--quick")
         << QStringLiteral("--verbose") << QStringLiteral("--force") << QStringLiteral("--extended-insert")
         << QStringLiteral("--disable-keys") << QStringLiteral("--quote-names")
         << QStringLiteral("--hex-blob");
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
    const DumpCommand command = BuildDumpCommand(m_strDumpProgram, m_setup, rule->m_strDatabase, table,
                                                 folder + table.name + QStringLiteral(".sql"));
    if (RunChildProcess(command)) {
        CountDumpedTable(rule);
        return true;
    }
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
    Report(text, ReportColor::Red, false, true);
    SetLastError(text);
}

} // namespace qmbackup
