#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qmrecovery {

// Entry names of a ZIP archive in archive order: UTF-8 when the entry's language-
// encoding flag (general-purpose bit 11) is set, GBK otherwise. False when the archive
// cannot be opened or read.
bool ReadArchiveEntryNames(const QString& archive, QStringList* names);

// True when a relative entry name stays inside the folder it is extracted into: not
// empty, not absolute, no ".." part (either slash counts as a separator).
bool IsSafeEntryName(const QString& name);

enum class ExtractStatus
{
    Extracted,
    ArchiveUnreadable, // the archive cannot be opened or its directory read
    EntryMissing,      // no entry of exactly that name
    UnsafeName,        // the name would leave the target folder; nothing written
    WriteFailed        // the entry could not be read, checked or written; partial file removed
};

// Extracts the first entry whose name equals `entry`, letter case included, to
// folder + entry, creating the folders of its folder part. The data is streamed
// through a fixed buffer, never held whole in memory. On success *path is the file.
ExtractStatus ExtractArchiveEntry(const QString& archive, const QString& entry, const QString& folder,
                                  QString* path);

// The first `bytes` bytes (all of a shorter entry) of each entry named in `entries`,
// read in one pass over the archive. Entries missing or unreadable are left out.
QHash<QString, QByteArray> ReadEntryHeads(const QString& archive, const QSet<QString>& entries, int bytes);

} // namespace qmrecovery
