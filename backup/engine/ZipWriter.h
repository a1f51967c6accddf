#pragma once

#include <QDateTime>
#include <QString>

class QFile;

namespace qmbackup {

// A file deflated apart, as an archive entry holds it (raw deflate), so that it goes into
// an archive without being deflated there; several files can be deflated at once.
struct DeflatedFile
{
    QString path;       // the deflated bytes
    qint64 bytes = 0;   // the original's size
    quint32 crc = 0;    // the original's CRC-32
    QDateTime modified; // the original's
};

// Deflates the file into `deflatedPath`, replacing it; false when a read or write failed.
bool DeflateFile(const QString& filePath, const QString& deflatedPath, DeflatedFile* deflated);

// One ZIP archive being written through minizip: deflate entries streamed from files,
// UTF-8 names with the language-encoding flag. Closed at the latest when destroyed.
class ZipWriter
{
public:
    explicit ZipWriter(const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool IsOpen() const { return m_zip != nullptr; }
    // Streams the file into a new entry; false when any step failed.
    bool Add(const QString& filePath, const QString& entryName);
    // A file deflated by DeflateFile goes into a new entry as it is.
    bool AddDeflated(const DeflatedFile& deflated, const QString& entryName);
    // False when the central directory could not be written.
    bool Close();

private:
    bool OpenEntry(const QString& entryName, const QDateTime& modified, qint64 bytes, bool raw);
    // Copies the file's bytes into the open entry and closes it; false when a step failed.
    bool WriteEntry(QFile* file, bool raw, qint64 bytes = 0, quint32 crc = 0);

    void* m_zip;
};

// The name a file gets in an archive: its own name without the folder.
QString EntryName(const QString& filePath);

} // namespace qmbackup
