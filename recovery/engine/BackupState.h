#pragma once

#include "BackupVerifier.h"
#include "TimePoint.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>

class LanguageTable;

namespace qmrecovery {

// What a time point's manifest says about its run, read without checking any item.
struct TimePointState
{
    enum class Kind
    {
        Complete,   // the run finished and saved every item
        Incomplete, // the run was stopped, died, or some items failed
        Unverified, // no manifest: an older or a foreign backup, restorable as before
        Unreadable, // a time-point archive whose directory cannot be read
        Damaged,    // items checked against the manifest: some damaged or missing
        // The manifest is there but cannot be read: no item can be checked, so every
        // one counts as damaged, never as an older backup without a manifest.
        ManifestDamaged
    };
    // How the run that wrote the manifest ended.
    enum class RunEnd
    {
        Finished,
        Stopped,
        Unfinished, // the manifest still says "running": the run died or still goes on
        Interrupted // the run died; the next run of the database found it so
    };
    Kind kind = Kind::Unverified;
    RunEnd runEnd = RunEnd::Finished;
    int failed = 0;                   // items whose dump or archive failed
    int notSaved = 0;                 // items the run never reached
    int damaged = 0;                  // after a check: items that fail their checksum
    int missing = 0;                  // after a check: items recorded as saved and not there
    bool bManifestNotRegular = false; // ManifestDamaged: a pipe, device or socket, never read
    QStringList schemaItems;          // the items the manifest names as views, routines and events
};

// The state of a time point as its manifest tells it.
TimePointState ReadTimePointState(const TimePoint& point);
// "完整", "不完整：…" with the counts, "未校验（没有清单）", "已损坏：无法读取压缩文件",
// "已损坏：清单…" or "已损坏：…" with the counts of a check.
QString TimePointStateText(const LanguageTable& language, const TimePointState& state);

// A time point with every item checked against its manifest.
struct TimePointCheck
{
    TimePointState state;
    // By catalogue item, the items that are not fine: damaged, missing, failed or not saved.
    QHash<QString, VerifiedItem::Status> problems;
    // Why a damaged item is damaged, for those not damaged by their content.
    QHash<QString, VerifiedItem::Cause> causes;
    // Items the manifest records that the catalogue does not list (never saved, or gone).
    QStringList absent;
};

// Reads every item once, so it belongs on a worker thread; `progress` is told the items
// done of those found. A complete run's state becomes Damaged when an item is damaged or
// missing, so that it says 完整 only when every item is.
TimePointCheck CheckTimePoint(const TimePoint& point,
                              const BackupVerifier::Progress& progress = BackupVerifier::Progress());

// Why an item cannot be trusted: "校验失败（文件已损坏）", "文件缺失", "备份时失败或未保存";
// a damaged item that is no regular file or lies under a manifest that cannot be read
// says so.
QString ProblemText(const LanguageTable& language, VerifiedItem::Status status,
                    VerifiedItem::Cause cause = VerifiedItem::Cause::Content);
// The text of an item of `check.problems`.
QString ProblemText(const LanguageTable& language, const TimePointCheck& check, const QString& item);
// The label of the schema item.
QString SchemaItemLabel(const LanguageTable& language);
// How pages and lines name a time point entry: its date and time, or for the table
// archives of a database folder "每个表的最新备份".
QString TimePointName(const LanguageTable& language, const QString& entry);

// The items that are among `chosen`, and the others, each part in the items' order.
std::pair<QStringList, QStringList> SplitItems(const QStringList& items, const QStringList& chosen);

} // namespace qmrecovery
