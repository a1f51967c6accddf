/*
 * Deletes the time points of a database that its retention rule lets go, and words the reasons for
 * those that stay. PruneAfterRun decides whether a remote takes part and hands over to
 * PruneTimePoints, which first checks that the run's own time point holds tables, then prunes the
 * remote and after it the local folder. Both sides are planned by PlanRetention with the same rule
 * and run. Each planned entry carries its reasons as bits, none meaning that it goes, and the text
 * helpers turn these bits into report lines and counts.
 */
#include "DatabasePruning.h"

#include "BackupContext.h"
#include "DecisionRule.h"
#include "LanguageTable.h"
#include "OffsiteRecord.h"
#include "QMUtility.h"
#include "RemoteStore.h"
#include "RunTally.h"
#include "TextFormat.h"

#include <QPair>
#include <QSet>

#include <algorithm>

namespace qmbackup {

namespace {

// Tables named in one line at most; more are counted.
constexpr int kNamedTables = 10;

// Up to ten names are listed in full. With 12 tables the text has the first ten and then the total
// of 12, not the two left over.
QString TableListText(const LanguageTable& language, const QStringList& tables)
{
    const QString separator = Tr(language, "QMBackup_Prune_Reason_Separator", QStringLiteral("、"));
    if (tables.size() <= kNamedTables)
        return tables.join(separator);
    return FormatText(Tr(language, "QMBackup_Prune_TablesMore", QStringLiteral("%s等%d个表")),
                      {tables.mid(0, kNamedTables).join(separator), QString::number(tables.size())});
}

// The name of each reason a time point stays for, in the order they are told; the last
// copy of a table is named with its tables where `lacking` is given.
QList<QPair<int, QString>> ReasonNames(const LanguageTable& language, const QStringList* lacking)
{
    // ReasonsText and KeptBeyondRuleText find reasons only through this list, so a bit without an
    // entry here would be left out of their texts without notice. Without `lacking` the last copy
    // gets a general name, as needed where one count covers time points that lack different
    // tables.
    return {
        {kRetainNewest, Tr(language, "QMBackup_Prune_Reason_Newest", QStringLiteral("最新的完整时间点"))},
        {kRetainLast, Tr(language, "QMBackup_Prune_Reason_Last", QStringLiteral("最新几个"))},
        {kRetainDay, Tr(language, "QMBackup_Prune_Reason_Day", QStringLiteral("每日"))},
        {kRetainWeek, Tr(language, "QMBackup_Prune_Reason_Week", QStringLiteral("每周"))},
        {kRetainMonth, Tr(language, "QMBackup_Prune_Reason_Month", QStringLiteral("每月"))},
        {kRetainUnreadable, Tr(language, "QMBackup_Prune_Reason_Unreadable", QStringLiteral("状态无法读取"))},
        {kRetainNotCopied, Tr(language, "QMBackup_Prune_Reason_NotCopied", QStringLiteral("异地复制未校验"))},
        {kRetainNewer,
         Tr(language, "QMBackup_Prune_Reason_Newer", QStringLiteral("不完整，但比最新的完整时间点新"))},
        {kRetainNoRule, Tr(language, "QMBackup_Prune_Reason_NoRule", QStringLiteral("未设保留规则"))},
        {kRetainThisRun, Tr(language, "QMBackup_Prune_Reason_ThisRun", QStringLiteral("本次备份"))},
        {kRetainFuture, Tr(language, "QMBackup_Prune_Reason_Future", QStringLiteral("时间在未来"))},
        {kRetainOnlyCopy, lacking ? FormatText(Tr(language, "QMBackup_Prune_Reason_OnlyCopy",
                                                  QStringLiteral("较新的完整时间点没有表%s")),
                                               TableListText(language, *lacking))
                                  : Tr(language, "QMBackup_Prune_Reason_LastCopy",
                                       QStringLiteral("较新的完整时间点缺少它的表"))},
        {kRetainOtherScope, Tr(language, "QMBackup_Prune_Reason_OtherScope", QStringLiteral("备份范围不同"))},
        {kRetainRemoteKept,
         Tr(language, "QMBackup_Prune_Reason_RemoteKept", QStringLiteral("异地的时间点未能删除"))},
    };
}

// Joins the name of each bit that is set, in the order of ReasonNames and not of the bit values:
// kRetainWeek | kRetainDay gives "每日、每周" when the default texts are used.
QString ReasonsText(const LanguageTable& language, int reasons, const QStringList& lacking)
{
    QStringList parts;
    for (const auto& name : ReasonNames(language, &lacking))
        if (reasons & name.first)
            parts.append(name.second);
    return parts.join(Tr(language, "QMBackup_Prune_Reason_Separator", QStringLiteral("、")));
}

// A line for each time point the rule lets go that stays all the same, with its reasons:
// the last copy of a table and a stamp in the future in lines of their own.
void ReportKeptBeyondRule(const BackupContext& context, const RetentionPlan& plan,
                          const QString& databaseFolder)
{
    const LanguageTable& language = context.language;
    for (const RetentionPlan::Entry& entry : plan.entries) {
        const QString path = databaseFolder + entry.point.name;
        // Zero for an entry with nothing to explain, which then passes all three tests below
        // without a line.
        const int beyond = entry.BeyondRule();
        if (beyond & kRetainFuture)
            context.Report(
                FormatText(Tr(language, "QMBackup_Prune_Future",
                              QStringLiteral("时间点%s的时间晚于本次备份（时钟曾经超前？），保留")),
                           path),
                ReportColor::Blue, true);
        if (beyond & kRetainOnlyCopy)
            context.Report(
                FormatText(Tr(language, "QMBackup_Prune_OnlyCopy",
                              QStringLiteral("保留时间点%s：较新的完整时间点没有表%s，只能手动删除")),
                           {path, TableListText(language, entry.lacking)}),
                ReportColor::Blue, true);
        // Takes out the two reasons that have just had lines of their own. An entry with
        // kRetainFuture and kRetainNotCopied thus gets the line about the future and a second one
        // naming only the unverified copy.
        const int others = beyond & ~(kRetainFuture | kRetainOnlyCopy);
        if (others != kRetainNone)
            context.Report(FormatText(Tr(language, "QMBackup_Prune_Kept", QStringLiteral("保留时间点%s：%s")),
                                      {path, ReasonsText(language, others, entry.lacking)}),
                           ReportColor::Blue, true);
    }
}

// The summary line and, when time points stay beyond the rule, the count for each reason.
void ReportSummary(const BackupContext& context, const RetentionPlan& plan, const QString& format, int kept,
                   int deleted)
{
    // The caller counts what really happened, so a failed deletion is in neither number: of 8 time
    // points with 5 kept and 3 to go, one of which fails, the line says 5 kept and 2 deleted.
    context.Report(FormatText(format, {QString::number(kept), QString::number(deleted)}), ReportColor::Black,
                   true);
    const QString beyond = KeptBeyondRuleText(context.language, plan);
    if (!beyond.isEmpty())
        context.Report(beyond, ReportColor::Blue, true);
}

} // namespace

// Tells every reason of the entry, those of the rule itself included, whereas the lines written
// during pruning tell only the reasons beyond the rule.
QString RetainReasonText(const LanguageTable& language, const RetentionPlan::Entry& entry)
{
    if (entry.reasons == kRetainNone)
        return Tr(language, "QMBackup_Prune_Reason_Delete", QStringLiteral("删除"));
    return FormatText(Tr(language, "QMBackup_Prune_Reason_Keep", QStringLiteral("保留（%s）")),
                      ReasonsText(language, entry.reasons, entry.lacking));
}

// A time point is counted under each of its reasons, so the counts can add up to more than the
// number of time points that stay.
QString KeptBeyondRuleText(const LanguageTable& language, const RetentionPlan& plan)
{
    QStringList counts;
    for (const auto& name : ReasonNames(language, nullptr)) {
        // The predicate yields the masked bit, and any value other than zero counts as a match.
        const auto count = std::count_if(
            plan.entries.cbegin(), plan.entries.cend(),
            [&name](const RetentionPlan::Entry& entry) { return entry.BeyondRule() & name.first; });
        // Reasons that hold for no time point are left out, so an empty list afterwards means that
        // nothing stays beyond the rule.
        if (count == 0)
            continue;
        // A language with plurals has a text for one time point.
        const QString points = count == 1
                                   ? Tr(language, "QMBackup_Prune_Beyond_Count_ONE", QStringLiteral("%d个"))
                                   : Tr(language, "QMBackup_Prune_Beyond_Count", QStringLiteral("%d个"));
        counts.append(FormatText(Tr(language, "QMBackup_Prune_Beyond_Reason", QStringLiteral("%s（%s）")),
                                 {name.second, FormatText(points, int(count))}));
    }
    if (counts.isEmpty())
        return QString();
    return FormatText(Tr(language, "QMBackup_Prune_Beyond", QStringLiteral("超出保留规则而保留的时间点：%s")),
                      counts.join(Tr(language, "QMBackup_Prune_Beyond_Separator", QStringLiteral("；"))));
}

void PruneTimePoints(const BackupContext& context, RunTally* tally, const CDecisionRule& rule,
                     const QString& databaseFolder, const QString& stamp, const CopyVerified& copied,
                     RemoteStore* remote)
{
    // Without a retention rule nothing is listed, reported or deleted, on either side.
    if (!rule.m_retention.Enabled())
        return;
    const LanguageTable& language = context.language;
    context.Report(
        FormatText(Tr(language, "QMBackup_Prune_Start", QStringLiteral("按保留规则清理数据库%s的旧时间点")),
                   rule.m_strDatabase),
        ReportColor::Black, true);
    // Pairs the red line with the count, so that no failure in here is shown without also counting
    // for the run.
    auto fail = [&](const QString& text) {
        context.Report(text, ReportColor::Red, true);
        tally->Failed(text);
    };
    // Comes before the folder is listed, so that the list shows the folder as it is after the
    // clearing.
    ClearPruneLeftovers(databaseFolder);
    const QList<RetainedPoint> local = LocalTimePoints(databaseFolder, copied);
    // Read back from its manifest: a run that saved no table supersedes nothing.
    const bool ownHoldsTables =
        std::any_of(local.cbegin(), local.cend(), [&stamp](const RetainedPoint& point) {
            // All three must hold for the same entry: it is this run's time point, its manifest
            // reads as complete, and it names at least one table.
            return point.stamp == stamp && point.state == RetainedPoint::State::Complete &&
                   !point.tables.isEmpty();
        });
    // A run without failures can still end up here: when the rule lists only patterns and none
    // matches, ReportListMisses merely notes it and no table is saved. Going on would let an empty
    // time point stand in for older ones that hold data.
    if (!ownHoldsTables) {
        context.Report(FormatText(Tr(language, "QMBackup_Prune_NoTables",
                                     QStringLiteral("本次备份没有保存数据库%s的任何表，不清理旧时间点")),
                                  rule.m_strDatabase),
                       ReportColor::Blue, true);
        return;
    }
    // A run of another task that began after this one is no time point in the future.
    const RetentionRun run{std::max(stamp, CQMUtility::NowStamp()), stamp, rule.Scope()};

    QSet<QString> heldBack; // names whose remote copy could not be deleted
    // The remote comes first because its outcome decides which local time points may go; in the
    // other order a failed remote deletion would be known too late.
    if (remote) {
        QList<RetainedPoint> points;
        QString reason;
        if (!RemoteTimePoints(remote, rule.m_strDatabase, local, &points, &reason)) {
            fail(FormatText(Tr(language, "QMBackup_Prune_RemoteList",
                               QStringLiteral("不能列出异地的时间点%s，未删除任何时间点：")),
                            remote->Location(rule.m_strDatabase)) +
                 reason);
            return;
        }
        int kept = 0;
        int deleted = 0;
        // The remote has a plan of its own, made from its own list, because the two sides need not
        // hold the same time points.
        const RetentionPlan remotePlan = PlanRetention(points, rule.m_retention, run);
        for (const RetentionPlan::Entry& entry : remotePlan.entries) {
            if (!entry.Deleted()) {
                ++kept;
                continue;
            }
            // Paths on the remote begin with the database's name, as in "shop/" followed by the
            // name of the time point.
            const QString relative = rule.m_strDatabase + QLatin1Char('/') + entry.point.name;
            if (remote->Remove(relative, &reason)) {
                ++deleted;
                context.Report(FormatText(Tr(language, "QMBackup_Prune_RemoteDeleted",
                                             QStringLiteral("已删除异地时间点%s")),
                                          remote->Location(relative)),
                               ReportColor::Black, true);
            } else {
                // Kept by name, which is how the local plan below finds the matching entry. The
                // loop goes on, so one failed deletion does not hold up the others.
                heldBack.insert(entry.point.name);
                fail(FormatText(Tr(language, "QMBackup_Prune_Failed", QStringLiteral("时间点%s删除失败：")),
                                remote->Location(relative)) +
                     reason);
            }
        }
        ReportSummary(
            context, remotePlan,
            Tr(language, "QMBackup_Prune_RemoteSummary", QStringLiteral("异地保留%d个时间点，删除%d个")),
            kept, deleted);
    }

    // Only entries about to be deleted get the extra bit; those that stay anyway keep their own
    // reasons. It has to be set before the report and the deletion loop, so that both treat these
    // time points as kept.
    RetentionPlan plan = PlanRetention(local, rule.m_retention, run);
    for (RetentionPlan::Entry& entry : plan.entries)
        if (entry.Deleted() && heldBack.contains(entry.point.name))
            entry.reasons |= kRetainRemoteKept;
    // Runs before the deletions, while each path it names is still in the folder, and after the
    // remote's failures have been entered in the plan.
    ReportKeptBeyondRule(context, plan, databaseFolder);
    int kept = 0;
    int deleted = 0;
    for (const RetentionPlan::Entry& entry : plan.entries) {
        if (!entry.Deleted()) {
            ++kept;
            continue;
        }
        QString reason;
        // A failure is reported and counted, and the loop moves on to the next entry.
        if (RemoveLocalTimePoint(databaseFolder, entry.point.name, &reason)) {
            ++deleted;
            context.Report(
                FormatText(Tr(language, "QMBackup_Prune_Deleted", QStringLiteral("已删除时间点%s")),
                           databaseFolder + entry.point.name),
                ReportColor::Black, true);
        } else {
            fail(FormatText(Tr(language, "QMBackup_Prune_Failed", QStringLiteral("时间点%s删除失败：")),
                            databaseFolder + entry.point.name) +
                 reason);
        }
    }
    ReportSummary(context, plan,
                  Tr(language, "QMBackup_Prune_Summary", QStringLiteral("保留%d个时间点，删除%d个")), kept,
                  deleted);
}

void PruneAfterRun(const BackupContext& context, RunTally* tally, const CDecisionRule& rule,
                   const QString& databaseFolder, const QString& stamp)
{
    // Without a copy target there is no remote to prune and no copy to verify, so an empty
    // CopyVerified is passed and only the local folder is handled.
    if (rule.m_strCopyTo.isEmpty()) {
        PruneTimePoints(context, tally, rule, databaseFolder, stamp, CopyVerified());
        return;
    }
    RemoteStore remote(rule.m_strCopyTo, &context.language);
    // Lets the remote store ask, while it works, whether the run is to stop.
    remote.SetStop([&context] { return context.StopRequested(); });
    // A copy counts only if it was verified for the present target. After m_strCopyTo is changed,
    // older time points with a record for the former target alone therefore stay. The store and
    // the captured references are used only during this call, so locals are enough.
    PruneTimePoints(
        context, tally, rule, databaseFolder, stamp,
        [&](const QString& point) { return OffsiteCopyVerified(databaseFolder, point, rule.m_strCopyTo); },
        &remote);
}

} // namespace qmbackup
