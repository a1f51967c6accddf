#pragma once

#include "BackupManifest.h"

#include <QDate>
#include <QList>
#include <QSet>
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
    ManifestScope scope;    // unknown for a manifest written before it was recorded
    QSet<QString> tables;   // the tables it holds whole
};

// Why a time point stays; none means it goes.
enum RetainReason
{
    kRetainNone = 0,
    kRetainNewest = 1 << 0,      // the newest complete time point, always
    kRetainLast = 1 << 1,        // one of the newest `keep` complete ones
    kRetainDay = 1 << 2,         // the newest complete one of its day
    kRetainWeek = 1 << 3,        // the newest complete one of its week
    kRetainMonth = 1 << 4,       // the newest complete one of its month
    kRetainUnreadable = 1 << 5,  // its state cannot be read
    kRetainNotCopied = 1 << 6,   // no verified off-site copy of it yet
    kRetainNewer = 1 << 7,       // incomplete, but no complete time point is newer
    kRetainNoRule = 1 << 8,      // no rule is set
    kRetainThisRun = 1 << 9,     // the time point the run has just made
    kRetainFuture = 1 << 10,     // stamped later than the run: a clock once ahead
    kRetainOnlyCopy = 1 << 11,   // holds tables no newer complete time point of its scope holds
    kRetainOtherScope = 1 << 12, // made by orders of another scope: their own runs prune it
    kRetainRemoteKept = 1 << 13  // its off-site copy could not be deleted: it stays here too
};

// The reasons of the rule itself. A time point kept for none of them is kept beyond the
// rule, and the operator is told why.
constexpr int kRetainByRule =
    kRetainNewest | kRetainLast | kRetainDay | kRetainWeek | kRetainMonth | kRetainNoRule | kRetainThisRun;

struct RetentionPlan
{
    struct Entry
    {
        RetainedPoint point;
        int reasons = kRetainNone; // RetainReason bits
        QStringList lacking;       // with kRetainOnlyCopy: the tables newer ones lack, sorted
        bool Deleted() const { return reasons == kRetainNone; }
        // The reasons it stays although the rule lets it go; none when the rule keeps it.
        int BeyondRule() const { return (reasons & kRetainByRule) ? kRetainNone : reasons; }
    };
    QList<Entry> entries; // newest first
};

// The run the plan is made for.
struct RetentionRun
{
    QString now;         // yyyyMMddhhmmss: a later stamp is in the future
    QString own;         // the stamp of the time point the run made; empty for a dry run
    ManifestScope scope; // the run's orders; unknown for a dry run, which plans every scope found
};

// The rule applied to a list of time points (in any order), within the run's scope. Only
// complete time points that hold a table count for the rule. One the rule does not keep
// goes only when a newer one that counts, of its scope, holds every table it holds: the
// last copy of a table stays. A time point of unknown scope (an older manifest) is
// planned with the run's but goes only when one of the run's scope holds all its tables;
// in a dry run it goes only when the plans of every scope let it go. Time points of
// other scopes, the run's own, stamps in the future, unreadable ones and ones without
// their verified copy always stay. Pure: reads no file and no clock.
RetentionPlan PlanRetention(const QList<RetainedPoint>& points, const RetentionRule& rule,
                            const RetentionRun& run);

// The date of a stamp (yyyyMMddhhmmss); invalid when the text is not one.
QDate StampDate(const QString& stamp);

} // namespace qmbackup
