#pragma once

#include <QString>

namespace qmbackup {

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
    // False when the central directory could not be written.
    bool Close();

private:
    void* m_zip;
};

// The name a file gets in an archive: its own name without the folder.
QString EntryName(const QString& filePath);

} // namespace qmbackup
