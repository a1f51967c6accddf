#include "BackupVerifier.h"

#include "ArchiveReader.h"
#include "NameOrder.h"
#include "TableFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

using Status = VerifiedItem::Status;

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
    const ArchiveReader::Sink sink = [&entry](const char* data, qsizetype size) {
        entry.content.append(data, size);
        return true;
    };
    entry.readable = reader->ReadThrough(&entry.digest, keep ? sink : ArchiveReader::Sink());
    return entry;
}

// Reads every entry of an archive; false when it cannot be opened or its directory read.
bool DigestArchive(const QString& path, QList<QString>* order, QHash<QString, EntryDigest>* entries,
                   const BackupVerifier::Progress& progress = BackupVerifier::Progress())
{
    ArchiveReader reader(path);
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

QString TableOfFile(const QString& file)
{
    for (const char* ext : {".sql", ".zip"})
        if (file.endsWith(QLatin1String(ext)))
            return TableFileName::Decode(file.left(file.size() - 4));
    return QString();
}

VerifiedItem MakeItem(const QString& prefix, const QString& file, Status status,
                      const ManifestItem* recorded = nullptr)
{
    VerifiedItem item;
    item.location = prefix + file;
    item.file = file;
    item.status = status;
    if (recorded) {
        item.kind = recorded->kind;
        item.table = recorded->name;
    } else {
        item.kind = KindOfFile(file);
        item.table = item.kind == ManifestItem::Kind::Table ? TableOfFile(file) : QString();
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

// Items the manifest records, then files present but not recorded, in listing order.
QList<VerifiedItem> Merge(const QString& prefix, const BackupManifest* manifest, const QStringList& present,
                          const std::function<Status(const ManifestItem&)>& check,
                          const BackupVerifier::Progress& progress = BackupVerifier::Progress())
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
        if (!recorded)
            items.append(MakeItem(prefix, file, Status::Unverifiable));
        else if (recorded->state != ManifestItem::State::Saved)
            items.append(MakeItem(prefix, file, Status::Incomplete, recorded));
        else if (!present.contains(file))
            items.append(MakeItem(prefix, file, Status::Missing, recorded));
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
    const bool haveManifest = BackupManifest::Load(folder, &manifest);
    QStringList present;
    for (const QString& file : Entries(folder, QDir::Files))
        if (file != BackupManifest::kFileName && !IsRunLog(file))
            present.append(file);
    return Merge(
        prefix, haveManifest ? &manifest : nullptr, present,
        [&](const ManifestItem& recorded) {
            qint64 bytes = -1;
            const QByteArray sha = Sha256OfFile(QDir(folder).filePath(recorded.file), &bytes);
            return Compare(recorded, !sha.isEmpty(), bytes, sha);
        },
        progress);
}

QList<VerifiedItem>
VerifyTimePointArchive(const QString& archive, const QString& prefix,
                       const BackupVerifier::Progress& progress = BackupVerifier::Progress())
{
    QList<QString> order;
    QHash<QString, EntryDigest> entries;
    const QString own = QFileInfo(archive).fileName();
    if (!DigestArchive(archive, &order, &entries, progress))
        return {MakeItem(prefix, own, Status::Damaged)};

    BackupManifest manifest;
    const auto recordedManifest = entries.constFind(BackupManifest::kFileName);
    const bool haveManifest = recordedManifest != entries.cend() && recordedManifest->readable &&
                              BackupManifest::FromJson(recordedManifest->content, &manifest);
    if (recordedManifest != entries.cend() && !haveManifest)
        return {MakeItem(prefix, own, Status::Damaged)};
    QStringList present = order;
    present.removeAll(BackupManifest::kFileName);
    return Merge(prefix + own + QLatin1Char('/'), haveManifest ? &manifest : nullptr, present,
                 [&](const ManifestItem& recorded) {
                     const EntryDigest& entry = entries[recorded.file];
                     return Compare(recorded, entry.readable, entry.digest.bytes, entry.digest.sha256);
                 });
}

QList<VerifiedItem> VerifyArchivesIn(const QString& folder, const QString& prefix,
                                     const BackupVerifier::Progress& progress = BackupVerifier::Progress())
{
    BackupManifest manifest;
    const bool haveManifest =
        BackupManifest::Load(folder, &manifest) && manifest.layout == BackupManifest::Layout::TableArchives;
    QStringList present;
    for (const QString& file : Entries(folder, QDir::Files))
        if (file.endsWith(QLatin1String(".zip")) && !BackupVerifier::IsTimePointName(file, true))
            present.append(file);
    if (haveManifest)
        for (const ManifestItem& recorded : manifest.items)
            if (!recorded.file.endsWith(QLatin1String(".zip")) &&
                QFileInfo(QDir(folder).filePath(recorded.file)).isFile())
                present.append(recorded.file);
    return Merge(
        prefix, haveManifest ? &manifest : nullptr, present,
        [&](const ManifestItem& recorded) {
            const QString path = QDir(folder).filePath(recorded.file);
            if (!recorded.file.endsWith(QLatin1String(".zip"))) {
                qint64 bytes = -1;
                const QByteArray sha = Sha256OfFile(path, &bytes);
                return Compare(recorded, !sha.isEmpty(), bytes, sha);
            }
            // A table archive holds the table's SQL text as its one entry.
            QList<QString> order;
            QHash<QString, EntryDigest> entries;
            if (!DigestArchive(path, &order, &entries) || order.size() != 1)
                return Status::Damaged;
            const EntryDigest& entry = entries[order.first()];
            return Compare(recorded, entry.readable, entry.digest.bytes, entry.digest.sha256);
        },
        progress);
}

// The manifest entry of a time-point archive, read alone.
bool LoadArchiveManifest(const QString& path, BackupManifest* manifest)
{
    ArchiveReader reader(path);
    bool loaded = false;
    reader.Walk([&](const QString& name) {
        if (name != BackupManifest::kFileName)
            return true;
        const EntryDigest entry = DigestCurrentEntry(&reader, true);
        loaded = entry.readable && BackupManifest::FromJson(entry.content, manifest);
        return false;
    });
    return loaded;
}

// Time points (folders and archives) of a database folder, in listing order.
QStringList TimePoints(const QString& folder)
{
    QStringList points;
    for (const QString& name : Entries(folder, QDir::Dirs | QDir::Files))
        if (BackupVerifier::IsTimePointName(name, QFileInfo(QDir(folder).filePath(name)).isFile()))
            points.append(name);
    return points;
}

bool HasTableArchives(const QString& folder)
{
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files))
        if (!BackupVerifier::IsTimePointName(file, true))
            return true;
    return false;
}

bool IsDatabaseFolder(const QString& folder)
{
    return !TimePoints(folder).isEmpty() || QDir(folder).exists(BackupManifest::kFileName) ||
           HasTableArchives(folder);
}

// A folder is a time point by its name or by what it holds, never merely because it
// holds a manifest: a database folder of table archives holds one too.
bool IsTimePointFolder(const QString& folder)
{
    if (BackupVerifier::IsTimePointName(QFileInfo(QDir::cleanPath(folder)).fileName(), false))
        return true;
    BackupManifest manifest;
    if (BackupManifest::Load(folder, &manifest))
        return manifest.layout == BackupManifest::Layout::TimePoint;
    return TimePoints(folder).isEmpty() && !HasTableArchives(folder) &&
           !QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files).isEmpty();
}

} // namespace

bool BackupVerifier::IsTimePointName(const QString& name, bool archive)
{
    const QString stem =
        archive ? (name.endsWith(QLatin1String(".zip")) ? name.chopped(4) : QString()) : name;
    if (stem.size() != 14)
        return false;
    return std::all_of(stem.cbegin(), stem.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QList<VerifiedItem> BackupVerifier::VerifyTimePoint(const QString& path, const Progress& progress)
{
    // An archive's progress counts its entries, read through once.
    return QFileInfo(path).isDir() ? VerifyTimePointFolder(path, QString(), progress)
                                   : VerifyTimePointArchive(path, QString(), progress);
}

QList<VerifiedItem> BackupVerifier::VerifyTableArchives(const QString& databaseFolder,
                                                        const Progress& progress)
{
    return VerifyArchivesIn(databaseFolder, QString(), progress);
}

bool BackupVerifier::LoadManifest(const QString& path, BackupManifest* manifest)
{
    const QFileInfo info(path);
    if (info.isDir())
        return BackupManifest::Load(path, manifest);
    return info.isFile() && LoadArchiveManifest(path, manifest);
}

bool BackupVerifier::Verify(const QString& path, QList<VerifiedItem>* items, const Progress& progress)
{
    const QFileInfo info(path);
    items->clear();
    if (info.isFile()) {
        if (IsTimePointName(info.fileName(), true)) {
            *items = VerifyTimePointArchive(path, QString());
            return true;
        }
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
        for (const QString& point : TimePoints(db.first))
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
        else if (IsTimePointName(unitInfo.fileName(), false))
            items->append(VerifyTimePointFolder(unit, prefix + unitInfo.fileName() + QLatin1Char('/')));
        else
            items->append(VerifyArchivesIn(unit, prefix));
    }
    if (progress)
        progress(int(units.size()), int(units.size()));
    return !databases.isEmpty();
}
