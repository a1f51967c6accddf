#pragma once

#include "BackupManifest.h"

#include <QString>
#include <QStringList>

#include <optional>

// Where an item's SQL text lies: a plain file, or an entry of an archive.
struct TableSource
{
    bool bArchive = false;
    QString strPath;  // the SQL file, or the archive holding it
    QString strEntry; // the entry to extract (archives only)
    QString strRoot;  // the backup folder; strPath may lead (through links) only within it
};

// What one backup run left for a database, classified once: a time-point folder, a
// time-point archive, or the table archives a database folder holds itself (the form
// without time points). Read makes it from the disk, manifest and items included; from
// then on it is a value that the listing, the check, the choice and the restore take as
// it is. A backup root is laid out as root/database/<entry>.
class TimePoint
{
public:
    enum class Kind
    {
        Folder,
        Archive,
        TableArchives
    };

    // The entry that stands for a database folder's own table archives.
    static const QString kTableArchives; // "###"

    // The one rule for a time point's name: its run's stamp, 14 digits; an archive's name
    // adds ".zip". Letter case counts.
    static bool IsName(const QString& name, bool archive);
    // Whether a file of a database folder is one of its own table items: its name contains
    // ".zip" or ".sql" after its first character, and it is no copy under way.
    static bool IsTableItemName(const QString& name);
    // The time points of a database folder, sorted by name: folders and regular files,
    // after following links, whose names keep the rule.
    static QStringList Entries(const QString& databaseFolder);
    // "20240102090507" or "20240102090507.zip" -> "2024-01-02 09:05:07"; empty for others.
    static QString LabelOf(const QString& entry);
    // The stamp an entry's name holds ("20240102090507.zip" -> "20240102090507").
    static QString StampOf(const QString& entry);

    TimePoint() = default;
    // Reads the time point `entry` (an entry of Entries, or kTableArchives) of the database
    // folder root + database + "/": what it is, its manifest and its items. `root` ends
    // with "/". A name that keeps no rule reads as a folder that may not be there.
    static TimePoint Read(const QString& root, const QString& database, const QString& entry);
    // The time point a path names: a folder or a regular file (after links) whose name keeps
    // the rule, read as Read reads it; none for any other path.
    static std::optional<TimePoint> At(const QString& path);

    Kind GetKind() const { return m_kind; }
    const QString& Root() const { return m_strRoot; }
    const QString& Database() const { return m_strDatabase; }
    const QString& Entry() const { return m_strEntry; }
    QString DatabaseFolder() const { return m_strRoot + m_strDatabase + QLatin1Char('/'); }
    // The folder or archive; for the table archives, the database folder.
    QString Path() const;
    QString Stamp() const { return StampOf(m_strEntry); }

    // The manifest as it was read. For the table archives only a manifest of that layout
    // counts; one of another layout is as absent.
    BackupManifest::Reading ManifestReading() const { return m_reading; }
    // The manifest, or null when none was loaded.
    const BackupManifest* Manifest() const
    {
        return m_reading == BackupManifest::Reading::Loaded ? &m_manifest : nullptr;
    }
    // The items the manifest names as views, routines and events.
    QStringList SchemaItems() const;
    // An archive file whose entries could not all be read (it offers no items then).
    bool ArchiveUnreadable() const { return m_bArchiveUnreadable; }

    // The items, sorted: a folder's files and an archive's entries whose names contain
    // ".sql" after their first character, or the database folder's own table items.
    const QStringList& Items() const { return m_items; }
    // Where an item's SQL text lies. Paths are joined as texts; whether they exist shows
    // when the restore opens them.
    TableSource SourceOf(const QString& item) const;

private:
    Kind m_kind = Kind::Folder;
    QString m_strRoot;
    QString m_strDatabase;
    QString m_strEntry;
    BackupManifest::Reading m_reading = BackupManifest::Reading::Absent;
    BackupManifest m_manifest;
    bool m_bArchiveUnreadable = false;
    QStringList m_items;
};
