#include "TableRestore.h"

#include "ChildProcessRunner.h"
#include "HtmlText.h"
#include "OaInstallation.h"
#include "QMSetup.h"
#include "QMUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace qmrecovery {

namespace {

const QString kClientName = QStringLiteral("mysql");
const QString kPasswordWarning =
    QStringLiteral("Using a password on the command line interface can be insecure.");
constexpr int kItemWidth = 40;
constexpr int kMaxSourcePathBytes = 500;

// The client takes the rest of its "source" line as the file name, verbatim, but a
// line holding the delimiter ";" or "\g" is run as SQL instead, a line break starts a
// new statement, blanks around the name are dropped, a leading "~" is expanded and
// names are cut at 511 bytes. Only a path free of all that is handed over as it stands.
bool IsPlainSourcePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('~')) || path.front().isSpace() ||
        path.back().isSpace() || path.toUtf8().size() >= kMaxSourcePathBytes)
        return false;
    for (const QChar c : path) {
        if (c == QLatin1Char(';') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Any other path reaches the client through a link with a plain name in a private
// folder, so that no file name can add statements of its own.
class SourcePath
{
public:
    explicit SourcePath(const QString& sqlFile) : m_strPath(sqlFile)
    {
        if (IsPlainSourcePath(sqlFile))
            return;
        m_link = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qmrestore-XXXXXX"));
        const QString link = m_link->filePath(QStringLiteral("table.sql"));
        const bool linked = m_link->isValid() && IsPlainSourcePath(link) &&
                            QFile::link(QFileInfo(sqlFile).absoluteFilePath(), link);
        m_strPath = linked ? link : QString();
    }
    // Empty when no link could be made.
    QString Path() const { return m_strPath; }

private:
    QString m_strPath;
    std::unique_ptr<QTemporaryDir> m_link;
};

} // namespace

bool FindClientProgram(const ReportFn& report, QString* clientPath)
{
    *clientPath = OaInstallation::FindClientProgram(kClientName);
    if (!clientPath->isEmpty())
        return true;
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
            QStringLiteral("source ") + sqlFile};
}

void ReportTableFailure(const ReportFn& report, const QString& currentItem, const QString& reason)
{
    report(HtmlEscape(currentItem) + QStringLiteral("导入失败:") + HtmlEscape(reason), ReportColor::Red);
}

bool RestoreTableFile(const RestoreTarget& target, const QString& sqlFile, const QString& currentItem,
                      const ReportFn& report)
{
    const SourcePath source(sqlFile);
    if (source.Path().isEmpty()) {
        ReportTableFailure(report, currentItem, QStringLiteral("无法为文件建立链接：") + sqlFile);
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
        runner.Run(target.strClientPath, RestoreArguments(target, source.Path()), target.strPassword);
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
