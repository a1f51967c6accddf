#include "DatabasePruning.h"

#include "BackupContext.h"
#include "DecisionRule.h"
#include "LanguageTable.h"
#include "OffsiteRecord.h"
#include "RemoteStore.h"
#include "RunTally.h"
#include "TextFormat.h"

#include <QPair>
#include <QSet>

namespace qmbackup {

QString RetainReasonText(const LanguageTable& language, int reasons)
{
    if (reasons == kRetainNone)
        return Tr(language, "QMBackup_Prune_Reason_Delete", QStringLiteral("删除"));
    const QPair<int, QString> names[] = {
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
    };
    QStringList parts;
    for (const auto& name : names)
        if (reasons & name.first)
            parts.append(name.second);
    return FormatText(Tr(language, "QMBackup_Prune_Reason_Keep", QStringLiteral("保留（%s）")),
                      parts.join(Tr(language, "QMBackup_Prune_Reason_Separator", QStringLiteral("、"))));
}

void PruneTimePoints(const BackupContext& context, RunTally* tally, const CDecisionRule& rule,
                     const QString& databaseFolder, const CopyVerified& copied, RemoteStore* remote)
{
    if (!rule.m_retention.Enabled())
        return;
    const LanguageTable& language = context.language;
    context.Report(
        FormatText(Tr(language, "QMBackup_Prune_Start", QStringLiteral("按保留规则清理数据库%s的旧时间点")),
                   rule.m_strDatabase),
        ReportColor::Black, true);
    auto fail = [&](const QString& text) {
        context.Report(text, ReportColor::Red, true);
        tally->Failed(text);
    };
    ClearPruneLeftovers(databaseFolder);
    const QList<RetainedPoint> local = LocalTimePoints(databaseFolder, copied);

    QSet<QString> heldBack; // names whose remote copy could not be deleted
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
        for (const RetentionPlan::Entry& entry : PlanRetention(points, rule.m_retention).entries) {
            if (!entry.Deleted()) {
                ++kept;
                continue;
            }
            const QString relative = rule.m_strDatabase + QLatin1Char('/') + entry.point.name;
            if (remote->Remove(relative, &reason)) {
                ++deleted;
                context.Report(FormatText(Tr(language, "QMBackup_Prune_RemoteDeleted",
                                             QStringLiteral("已删除异地时间点%s")),
                                          remote->Location(relative)),
                               ReportColor::Black, true);
            } else {
                heldBack.insert(entry.point.name);
                fail(FormatText(Tr(language, "QMBackup_Prune_Failed", QStringLiteral("时间点%s删除失败：")),
                                remote->Location(relative)) +
                     reason);
            }
        }
        context.Report(FormatText(Tr(language, "QMBackup_Prune_RemoteSummary",
                                     QStringLiteral("异地保留%d个时间点，删除%d个")),
                                  {QString::number(kept), QString::number(deleted)}),
                       ReportColor::Black, true);
    }

    int kept = 0;
    int deleted = 0;
    for (const RetentionPlan::Entry& entry : PlanRetention(local, rule.m_retention).entries) {
        if (!entry.Deleted() || heldBack.contains(entry.point.name)) {
            ++kept;
            continue;
        }
        QString reason;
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
    context.Report(
        FormatText(Tr(language, "QMBackup_Prune_Summary", QStringLiteral("保留%d个时间点，删除%d个")),
                   {QString::number(kept), QString::number(deleted)}),
        ReportColor::Black, true);
}

void PruneAfterRun(const BackupContext& context, RunTally* tally, const CDecisionRule& rule,
                   const QString& databaseFolder)
{
    if (rule.m_strCopyTo.isEmpty()) {
        PruneTimePoints(context, tally, rule, databaseFolder, CopyVerified());
        return;
    }
    RemoteStore remote(rule.m_strCopyTo, &context.language);
    remote.SetStop([&context] { return context.StopRequested(); });
    PruneTimePoints(
        context, tally, rule, databaseFolder,
        [&databaseFolder](const QString& stamp) { return OffsiteCopyVerified(databaseFolder, stamp); },
        &remote);
}

} // namespace qmbackup
