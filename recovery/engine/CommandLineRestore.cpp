#include "CommandLineRestore.h"

#include "BackupCatalogue.h"
#include "BackupState.h"
#include "CommandLineArguments.h"
#include "ConnectionFailure.h"
#include "FolderAccess.h"
#include "HtmlText.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "OaInstallation.h"
#include "QMSetup.h"
#include "RemoteBackup.h"
#include "RestoreWorker.h"
#include "RunFolder.h"
#include "StopOnSignals.h"
#include "TextFormat.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <optional>

namespace qmrecovery {

namespace {

// A local folder of backups whose entries can be read; an unreadable one is no empty one.
bool Readable(const QString& folder, const LanguageTable& language, Problem* problem)
{
    const QString why = FolderReadFailure(folder);
    if (why.isEmpty())
        return true;
    *problem = Problem{
        FormatText(Tr(language, "RECOVERY_CLI_FOLDER_UNREADABLE", QStringLiteral("不能读取备份文件夹%s：%s")),
                   {folder, why}),
        kExitFailed};
    return false;
}

// The backup root: --folder, or the wizard's proposal from the server's settings.
bool ResolveFolder(const Request& request, const CQMSetup& setup, const LanguageTable& language,
                   QString* folder, Problem* problem)
{
    *folder = request.folder;
    if (folder->isEmpty()) {
        MySqlSession session;
        // Settings that stand there unread are not replaced by the defaults.
        const bool unreadable = SettingsUnreadable(setup);
        if (unreadable || !ConnectDatabase(&session, setup.m_strHost, setup.m_strUser, setup.m_strPassword,
                                           setup.m_strDBName, setup.m_nPort)) {
            *problem =
                Problem{FormatText(Tr(language, "NAV_STATE_EXPLAIN_MESSAGE1",
                                      QStringLiteral("数据库参数不正确，请打开%s文件修改数据库参数！")),
                                   {CQMSetup::SettingsFile()}) +
                            ConnectionFailureReason(setup, language, unreadable ? nullptr : &session),
                        kExitFailed};
            return false;
        }
        *folder = OaInstallation::BackupRootBesideAttachments(&session);
        if (folder->isEmpty()) {
            *problem = Problem{Tr(language, "RECOVERY_CLI_FOLDER_UNKNOWN",
                                  QStringLiteral("无法确定备份文件夹，请用--folder指定")),
                               kExitFailed};
            return false;
        }
    }
    if (RemoteStore::IsRemote(*folder))
        return true;
    if (!folder->endsWith(QLatin1Char('/')))
        *folder += QLatin1Char('/');
    if (!QFileInfo(*folder).isDir()) {
        *problem =
            Problem{FormatText(Tr(language, "RECOVERY_CLI_NO_FOLDER", QStringLiteral("备份文件夹%s不存在")),
                               {*folder}),
                    kExitBadArguments};
        return false;
    }
    return Readable(*folder, language, problem);
}

// The time point entry of --time among the database's: "###" when it has none.
bool ResolveTimePoint(const QStringList& points, const Request& request, const LanguageTable& language,
                      QString* timePoint, Problem* problem)
{
    if (points.isEmpty()) {
        if (!request.time.isEmpty()) {
            *problem = Problem{FormatText(Tr(language, "RECOVERY_CLI_NO_TIME_POINTS",
                                             QStringLiteral("数据库%s没有时间点，请不要使用--time")),
                                          {request.database})};
            return false;
        }
        *timePoint = TimePoint::kTableArchives;
        return true;
    }
    if (request.time.isEmpty()) {
        // The stamps to choose from, as --time takes them.
        QString text = FormatText(Tr(language, "RECOVERY_CLI_CHOOSE_TIME",
                                     QStringLiteral("数据库%s有以下时间点，请用--time指定其中之一：")),
                                  {request.database});
        for (const QString& point : points)
            text += QLatin1Char('\n') + TimePoint::StampOf(point) + QStringLiteral("  ") +
                    TimePoint::LabelOf(point);
        *problem = Problem{text};
        return false;
    }
    for (const QString& point : points) {
        if (TimePoint::StampOf(point) == request.time || point == request.time) {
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
    void OnRunReport(RunId, int, const RestoreReport& report) override
    {
        m_out << HtmlToPlainText(report.strText) << Qt::endl;
    }

private:
    QTextStream& m_out;
};

// One line per item: its name, then the schema item's label or why it cannot be trusted;
// after the state of the whole time point.
void ListTablesWithState(const TimePoint& point, const LanguageTable& language, QTextStream& out)
{
    const TimePointCheck check = CheckTimePoint(point);
    out << TimePointName(language, point.Entry()) << QStringLiteral("  ")
        << TimePointStateText(language, check.state) << Qt::endl;
    for (const QString& item : point.Items() + check.absent) {
        out << TableLabel(item);
        if (check.state.schemaItems.contains(item))
            out << QStringLiteral("  [") << SchemaItemLabel(language) << QLatin1Char(']');
        if (check.problems.contains(item))
            out << QStringLiteral("  !! ") << ProblemText(language, check, item);
        out << Qt::endl;
    }
}

int Restore(const RestoreChoices& choices, const CQMSetup& setup, QTextStream& out)
{
    PrintingWindow window(out);
    auto* worker = new RestoreWorker;
    worker->SetSettings(setup);
    worker->SetChoices(choices);
    worker->SetReportWindow(&window);
    // Ctrl-C, TERM and HUP ask the run to stop before its next table, as 终止 does in the
    // wizard: the table in progress is finished, the run's temporary folder is removed and
    // the counts are printed.
    const StopOnSignals stopOnSignals(worker, {SIGINT, SIGTERM, SIGHUP});
    worker->start();
    worker->RequestRun();
    worker->QuitAndWait();
    const bool all = worker->Total() == choices.items.size() && worker->Succeeded() == worker->Total();
    delete worker;
    return all ? kExitRestored : kExitFailed;
}

// Fetches the chosen time point of a remote into the run's private folder, reporting its
// size and rate; false with *problem when it could not be fetched whole.
bool FetchTimePoint(RemoteBackup* remote, const QString& shown, const Request& request,
                    const QString& timePoint, const RunFolder& runFolder, const LanguageTable& language,
                    QTextStream& out, Problem* problem)
{
    if (runFolder.Path().isEmpty()) {
        *problem = Problem{
            FormatText(Tr(language, "RECOVERY_TEMP_FOLDER_FAILED", QStringLiteral("无法创建临时文件夹%s")),
                       {RunFolder::TempFolder()}),
            kExitFailed};
        return false;
    }
    const QString label = TimePointName(language, timePoint);
    out << FormatText(Tr(language, "RECOVERY_CLI_FETCHING", QStringLiteral("正在从%s取回数据库%s的%s……")),
                      {shown, request.database, label})
        << Qt::endl;
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    QString reason;
    if (!remote->Fetch(request.database, timePoint, runFolder.Path(), &bytes, &reason)) {
        *problem = Problem{FormatText(Tr(language, "RECOVERY_CLI_FETCH_FAILED",
                                         QStringLiteral("无法从%s取回数据库%s的%s：%s")),
                                      {shown, request.database, label, reason}),
                           kExitFailed};
        return false;
    }
    const double seconds = std::max<qint64>(clock.elapsed(), 1) / 1000.0;
    out << FormatText(Tr(language, "RECOVERY_CLI_FETCHED",
                         QStringLiteral("已取回%s MB，用时%s秒（%s MB/s），按清单校验后恢复")),
                      {MegabytesText(double(bytes)), QString::number(seconds, 'f', 1),
                       MegabytesText(double(bytes) / seconds)})
        << Qt::endl;
    return true;
}

Problem RemoteUnreadable(const QString& shown, const QString& reason, const LanguageTable& language)
{
    return Problem{FormatText(Tr(language, "RECOVERY_CLI_REMOTE_UNREADABLE",
                                 QStringLiteral("无法读取远程备份位置%s：%s")),
                              {shown, reason}),
                   kExitFailed};
}

int Run(const Request& request, const LanguageTable& language, QTextStream& out, Problem* problem)
{
    CQMSetup setup;
    setup.ReadConnection(ProgramKind::Recovery);
    QString folder;
    if (!ResolveFolder(request, setup, language, &folder, problem))
        return problem->status;
    // A remote is read from listings; only the time point chosen is fetched, into the
    // run's private folder, and from there it is checked and restored like a local one.
    const QString shown = folder;
    std::optional<RemoteBackup> remote;
    if (RemoteStore::IsRemote(folder))
        remote.emplace(folder, &language);
    QString reason;
    QStringList databases;
    if (!remote)
        databases = ListDatabases(folder);
    else if (!remote->ListDatabases(&databases, &reason)) {
        *problem = RemoteUnreadable(shown, reason, language);
        return problem->status;
    }
    if (request.database.isEmpty()) {
        for (const QString& database : databases)
            out << database << Qt::endl;
        return kExitRestored;
    }
    if (!databases.contains(request.database)) {
        *problem = Problem{FormatText(Tr(language, "RECOVERY_CLI_NO_DATABASE",
                                         QStringLiteral("备份文件夹%s中没有数据库%s，请用--list查看")),
                                      {shown, request.database})};
        return problem->status;
    }
    QStringList points;
    if (!remote && !Readable(folder + request.database + QLatin1Char('/'), language, problem))
        return problem->status;
    bool holdsTables = false;
    if (!remote) {
        const QString databaseFolder = folder + request.database + QLatin1Char('/');
        points = TimePoint::Entries(databaseFolder);
        holdsTables = !TimePoint::Read(folder, request.database, TimePoint::kTableArchives).Items().isEmpty();
    } else if (!remote->ListTimePoints(request.database, &points, &reason, &holdsTables)) {
        *problem = RemoteUnreadable(shown, reason, language);
        return problem->status;
    }
    // A folder holding only a copy under way (or nothing) has no backup to list or restore.
    if (points.isEmpty() && !holdsTables) {
        *problem = Problem{
            FormatText(Tr(language, "RECOVERY_NO_BACKUP_YET", QStringLiteral("数据库%s还没有可恢复的备份")),
                       {request.database})};
        return problem->status;
    }
    if (request.mode == Request::Mode::List && request.time.isEmpty() && !points.isEmpty()) {
        // Every item is checked: a time point is 完整 only when each of its items is. A
        // remote one is checked once fetched, with --time.
        for (const QString& point : std::as_const(points))
            out << point << QStringLiteral("  ")
                << (remote ? Tr(language, "RECOVERY_CLI_REMOTE_POINT",
                                QStringLiteral("远程时间点，用--time取回并校验"))
                           : TimePointStateText(
                                 language,
                                 CheckTimePoint(TimePoint::Read(folder, request.database, point)).state))
                << Qt::endl;
        return kExitRestored;
    }
    QString timePoint;
    if (!ResolveTimePoint(points, request, language, &timePoint, problem))
        return problem->status;
    std::optional<RunFolder> runFolder;
    if (remote) {
        runFolder.emplace();
        if (!FetchTimePoint(&*remote, shown, request, timePoint, *runFolder, language, out, problem))
            return problem->status;
        folder = runFolder->Path();
    }
    // What the time point is and holds is read here, once; every later step takes it.
    const TimePoint point = TimePoint::Read(folder, request.database, timePoint);
    if (request.mode == Request::Mode::List) {
        ListTablesWithState(point, language, out);
        return kExitRestored;
    }
    QStringList chosen;
    if (!ResolveTables(point.Items(), request, language, &chosen, problem))
        return problem->status;
    // An item whose check failed would put a damaged or tampered file in place of the live
    // table: left out unless asked for, and named either way.
    const TimePointCheck check = CheckTimePoint(point);
    // All means every item of the backup: one on disk that is not offered (a pipe or a
    // device in place of a table file) is named too, and fails if taken.
    if (request.all) {
        for (const QString& item : check.absent) {
            if (check.problems.value(item) == VerifiedItem::Status::Damaged)
                chosen << item;
        }
    }
    QStringList suspect;
    for (const QString& item : std::as_const(chosen)) {
        if (check.problems.contains(item))
            suspect << item;
    }
    if (!suspect.isEmpty()) {
        out << (request.includeDamaged
                    ? Tr(language, "RECOVERY_CLI_DAMAGED_TAKEN",
                         QStringLiteral("以下数据表未通过校验，仍将恢复："))
                    : Tr(language, "RECOVERY_CLI_DAMAGED_LEFT",
                         QStringLiteral("以下数据表未通过校验，不恢复（加上--include-damaged仍然恢复）：")))
            << Qt::endl;
        for (const QString& item : std::as_const(suspect))
            out << TableLabel(item) << QStringLiteral("  !! ") << ProblemText(language, check, item)
                << Qt::endl;
        if (!request.includeDamaged) {
            for (const QString& item : std::as_const(suspect))
                chosen.removeAll(item);
        }
    }
    if (!request.yes) {
        // A language with plurals has a text for one table.
        const QString wouldRestore = chosen.size() == 1
                                         ? Tr(language, "RECOVERY_CLI_WOULD_RESTORE_ONE",
                                              QStringLiteral("将从%s恢复数据库%s（时间点%s）的%d个数据表："))
                                         : Tr(language, "RECOVERY_CLI_WOULD_RESTORE",
                                              QStringLiteral("将从%s恢复数据库%s（时间点%s）的%d个数据表："));
        out << FormatText(wouldRestore, {shown, request.database, TimePointName(language, timePoint),
                                         QString::number(chosen.size())})
            << Qt::endl;
        for (const QString& item : chosen)
            out << TableLabel(item) << Qt::endl;
        if (!request.into.isEmpty())
            out << FormatText(
                       Tr(language, "RECOVERY_CLI_INTO", QStringLiteral("恢复到数据库%s，数据库%s不变。")),
                       {request.into, request.database})
                << Qt::endl;
        out << Tr(language, "RECOVERY_CLI_ADD_YES",
                  QStringLiteral("恢复会覆盖现有的数据表；确认无误后加上--yes执行恢复。"))
            << Qt::endl;
        return kExitBadArguments;
    }
    if (chosen.isEmpty()) {
        *problem = Problem{Tr(language, "RECOVERY_CLI_NO_TABLES", QStringLiteral("没有可以恢复的数据表")),
                           kExitFailed};
        return problem->status;
    }
    const int status =
        Restore(RestoreChoices::Of(point, chosen, request.prove, request.into, suspect), setup, out);
    return suspect.isEmpty() || request.includeDamaged ? status : kExitFailed;
}

} // namespace

int RunCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    LanguageTable language;
    language.InitPaths(ProgramKind::Recovery);
    language.Load(QString());

    Request request;
    Problem problem;
    int status = kExitBadArguments;
    if (ParseCommandLine(arguments, language, &request, &problem)) {
        if (request.mode == Request::Mode::Help) {
            out << CommandLineUsage(language) << Qt::endl << CommandLineHelp(language) << Qt::endl;
            return kExitRestored;
        }
        status = Run(request, language, out, &problem);
    }
    if (!problem.text.isEmpty()) {
        err << problem.text << Qt::endl;
        if (problem.showUsage)
            err << CommandLineUsage(language) << Qt::endl;
    }
    return status;
}

} // namespace qmrecovery
