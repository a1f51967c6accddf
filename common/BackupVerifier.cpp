#include "BackupVerifier.h"

#include "ArchiveReader.h"
#include "NameOrder.h"
#include "TableFileName.h"
#include "TimePoint.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

using Status = VerifiedItem::Status;
using Cause = VerifiedItem::Cause;
using Reading = BackupManifest::Reading;

// An item's state and, when damaged, why.
struct Finding
{
    Status status;
    Cause cause = Cause::Content;
};

// What an archive entry holds, read through once.
struct EntryDigest
{
    bool readable = false; // read to the end with its CRC and size checked
    ArchiveEntryDigest digest;
    QByteArray content; // kept only for the manifest entry
};

EntryDigest DigestCurrentEntry(ArchiveReader* reader, bool keep)
{
    EntryDigest entry;
    // The manifest is kept to be parsed: no more of it than a manifest may hold.
    const ArchiveReader::Sink sink = [&entry](const char* data, qsizetype size) {
        if (entry.content.size() + size > BackupManifest::kMaxBytes)
            return false;
        entry.content.append(data, size);
        return true;
    };
    entry.readable = reader->ReadThrough(&entry.digest, keep ? sink : ArchiveReader::Sink());
    return entry;
}

// Reads every entry of an archive; false when it cannot be opened or its directory read,
// with *cause saying whether it is no regular file at all.
bool DigestArchive(const QString& path, QList<QString>* order, QHash<QString, EntryDigest>* entries,
                   Cause* cause, const BackupVerifier::Progress& progress = BackupVerifier::Progress())
{
    ArchiveReader reader(path);
    *cause = reader.NotRegular() ? Cause::NotRegularFile : Cause::Content;
    return reader.Walk([&](const QString& name) {
        if (progress)
            progress(int(order->size()), int(reader.EntryCount()));
        order->append(name);
        entries->insert(name, DigestCurrentEntry(&reader, name == BackupManifest::kFileName));
        return true;
    });
}

QStringList Sorted(QStringList names)
{
    SortNames(&names);
    return names;
}

QStringList Entries(const QString& folder, QDir::Filters filters)
{
    // Hidden names are work in progress of a run, never part of a backup.
    return Sorted(QDir(folder).entryList(filters | QDir::NoDotAndDotDot));
}

ManifestItem::Kind KindOfFile(const QString& file)
{
    if (file == QLatin1String("my.ini"))
        return ManifestItem::Kind::Settings;
    return ManifestItem::Kind::Table;
}

VerifiedItem MakeItem(const QString& prefix, const QString& file, Finding finding,
                      const ManifestItem* recorded = nullptr)
{
    VerifiedItem item;
    item.location = prefix + file;
    item.file = file;
    item.status = finding.status;
    item.cause = finding.cause;
    if (recorded) {
        item.kind = recorded->kind;
        item.table = recorded->name;
    } else {
        item.kind = KindOfFile(file);
        item.table = item.kind == ManifestItem::Kind::Table ? TableFileName::TableOf(file) : QString();
    }
    return item;
}

Status Compare(const ManifestItem& recorded, bool readable, qint64 bytes, const QByteArray& sha256)
{
    if (recorded.state != ManifestItem::State::Saved)
        return Status::Incomplete;
    if (!readable || bytes != recorded.bytes || sha256 != recorded.sha256)
        return Status::Damaged;
    return Status::Ok;
}

// A file against its record, read no further than one byte past the recorded size.
Finding CompareFile(const ManifestItem& recorded, const QString& path)
{
    qint64 bytes = -1;
    RegularOpen opened = RegularOpen::Failed;
    const QByteArray sha = Sha256OfFile(path, &bytes, std::max<qint64>(recorded.bytes, 0), &opened);
    if (opened == RegularOpen::NotRegular)
        return {Status::Damaged, Cause::NotRegularFile};
    if (opened == RegularOpen::Missing)
        return {Status::Missing}; // a link leading nowhere
    return {Compare(recorded, !sha.isEmpty(), bytes, sha)};
}

// What a manifest that exists but cannot be read makes of the files it would describe.
Finding ManifestFinding(Reading reading)
{
    return {Status::Damaged, reading == Reading::NotRegular ? Cause::NotRegularFile : Cause::Content};
}

// Every file present, and the manifest itself, damaged: nothing there can be checked.
QList<VerifiedItem> UnderDamagedManifest(const QString& prefix, Reading reading, const QStringList& present)
{
    QList<VerifiedItem> items{MakeItem(prefix, BackupManifest::kFileName, ManifestFinding(reading))};
    for (const QString& file : present)
        items.append(MakeItem(prefix, file, {Status::Damaged, Cause::ManifestDamaged}));
    return items;
}

// The names of `files` in `folder` that are, after following links, neither a regular
// file nor missing: pipes, devices, sockets.
QStringList NotRegularFiles(const QString& folder, const QStringList& files)
{
    QStringList names;
    for (const QString& file : files) {
        const QFileInfo info(QDir(folder).filePath(file));
        if (info.exists() && !info.isFile())
            names.append(file);
    }
    return names;
}

// Items the manifest records, then files present but not recorded, in listing order. A
// present file that is no regular file is damaged even where no manifest describes it.
QList<VerifiedItem> Merge(const QString& prefix, const BackupManifest* manifest, const QStringList& present,
                          const std::function<Finding(const ManifestItem&)>& check,
                          const BackupVerifier::Progress& progress = BackupVerifier::Progress(),
                          const QStringList& notRegular = QStringList())
{
    QList<VerifiedItem> items;
    QStringList files = present;
    if (manifest)
        for (const ManifestItem& recorded : manifest->items)
            if (!files.contains(recorded.file))
                files.append(recorded.file);
    const QStringList sorted = Sorted(files);
    for (const QString& file : sorted) {
        if (progress)
            progress(int(items.size()), int(sorted.size()));
        const ManifestItem* recorded = manifest ? manifest->Find(file) : nullptr;
        if (!recorded && notRegular.contains(file))
            items.append(MakeItem(prefix, file, {Status::Damaged, Cause::NotRegularFile}));
        else if (!recorded)
            items.append(MakeItem(prefix, file, {Status::Unverifiable}));
        else if (recorded->state != ManifestItem::State::Saved)
            items.append(MakeItem(prefix, file, {Status::Incomplete}, recorded));
        else if (!present.contains(file))
            items.append(MakeItem(prefix, file, {Status::Missing}, recorded));
        else
            items.append(MakeItem(prefix, file, check(*recorded), recorded));
    }
    return items;
}

// A run's log (Log<stamp>.log) lies beside its items and is none of them.
bool IsRunLog(const QString& file)
{
    return file.startsWith(QLatin1String("Log")) && file.endsWith(QLatin1String(".log"));
}

QList<VerifiedItem>
VerifyTimePointFolder(const QString& folder, const QString& prefix,
                      const BackupVerifier::Progress& progress = BackupVerifier::Progress())
{
    BackupManifest manifest;
    const Reading reading = BackupManifest::Read(folder, &manifest);
    // Pipes, devices and sockets count as present: they are found damaged, never read.
    QStringList present;
    for (const QString& file : Entries(folder, QDir::Files | QDir::System))
        if (file != BackupManifest::kFileName && !IsRunLog(file))
            present.append(file);
    if (reading == Reading::NotRegular || reading == Reading::Unreadable)
        return UnderDamagedManifest(prefix, reading, present);
    return Merge(
        prefix, reading == Reading::Loaded ? &manifest : nullptr, present,
        [&](const ManifestItem& recorded) {
            return CompareFile(recorded, QDir(folder).filePath(recorded.file));
        },
        progress, NotRegularFiles(folder, present));
}

QList<VerifiedItem>
VerifyTimePointArchive(const QString& archive, const QString& prefix,
                       const BackupVerifier::Progress& progress = BackupVerifier::Progress())
{
    QList<QString> order;
    QHash<QString, EntryDigest> entries;
    const QString own = QFileInfo(archive).fileName();
    Cause cause = Cause::Content;
    if (!DigestArchive(archive, &order, &entries, &cause, progress))
        return {MakeItem(prefix, own, {Status::Damaged, cause})};

    BackupManifest manifest;
    const auto recordedManifest = entries.constFind(BackupManifest::kFileName);
    const bool haveManifest = recordedManifest != entries.cend() && recordedManifest->readable &&
                              BackupManifest::FromJson(recordedManifest->content, &manifest);
    if (recordedManifest != entries.cend() && !haveManifest)
        return {MakeItem(prefix, own, {Status::Damaged, Cause::ManifestDamaged})};
    QStringList present = order;
    present.removeAll(BackupManifest::kFileName);
    return Merge(prefix + own + QLatin1Char('/'), haveManifest ? &manifest : nullptr, present,
                 [&](const ManifestItem& recorded) {
                     const EntryDigest& entry = entries[recorded.file];
                     return Finding{
                         Compare(recorded, entry.readable, entry.digest.bytes, entry.digest.sha256)};
                 });
}

QList<VerifiedItem> VerifyArchivesIn(const QString& folder, const QString& prefix,
                                     const BackupVerifier::Progress& progress = BackupVerifier::Progress())
{
    BackupManifest manifest;
    const Reading reading = BackupManifest::Read(folder, &manifest);
    const bool haveManifest =
        reading == Reading::Loaded && manifest.layout == BackupManifest::Layout::TableArchives;
    QStringList present;
    for (const QString& file : Entries(folder, QDir::Files | QDir::System))
        if (file.endsWith(QLatin1String(".zip")) && !TimePoint::IsName(file, true))
            present.append(file);
    if (reading == Reading::NotRegular || reading == Reading::Unreadable) {
        // Table scripts kept beside the archives are no longer known apart: damaged too.
        for (const QString& file : Entries(folder, QDir::Files | QDir::System))
            if (file.endsWith(QLatin1String(".sql")))
                present.append(file);
        return UnderDamagedManifest(prefix, reading, Sorted(present));
    }
    if (haveManifest)
        for (const ManifestItem& recorded : manifest.items)
            if (!recorded.file.endsWith(QLatin1String(".zip")) &&
                QFileInfo::exists(QDir(folder).filePath(recorded.file)))
                present.append(recorded.file);
    return Merge(
        prefix, haveManifest ? &manifest : nullptr, present,
        [&](const ManifestItem& recorded) {
            const QString path = QDir(folder).filePath(recorded.file);
            if (!recorded.file.endsWith(QLatin1String(".zip")))
                return CompareFile(recorded, path);
            // A table archive holds the table's SQL text as its one entry.
            QList<QString> order;
            QHash<QString, EntryDigest> entries;
            Cause cause = Cause::Content;
            if (!DigestArchive(path, &order, &entries, &cause) || order.size() != 1)
                return Finding{Status::Damaged, cause};
            const EntryDigest& entry = entries[order.first()];
            return Finding{Compare(recorded, entry.readable, entry.digest.bytes, entry.digest.sha256)};
        },
        progress, NotRegularFiles(folder, present));
}

bool HasTableArchives(const QString& folder)
{
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files))
        if (!TimePoint::IsName(file, true))
            return true;
    return false;
}

bool IsDatabaseFolder(const QString& folder)
{
    return !TimePoint::Entries(folder).isEmpty() || QDir(folder).exists(BackupManifest::kFileName) ||
           HasTableArchives(folder);
}

// A folder not named as a time point (a copy put elsewhere) is one by what it holds, never
// merely because it holds a manifest: a database folder of table archives holds one too.
bool IsTimePointFolder(const QString& folder)
{
    BackupManifest manifest;
    if (BackupManifest::Load(folder, &manifest))
        return manifest.layout == BackupManifest::Layout::TimePoint;
    return TimePoint::Entries(folder).isEmpty() && !HasTableArchives(folder) &&
           !QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files).isEmpty();
}

} // namespace

QList<VerifiedItem> BackupVerifier::VerifyTimePoint(const TimePoint& point, const Progress& progress)
{
    // An archive's progress counts its entries, read through once.
    switch (point.GetKind()) {
    case TimePoint::Kind::Folder:
        return VerifyTimePointFolder(point.Path(), QString(), progress);
    case TimePoint::Kind::Archive:
        return VerifyTimePointArchive(point.Path(), QString(), progress);
    case TimePoint::Kind::TableArchives:
        break;
    }
    return VerifyArchivesIn(point.Path(), QString(), progress);
}

bool BackupVerifier::Verify(const QString& path, QList<VerifiedItem>* items, const Progress& progress)
{
    const QFileInfo info(path);
    items->clear();
    if (const std::optional<TimePoint> point = TimePoint::At(path)) {
        *items = VerifyTimePoint(*point);
        return true;
    }
    if (info.isFile()) {
        if (!info.fileName().endsWith(QLatin1String(".zip")))
            return false;
        // One table archive: its database folder's manifest describes it.
        for (const VerifiedItem& item : VerifyArchivesIn(info.path(), QString()))
            if (item.file == info.fileName())
                items->append(item);
        return !items->isEmpty();
    }
    if (!info.isDir())
        return false;
    if (IsTimePointFolder(path)) {
        *items = VerifyTimePointFolder(path, QString());
        return true;
    }

    // A database folder, or a root holding database folders.
    QList<QPair<QString, QString>> databases; // folder, prefix
    if (IsDatabaseFolder(path)) {
        databases.append({path, QString()});
    } else {
        for (const QString& name : Entries(path, QDir::Dirs)) {
            const QString folder = QDir(path).filePath(name);
            if (IsDatabaseFolder(folder))
                databases.append({folder, name + QLatin1Char('/')});
        }
    }
    QList<QPair<QString, QString>> units; // path, prefix; an empty name part means the archives
    for (const auto& db : databases) {
        for (const QString& point : TimePoint::Entries(db.first))
            units.append({QDir(db.first).filePath(point), db.second});
        units.append({db.first, db.second});
    }
    for (int i = 0; i < units.size(); ++i) {
        if (progress)
            progress(i, int(units.size()));
        const QString& unit = units.at(i).first;
        const QString& prefix = units.at(i).second;
        const QFileInfo unitInfo(unit);
        if (unitInfo.isFile())
            items->append(VerifyTimePointArchive(unit, prefix));
        else if (TimePoint::IsName(unitInfo.fileName(), false))
            items->append(VerifyTimePointFolder(unit, prefix + unitInfo.fileName() + QLatin1Char('/')));
        else
            items->append(VerifyArchivesIn(unit, prefix));
    }
    if (progress)
        progress(int(units.size()), int(units.size()));
    return !databases.isEmpty();
}
