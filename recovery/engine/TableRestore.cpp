#include "TableRestore.h"

#include "ChildProcessRunner.h"
#include "HtmlText.h"
#include "QMSetup.h"
#include "QMUtility.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace qmrecovery {

namespace {

const QString kClientName = QStringLiteral("mysql");
const QString kPasswordWarning =
    QStringLiteral("Using a password on the command line interface can be insecure.");
constexpr int kItemWidth = 40;

// The file path as an argument of the client's source command: in double quotes, with
// backslash and double quote escaped, so any Linux file name reaches the command whole.
QString SourceStatement(const QString& sqlFile)
{
    QString escaped = sqlFile;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("source \"%1\"").arg(escaped);
}

// The client splits its -e text into lines, so a line break in the path would turn
// the rest of the name into statements of its own.
bool HasLineBreak(const QString& path)
{
    return path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'));
}

} // namespace

bool FindClientProgram(const ReportFn& report, QString* clientPath)
{
    const QString programFolder = CQMUtility::GetProgramFolder();
    const QStringList candidates{CQMUtility::GetParentFolder(programFolder) + QStringLiteral("mysql5/bin/") +
                                     kClientName,
                                 programFolder + kClientName};
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            *clientPath = candidate;
            return true;
        }
    }
    // Linux installs the client programs on PATH.
    const QString onPath = QStandardPaths::findExecutable(kClientName);
    if (!onPath.isEmpty()) {
        *clientPath = onPath;
        return true;
    }
    report(QStringLiteral("找不到程序文件") + kClientName, ReportColor::Red);
    return false;
}

RestoreTarget RestoreTarget::From(const CQMSetup& setup, const QString& clientPath, const QString& database)
{
    RestoreTarget target;
    target.strClientPath = clientPath;
    target.strHost = setup.m_strHost;
    target.strUser = setup.m_strUser;
    target.strPassword = setup.m_strPassword;
    target.nPort = setup.m_nPort;
    target.strCharset = setup.m_strCharset;
    target.strDatabase = database;
    return target;
}

QStringList RestoreArguments(const RestoreTarget& target, const QString& sqlFile)
{
    // Long forms with "=": an empty host or user cannot swallow the next argument.
    return {QStringLiteral("--host=") + target.strHost,
            QStringLiteral("--user=") + target.strUser,
            QStringLiteral("-P"),
            QString::number(target.nPort),
            QStringLiteral("--database=") + target.strDatabase,
            QStringLiteral("--default-character-set=") + target.strCharset,
            QStringLiteral("-f"),
            QStringLiteral("-q"),
            QStringLiteral("-e"),
            SourceStatement(sqlFile)};
}

void ReportTableFailure(const ReportFn& report, const QString& currentItem, const QString& reason)
{
    report(HtmlEscape(currentItem) + QStringLiteral("导入失败:") + HtmlEscape(reason), ReportColor::Red);
}

bool RestoreTableFile(const RestoreTarget& target, const QString& sqlFile, const QString& currentItem,
                      const ReportFn& report)
{
    if (HasLineBreak(sqlFile)) {
        ReportTableFailure(report, currentItem, QStringLiteral("文件名中含有换行符：") + sqlFile);
        return false;
    }
    const RunnerTexts texts{QStringLiteral("创建管道失败"), QStringLiteral("不能复制句柄"),
                            QStringLiteral("调用MySQL程序时失败："),
                            QStringLiteral("操作超时,数据文件%1导出失败").arg(currentItem)};
    // The runner's lines hold outside text (command line, item) next to built-in words
    // without markup characters, so escaping the whole line escapes exactly those pieces.
    const ChildProcessRunner runner(
        [&report](const RunnerLine& line) { report(HtmlEscape(line.text), line.color); }, texts);
    const ChildRunResult run =
        runner.Run(target.strClientPath, RestoreArguments(target, sqlFile), target.strPassword);
    if (run.outcome != ChildOutcome::Ended)
        return false;
    if (run.output.isEmpty() || run.output.contains(kPasswordWarning)) {
        report(HtmlEscape(currentItem.leftJustified(kItemWidth, QLatin1Char('.'))) +
                   QStringLiteral("导入成功"),
               ReportColor::DarkGreen);
        return true;
    }
    ReportTableFailure(report, currentItem, run.output);
    return false;
}

} // namespace qmrecovery
