#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace qmbackup {

// Which time points of a database survive a pruning: the newest `keep` complete ones, and
// the newest complete one of each of the last `days` calendar days, `weeks` ISO weeks
// (Monday to Sunday) and `months` calendar months. The periods are counted back from the
// date of the newest complete time point, not from today, so that a server that stopped
// backing up for a while does not lose its last backups to the calendar. All zero: no rule.
struct RetentionRule
{
    int keep = 0;
    int days = 0;
    int weeks = 0;
    int months = 0;

    bool Enabled() const { return keep > 0 || days > 0 || weeks > 0 || months > 0; }
    bool operator==(const RetentionRule& other) const
    {
        return keep == other.keep && days == other.days && weeks == other.weeks && months == other.months;
    }
};

// One time point of a database folder (or of its copy on a remote), as the rule sees it.
struct RetainedPoint
{
    enum class State
    {
        Complete,   // its manifest says the run ended complete
        Incomplete, // its run failed, was stopped or died
        Unreadable  // no manifest, or one that cannot be read: the rule cannot judge it
    };

    QString name;  // "<stamp>" for a folder, "<stamp>.zip" for an archive
    QString stamp; // yyyyMMddhhmmss from the name
    State state = State::Unreadable;
    bool notCopied = false; // its database's copy is asked for and none was verified
};

// Why a time point stays; none means it goes.
enum RetainReason
{
    kRetainNone = 0,
    kRetainNewest = 1 << 0,     // the newest complete time point, always
    kRetainLast = 1 << 1,       // one of the newest `keep` complete ones
    kRetainDay = 1 << 2,        // the newest complete one of its day
    kRetainWeek = 1 << 3,       // the newest complete one of its week
    kRetainMonth = 1 << 4,      // the newest complete one of its month
    kRetainUnreadable = 1 << 5, // its state cannot be read
    kRetainNotCopied = 1 << 6,  // no verified off-site copy of it yet
    kRetainNewer = 1 << 7,      // incomplete, but no complete time point is newer
    kRetainNoRule = 1 << 8      // no rule is set
};

struct RetentionPlan
{
    struct Entry
    {
        RetainedPoint point;
        int reasons = kRetainNone; // RetainReason bits
        bool Deleted() const { return reasons == kRetainNone; }
    };
    QList<Entry> entries; // newest first
};

// The rule applied to a list of time points (in any order). Incomplete time points never
// count for the rule; one older than the newest complete time point goes (a complete one
// superseded it), a newer one stays. Unreadable ones and ones without their verified copy
// always stay. Pure: reads no file and no clock.
RetentionPlan PlanRetention(const QList<RetainedPoint>& points, const RetentionRule& rule);

// The date of a stamp (yyyyMMddhhmmss); invalid when the text is not one.
QDate StampDate(const QString& stamp);

} // namespace qmbackup
