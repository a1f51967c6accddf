#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class LanguageTable;

namespace qmbackup {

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

    // Packs every file of the folder and of the folders below it under its own name.
    // An archive that already exists is opened, never replaced. Succeeds only when the
    // archive was created, every file was added and the archive closed without error;
    // otherwise *message names the failure (the create text or one line per file).
    bool PackFolder(const QString& folder, const QString& archivePath, QString* message);

    // Every file of the folder and of the folders below it, in listing order.
    static QStringList FilesOf(const QString& folder);

    // What an entry holds: its size and the lower-case hex SHA-256 of its content.
    struct EntryDigest
    {
        qint64 bytes = 0;
        QByteArray sha256;
    };

    // Opens every entry of the archive and reads it through, so that its CRC is
    // checked; false when the archive cannot be read back completely. With `names`,
    // the entry names in archive order; with `digests`, what each entry holds.
    static bool Verify(const QString& archivePath, QStringList* names = nullptr,
                       QList<EntryDigest>* digests = nullptr);

    // Verify(), and the entries are named exactly as the files, in any order.
    static bool VerifyHolds(const QString& archivePath, const QStringList& files);

private:
    const LanguageTable& m_language;
};

} // namespace qmbackup
