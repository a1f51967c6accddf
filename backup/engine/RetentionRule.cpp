#include "RetentionRule.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace qmbackup {

namespace {

// The number of a period, rising by one from each period to the next.
qint64 DayIndex(const QDate& date)
{
    return date.toJulianDay();
}

qint64 WeekIndex(const QDate& date)
{
    // The Monday of the date's ISO week, in weeks.
    return (date.toJulianDay() - (date.dayOfWeek() - 1)) / 7;
}

qint64 MonthIndex(const QDate& date)
{
    return qint64(date.year()) * 12 + date.month() - 1;
}

// Marks, with `reason`, the newest complete time point of each of the last `count`
// periods up to the anchor's. `complete` is newest first.
void KeepPerPeriod(const QList<RetentionPlan::Entry*>& complete, int count, qint64 (*index)(const QDate&),
                   const QDate& anchor, int reason)
{
    if (count <= 0)
        return;
    const qint64 last = index(anchor);
    qint64 taken = last + 1; // the period whose newest time point was marked last
    for (RetentionPlan::Entry* entry : complete) {
        const qint64 period = index(StampDate(entry->point.stamp));
        if (period <= last - count)
            break;
        if (period < taken) {
            entry->reasons |= reason;
            taken = period;
        }
    }
}

} // namespace

QDate StampDate(const QString& stamp)
{
    if (stamp.size() != 14)
        return QDate();
    return QDateTime::fromString(stamp, QStringLiteral("yyyyMMddhhmmss")).date();
}

RetentionPlan PlanRetention(const QList<RetainedPoint>& points, const RetentionRule& rule)
{
    RetentionPlan plan;
    for (const RetainedPoint& point : points) {
        RetentionPlan::Entry entry;
        entry.point = point;
        // A stamp that is no date is a state the rule cannot read.
        if (!StampDate(point.stamp).isValid())
            entry.point.state = RetainedPoint::State::Unreadable;
        plan.entries.append(entry);
    }
    std::stable_sort(plan.entries.begin(), plan.entries.end(),
                     [](const RetentionPlan::Entry& a, const RetentionPlan::Entry& b) {
                         return a.point.stamp > b.point.stamp;
                     });

    QList<RetentionPlan::Entry*> complete;
    for (RetentionPlan::Entry& entry : plan.entries) {
        if (entry.point.state == RetainedPoint::State::Complete)
            complete.append(&entry);
        else if (entry.point.state == RetainedPoint::State::Unreadable)
            entry.reasons |= kRetainUnreadable;
        if (entry.point.notCopied)
            entry.reasons |= kRetainNotCopied;
        if (!rule.Enabled())
            entry.reasons |= kRetainNoRule;
    }
    if (!complete.isEmpty()) {
        complete.first()->reasons |= kRetainNewest;
        for (int i = 0; i < complete.size() && i < rule.keep; ++i)
            complete[i]->reasons |= kRetainLast;
        const QDate anchor = StampDate(complete.first()->point.stamp);
        KeepPerPeriod(complete, rule.days, DayIndex, anchor, kRetainDay);
        KeepPerPeriod(complete, rule.weeks, WeekIndex, anchor, kRetainWeek);
        KeepPerPeriod(complete, rule.months, MonthIndex, anchor, kRetainMonth);
    }
    const QString newestComplete = complete.isEmpty() ? QString() : complete.first()->point.stamp;
    for (RetentionPlan::Entry& entry : plan.entries) {
        if (entry.point.state == RetainedPoint::State::Incomplete && entry.point.stamp >= newestComplete)
            entry.reasons |= kRetainNewer;
    }
    return plan;
}

} // namespace qmbackup
