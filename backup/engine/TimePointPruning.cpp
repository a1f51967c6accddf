/*
 * Lists the time points of one database, in the local folder and on a remote store, as
 * RetainedPoint values, and removes local ones. Both listings judge a point by its manifest
 * through ReadManifestInto. The remote listing takes the local one as input, so that a manifest is
 * fetched just for folders not known locally. A folder is removed in two steps, a rename and a
 * delete, and ClearPruneLeftovers finishes deletes that were cut short.
 */
#include "TimePointPruning.h"

#include "BackupManifest.h"
#include "RemoteStore.h"
#include "TimePoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qmbackup {

namespace {

// RemoveLocalTimePoint renames to this prefix and ClearPruneLeftovers searches for it; leftovers
// under a changed prefix would no longer be found.
const QString kPrunePrefix = QStringLiteral(".qmbackup-prune-");

} // namespace

void ReadManifestInto(bool loaded, const BackupManifest& manifest, RetainedPoint* point)
{
    // A manifest of another layout counts like one that could not be loaded; scope and tables then
    // stay as they were.
    if (!loaded || manifest.layout != BackupManifest::Layout::TimePoint) {
        point->state = RetainedPoint::State::Unreadable;
        return;
    }
    point->state = manifest.outcome == BackupManifest::Outcome::Complete ? RetainedPoint::State::Complete
                                                                         : RetainedPoint::State::Incomplete;
    point->scope = manifest.scope;
    for (const ManifestItem& item : manifest.items)
        if (item.kind == ManifestItem::Kind::Table && item.state == ManifestItem::State::Saved)
            point->tables.insert(item.name);
}

QList<RetainedPoint> LocalTimePoints(const QString& databaseFolder, const CopyVerified& copied)
{
    QList<RetainedPoint> points;
    const QDir dir(databaseFolder);
    // Links are no time points of this folder: never followed, never removed.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
        if (info.isSymLink())
            continue;
        const QString name = info.fileName();
        const bool archive = info.isFile();
        if (!TimePoint::IsName(name, archive))
            continue;
        RetainedPoint point;
        point.name = name;
        point.stamp = TimePoint::StampOf(name);
        const std::optional<TimePoint> read = TimePoint::At(info.filePath());
        const BackupManifest* manifest = read ? read->Manifest() : nullptr;
        // The empty manifest just gives the reference something to bind to: with loaded false the
        // point becomes Unreadable.
        ReadManifestInto(manifest != nullptr, manifest ? *manifest : BackupManifest(), &point);
        // Without a callback no point is marked, since an empty std::function tests false.
        point.notCopied = copied && !copied(point.stamp);
        points.append(point);
    }
    return points;
}

bool RemoteTimePoints(RemoteStore* remote, const QString& database, const QList<RetainedPoint>& local,
                      QList<RetainedPoint>* points, QString* reason)
{
    QStringList entries;
    // Returns before the clear below, so a failed listing leaves the caller's points untouched.
    if (!remote->List(database, &entries, reason))
        return false;
    QHash<QString, RetainedPoint> known;
    for (const RetainedPoint& point : local)
        known.insert(point.name, point);
    // Holds the fetched manifests and deletes them when the function returns.
    QTemporaryDir scratch;
    points->clear();
    for (const QString& entry : std::as_const(entries)) {
        // The store's listing marks a folder by a trailing slash, which is cut off before the name
        // is checked.
        const bool folder = entry.endsWith(QLatin1Char('/'));
        const QString name = folder ? entry.chopped(1) : entry;
        if (!TimePoint::IsName(name, !folder))
            continue;
        RetainedPoint point;
        point.name = name;
        point.stamp = TimePoint::StampOf(name);
        // Reuses the state, scope and tables read locally. An archive unknown here is not fetched
        // and keeps the state a new RetainedPoint has.
        if (known.contains(name)) {
            point = known.value(name);
            // The copy there needs no copy of its own.
            point.notCopied = false;
        } else if (folder && scratch.isValid()) {
            const QString copy = scratch.filePath(name);
            QString ignored;
            BackupManifest manifest;
            // Load runs only after a successful fetch. A failure of either makes this one point
            // Unreadable and does not fail the listing, so the fetch's reason is dropped.
            const bool loaded =
                remote->Fetch(database + QLatin1Char('/') + name + QLatin1Char('/') +
                                  BackupManifest::kFileName,
                              copy + QLatin1Char('/') + BackupManifest::kFileName, &ignored) &&
                BackupManifest::Load(copy, &manifest);
            ReadManifestInto(loaded, manifest, &point);
        }
        points->append(point);
    }
    return true;
}

bool RemoveLocalTimePoint(const QString& databaseFolder, const QString& name, QString* reason)
{
    const QString path = QDir(databaseFolder).filePath(name);
    const QFileInfo info(path);
    if (info.isFile()) {
        QFile file(path);
        if (file.remove())
            return true;
        *reason = file.errorString();
        return false;
    }
    const QString work = QDir(databaseFolder).filePath(kPrunePrefix + name);
    // Within one folder the rename takes the whole time point out of its name at once, so a delete
    // that stops halfway leaves no partial folder under that name. If the rename fails, nothing
    // has been deleted.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(work).constData()) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Whatever stays of it is hidden and goes with the next pruning.
    errno = 0;
    // removeRecursively returns just a bool, so the reason comes from errno, cleared beforehand to
    // shut out an older error; EIO stands in when it is still 0.
    if (!QDir(work).removeRecursively()) {
        *reason = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
        return false;
    }
    return true;
}

void ClearPruneLeftovers(const QString& databaseFolder)
{
    const QDir dir(databaseFolder);
    // QDir::Hidden is needed because the prefix starts with a dot.
    for (const QFileInfo& info : dir.entryInfoList({kPrunePrefix + QLatin1Char('*')},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // A link is left alone, so nothing is deleted through it. A delete that fails here is not
        // reported, and the folder is found again on the next call.
        if (!info.isSymLink())
            QDir(info.filePath()).removeRecursively();
    }
}

} // namespace qmbackup
