#pragma once

#include "ArchiveReader.h"

#include <QList>
#include <QString>
#include <QStringList>

class JobQueue;
class LanguageTable;

namespace qmbackup {

struct TableScript;
class ZipWriter;

// Writes plain deflate ZIP archives through minizip, one archive per object. Entry
// names are UTF-8 with the language-encoding flag set. The archive is always closed
// before a call returns.
class ZipPacker
{
public:
    explicit ZipPacker(const LanguageTable& language);

    // A new archive (replacing a file of that name) holding the file under its own
    // name. On failure fills *message and removes the archive the attempt left.
    bool AddFile(const QString& archivePath, const QString& filePath, QString* message);

    // Packs one finished script as the archive `archivePath`: into the folder's work
    // archive first, which takes the final name only once it was read back. The script is
    // removed either way; on failure so is the work archive and *message names the failure.
    bool PackScript(const QString& scriptPath, const QString& archivePath, QString* message);

    // Packs every file of the folder and of the folders below it under its own name.
    // An archive that already exists is opened, never replaced. Succeeds only when the
    // archive was created, every file was added and the archive closed without error;
    // otherwise *message names the failure (the create text or one line per file).
    bool PackFolder(const QString& folder, const QString& archivePath, QString* message);

    // Every file of the folder and of the folders below it, in listing order.
    static QStringList FilesOf(const QString& folder);

    // Reads every entry of the archive through (ArchiveReader), so that its CRC and size
    // are checked; false when the archive cannot be read back completely. With `names`,
    // the entry names in archive order; with `digests`, what each entry holds.
    static bool Verify(const QString& archivePath, QStringList* names = nullptr,
                       QList<ArchiveEntryDigest>* digests = nullptr);

    // Verify(), and the entries are named exactly as the files, in any order. With `jobs`,
    // a job of the run reads half of the entries through beside this thread.
    static bool VerifyHolds(const QString& archivePath, const QStringList& files, JobQueue* jobs = nullptr);

    // Closes an archive being written and reads it back: true only when no file failed
    // to go in, the directory was written and the archive holds exactly `files`.
    // Otherwise *message gets a line per failed file or the check's text, and the archive
    // is removed.
    bool Seal(ZipWriter* zip, const QString& archivePath, const QStringList& files, const QStringList& failed,
              QString* message, JobQueue* jobs = nullptr) const;

    // The failure texts of the packing, from the language table.
    QString CreateFailedText(const QString& archivePath) const;
    QString AddFailedText(const QString& filePath) const;
    QString CheckFailedText(const QString& archivePath) const;

private:
    const LanguageTable& m_language;
};

// An archive that opens, holds exactly the one entry and whose entry reads back with a
// matching checksum. With `entry`, its size and SHA-256 (its path stays empty).
bool ArchiveComplete(const QString& archive, const QString& entryName, TableScript* entry = nullptr);

} // namespace qmbackup
