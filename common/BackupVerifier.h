#pragma once

#include "BackupManifest.h"

#include <QList>
#include <QString>

#include <functional>

class TimePoint;

// The state of one item of a backup, found by comparing it with its manifest. Needs
// neither a server nor a display.
struct VerifiedItem
{
    enum class Status
    {
        Ok,          // present, size and SHA-256 as recorded
        Damaged,     // present but its content, size or archive differs or cannot be read
        Missing,     // recorded as saved but not there
        Incomplete,  // recorded as failed or never reached by its run
        Unverifiable // no manifest describes it (an older or a foreign backup)
    };

    // Why a Damaged item is damaged.
    enum class Cause
    {
        Content,        // its content, size or archive differs from its record or cannot be read
        NotRegularFile, // a pipe, a device or a socket (or a link to one): never read
        ManifestDamaged // the manifest that would describe it cannot be read
    };

    QString location; // path of the item below the checked path, '/'-separated
    QString file;     // the item's own file name
    QString table;    // the exact table name, when the item is a table
    ManifestItem::Kind kind = ManifestItem::Kind::Table;
    Status status = Status::Unverifiable;
    Cause cause = Cause::Content;
};

// Checks backups against their manifests: a time-point folder, a time-point archive, a
// database folder (its time points and its table archives), or a whole backup root.
class BackupVerifier
{
public:
    // Called before each item is checked, with the number of items done and found so far.
    using Progress = std::function<void(int done, int total)>;

    // Every item below `path`, in listing order. False when `path` is not a backup at all
    // (nothing to check there).
    static bool Verify(const QString& path, QList<VerifiedItem>* items,
                       const Progress& progress = Progress());

    // One time point, as TimePoint read it: a folder, an archive, or a database folder's
    // table archives against the folder's manifest.
    static QList<VerifiedItem> VerifyTimePoint(const TimePoint& point, const Progress& progress = Progress());
};
