#include "CommandLineRestore.h"

#include "BackupCatalogue.h"
#include "ExecuteThread.h"
#include "FormatText.h"
#include "HtmlText.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "QMSetup.h"

#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

namespace qmrecovery {

namespace {

// What the arguments ask for.
struct Request
{
    enum class Mode
    {
        None,
        Help,
        List,
        Restore
    };
    Mode mode = Mode::None;
    QString folder;
    QString database;
    QString time;
    QStringList tables;
    bool all = false;
    bool yes = false;
};

// Thrown-free error reporting: the first problem found, already in the operator's words.
struct Problem
{
    QString text;
    int status = kExitBadArguments;
    bool showUsage = false;
};

QString Usage(const LanguageTable& language)
{
    return Tr(language, "RECOVERY_CLI_USAGE",
              QStringLiteral("用法：\n"
                             "  QMRecovery                    打开恢复向导\n"
                             "  QMRecovery --list [--folder 文件夹] [--database 数据库] [--time 时间点]\n"
                             "  QMRecovery --restore [--folder 文件夹] --database 数据库 [--time 时间点] "
                             "(--table 数据表 ... | --all) [--yes]\n"
                             "  QMRecovery --help"));
}

QString Help(const LanguageTable& language)
{
    return Tr(
        language, "RECOVERY_CLI_HELP",
        QStringLiteral("不需要图形界面，连接参数取自程序目录下的Service.ini，日志与向导相同。\n"
                       "--list      依次列出数据库、时间点、数据表，每行一个。\n"
                       "--folder    备份文件所在的文件夹，缺省为向导建议的文件夹。\n"
                       "--time      时间点的14位时间戳（文件夹或.zip）；每个数据表单独压缩保存时不写。\n"
                       "--table     数据表名（不带.sql或.zip），可以重复；--all 恢复全部数据表。\n"
                       "--yes       确认恢复；没有它只显示将要恢复的内容。\n"
                       "退出码：0 全部恢复成功，1 有数据表没有恢复，2 参数错误或没有--yes。"));
}

bool Parse(const QStringList& arguments, const LanguageTable& language, Request* request, Problem* problem)
{
    const auto fail = [&](const QString& text) {
        *problem = Problem{text, kExitBadArguments, true};
        return false;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString* value = nullptr;
        if (argument == QLatin1String("--help")) {
            request->mode = Request::Mode::Help;
            return true;
        }
        if (argument == QLatin1String("--list") || argument == QLatin1String("--restore")) {
            const Request::Mode mode =
                argument == QLatin1String("--list") ? Request::Mode::List : Request::Mode::Restore;
            if (request->mode != Request::Mode::None && request->mode != mode)
                return fail(
                    Tr(language, "RECOVERY_CLI_ONE_MODE", QStringLiteral("请只指定--list或--restore之一")));
            request->mode = mode;
        } else if (argument == QLatin1String("--all")) {
            request->all = true;
        } else if (argument == QLatin1String("--yes")) {
            request->yes = true;
        } else if (argument == QLatin1String("--folder")) {
            value = &request->folder;
        } else if (argument == QLatin1String("--database")) {
            value = &request->database;
        } else if (argument == QLatin1String("--time")) {
            value = &request->time;
        } else if (argument == QLatin1String("--table")) {
            request->tables << QString();
            value = &request->tables.last();
        } else {
            return fail(FormatText(
                Tr(language, "RECOVERY_CLI_UNKNOWN_ARGUMENT", QStringLiteral("无法识别的参数：%s")),
                {argument}));
        }
        if (value) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
                return fail(FormatText(
                    Tr(language, "RECOVERY_CLI_MISSING_VALUE", QStringLiteral("%s后面缺少值")), {argument}));
            *value = arguments.at(++i);
        }
    }
    switch (request->mode) {
    case Request::Mode::None:
        return fail(Tr(language, "RECOVERY_CLI_ONE_MODE", QStringLiteral("请只指定--list或--restore之一")));
    case Request::Mode::List:
        if (!request->tables.isEmpty() || request->all || request->yes)
            return fail(Tr(language, "RECOVERY_CLI_RESTORE_ONLY",
                           QStringLiteral("--table、--all和--yes只能与--restore一起使用")));
        break;
    case Request::Mode::Restore:
        if (request->database.isEmpty())
            return fail(
                Tr(language, "RECOVERY_CLI_NEED_DATABASE", QStringLiteral("--restore需要--database")));
        if (request->tables.isEmpty() == !request->all)
            return fail(Tr(language, "RECOVERY_CLI_NEED_TABLES",
                           QStringLiteral("--restore需要--table或--all，二者只能取一")));
        break;
    case Request::Mode::Help:
        break;
    }
    if (!request->time.isEmpty() && request->database.isEmpty())
        return fail(Tr(language, "RECOVERY_CLI_TIME_NEEDS_DATABASE", QStringLiteral("--time需要--database")));
    return true;
}

// The backup root: --folder, or the wizard's proposal from the server's settings.
bool ResolveFolder(const Request& request, const CQMSetup& setup, const LanguageTable& language,
                   QString* folder, Problem* problem)
{
    *folder = request.folder;
    if (folder->isEmpty()) {
        MySqlSession session;
        if (!ConnectDatabase(&session, setup.m_strHost, setup.m_strUser, setup.m_strPassword,
                             setup.m_strDBName, setup.m_nPort)) {
            *problem =
                Problem{FormatText(Tr(language, "NAV_STATE_EXPLAIN_MESSAGE1",
                                      QStringLiteral("数据库参数不正确，请打开%s文件修改数据库参数！")),
                                   {CQMSetup::SettingsFile()}),
                        kExitFailed};
            return false;
        }
        *folder = ProposedBackupFolder(&session);
        if (folder->isEmpty()) {
            *problem = Problem{Tr(language, "RECOVERY_CLI_FOLDER_UNKNOWN",
                                  QStringLiteral("无法确定备份文件夹，请用--folder指定")),
                               kExitFailed};
            return false;
        }
    }
    if (!folder->endsWith(QLatin1Char('/')))
        *folder += QLatin1Char('/');
    if (!QFileInfo(*folder).isDir()) {
        *problem =
            Problem{FormatText(Tr(language, "RECOVERY_CLI_NO_FOLDER", QStringLiteral("备份文件夹%s不存在")),
                               {*folder}),
                    kExitBadArguments};
        return false;
    }
    return true;
}

// The time point entry of --time: "###" when the database has none.
bool ResolveTimePoint(const QString& folder, const Request& request, const LanguageTable& language,
                      QString* timePoint, Problem* problem)
{
    const QStringList points = ListTimePoints(folder, request.database);
    if (points.isEmpty()) {
        if (!request.time.isEmpty()) {
            *problem = Problem{FormatText(Tr(language, "RECOVERY_CLI_NO_TIME_POINTS",
                                             QStringLiteral("数据库%s没有时间点，请不要使用--time")),
                                          {request.database})};
            return false;
        }
        *timePoint = kNoTimePoint;
        return true;
    }
    for (const QString& point : points) {
        if (point == request.time || point == request.time + QStringLiteral(".zip")) {
            *timePoint = point;
            return true;
        }
    }
    *problem = Problem{FormatText(
        Tr(language, "RECOVERY_CLI_NO_TIME", QStringLiteral("数据库%s中没有时间点%s，请用--list查看")),
        {request.database, request.time})};
    return false;
}

// The catalogue items of the chosen tables, in catalogue order, each once.
bool ResolveTables(const QStringList& items, const Request& request, const LanguageTable& language,
                   QStringList* chosen, Problem* problem)
{
    if (request.all) {
        *chosen = items;
    } else {
        for (const QString& table : request.tables) {
            const auto found = std::find_if(items.begin(), items.end(), [&table](const QString& item) {
                return TableLabel(item) == table;
            });
            if (found == items.end()) {
                *problem = Problem{FormatText(Tr(language, "RECOVERY_CLI_NO_TABLE",
                                                 QStringLiteral("所选时间点中没有数据表%s，请用--list查看")),
                                              {table})};
                return false;
            }
            if (!chosen->contains(*found))
                *chosen << *found;
        }
    }
    if (chosen->isEmpty()) {
        *problem = Problem{Tr(language, "RECOVERY_CLI_NO_TABLES", QStringLiteral("没有可以恢复的数据表"))};
        return false;
    }
    return true;
}

// Prints every report line of the worker as plain text.
class PrintingWindow : public IReportWindow
{
public:
    explicit PrintingWindow(QTextStream& out) : m_out(out) {}
    void OnExecProgress(int, const ProgressReport& report) override
    {
        m_out << HtmlToPlainText(report.strText) << Qt::endl;
    }

private:
    QTextStream& m_out;
};

int Restore(const QString& folder, const QString& timePoint, const QStringList& chosen,
            const Request& request, const CQMSetup& setup, QTextStream& out)
{
    RestoreChoices choices{folder, request.database, timePoint, QString()};
    for (const QString& item : chosen)
        choices.strTables += item + QLatin1Char(',');
    PrintingWindow window(out);
    auto* worker = new CExecuteThread;
    worker->SetSettings(setup);
    worker->SetChoices(choices);
    worker->SetNotifyWindow(&window);
    worker->start();
    worker->PostThreadMessage(WorkerMessage::WM_EXEC_START);
    worker->PostThreadMessage(WorkerMessage::WM_EXEC_QUIT);
    g_eventWorkerExit.Wait();
    const bool all = worker->Total() == chosen.size() && worker->Succeeded() == worker->Total();
    delete worker;
    return all ? kExitRestored : kExitFailed;
}

int Run(const Request& request, const LanguageTable& language, QTextStream& out, Problem* problem)
{
    CQMSetup setup;
    setup.ReadConnection();
    QString folder;
    if (!ResolveFolder(request, setup, language, &folder, problem))
        return problem->status;
    const QStringList databases = ListDatabases(folder);
    if (request.database.isEmpty()) {
        for (const QString& database : databases)
            out << database << Qt::endl;
        return kExitRestored;
    }
    if (!databases.contains(request.database)) {
        *problem = Problem{FormatText(Tr(language, "RECOVERY_CLI_NO_DATABASE",
                                         QStringLiteral("备份文件夹%s中没有数据库%s，请用--list查看")),
                                      {folder, request.database})};
        return problem->status;
    }
    if (request.mode == Request::Mode::List && request.time.isEmpty()) {
        const QStringList points = ListTimePoints(folder, request.database);
        if (!points.isEmpty()) {
            for (const QString& point : points)
                out << point << Qt::endl;
            return kExitRestored;
        }
    }
    QString timePoint;
    if (!ResolveTimePoint(folder, request, language, &timePoint, problem))
        return problem->status;
    const QStringList items = ListTables(folder, request.database, timePoint);
    if (request.mode == Request::Mode::List) {
        for (const QString& item : items)
            out << TableLabel(item) << Qt::endl;
        return kExitRestored;
    }
    QStringList chosen;
    if (!ResolveTables(items, request, language, &chosen, problem))
        return problem->status;
    if (!request.yes) {
        out << FormatText(
                   Tr(language, "RECOVERY_CLI_WOULD_RESTORE",
                      QStringLiteral("将从%s恢复数据库%s（时间点%s）的%d个数据表：")),
                   {folder, request.database, TimePointLabel(timePoint), QString::number(chosen.size())})
            << Qt::endl;
        for (const QString& item : chosen)
            out << TableLabel(item) << Qt::endl;
        out << Tr(language, "RECOVERY_CLI_ADD_YES",
                  QStringLiteral("恢复会覆盖现有的数据表；确认无误后加上--yes执行恢复。"))
            << Qt::endl;
        return kExitBadArguments;
    }
    return Restore(folder, timePoint, chosen, request, setup, out);
}

} // namespace

int RunCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    LanguageTable language;
    language.InitPaths();
    language.Load(QString());

    Request request;
    Problem problem;
    int status = kExitBadArguments;
    if (Parse(arguments, language, &request, &problem)) {
        if (request.mode == Request::Mode::Help) {
            out << Usage(language) << Qt::endl << Help(language) << Qt::endl;
            return kExitRestored;
        }
        status = Run(request, language, out, &problem);
    }
    if (!problem.text.isEmpty()) {
        err << problem.text << Qt::endl;
        if (problem.showUsage)
            err << Usage(language) << Qt::endl;
    }
    return status;
}

} // namespace qmrecovery
