#include "ArchiveEntry.h"

#include "ZipEntryName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unzip.h>

#include <memory>
#include <vector>

namespace qmrecovery {

namespace {

constexpr int kCopyChunk = 64 * 1024;

struct UnzCloser
{
    void operator()(void* archive) const { unzClose(archive); }
};
using UnzArchive = std::unique_ptr<void, UnzCloser>;

UnzArchive OpenArchive(const QString& path)
{
    return UnzArchive(unzOpen64(QFile::encodeName(path).constData()));
}

// Calls visit(name) for each entry in archive order until it returns false; the
// archive then points at that entry. False when the directory cannot be read.
template <typename Visit> bool WalkEntries(unzFile archive, Visit visit)
{
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK)
        return false;
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        const int moved = i == 0 ? unzGoToFirstFile(archive) : unzGoToNextFile(archive);
        QString name;
        if (moved != UNZ_OK || !ZipEntryName::ReadCurrent(archive, &name))
            return false;
        if (!visit(name))
            return true;
    }
    return true;
}

// Streams the current entry into `target`; the partial file is removed on failure.
bool CopyCurrentEntry(unzFile archive, const QString& target)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        out.remove();
        return false;
    }
    std::vector<char> buffer(kCopyChunk);
    bool ok = true;
    ZPOS64_T written = 0;
    for (;;) {
        const int n = unzReadCurrentFile(archive, buffer.data(), unsigned(buffer.size()));
        if (n == 0)
            break;
        if (n < 0 || out.write(buffer.data(), n) != n) {
            ok = false;
            break;
        }
        written += ZPOS64_T(n);
    }
    // Closing the entry checks the CRC, but only when the data reached its full size;
    // a stream that ended early is caught by the size.
    if (unzCloseCurrentFile(archive) != UNZ_OK || written != info.uncompressed_size)
        ok = false;
    if (!out.flush())
        ok = false;
    out.close();
    if (!ok)
        out.remove();
    return ok;
}

// Up to `bytes` bytes from the start of the current entry; false when it cannot be read.
bool ReadCurrentHead(unzFile archive, int bytes, QByteArray* head)
{
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    head->resize(bytes);
    int read = 0;
    while (read < bytes) {
        const int n = unzReadCurrentFile(archive, head->data() + read, unsigned(bytes - read));
        if (n <= 0) {
            if (n < 0)
                read = -1;
            break;
        }
        read += n;
    }
    unzCloseCurrentFile(archive);
    if (read < 0)
        return false;
    head->truncate(read);
    return true;
}

} // namespace

bool ReadArchiveEntryNames(const QString& archive, QStringList* names)
{
    names->clear();
    UnzArchive zip = OpenArchive(archive);
    if (!zip)
        return false;
    return WalkEntries(zip.get(), [names](const QString& name) {
        names->append(name);
        return true;
    });
}

bool IsSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    QString parts = name;
    parts.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return !parts.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

ExtractStatus ExtractArchiveEntry(const QString& archive, const QString& entry, const QString& folder,
                                  QString* path)
{
    path->clear();
    const QString target = folder + entry;
    const QString cleanFolder = QDir::cleanPath(folder) + QLatin1Char('/');
    if (!IsSafeEntryName(entry) || !QDir::cleanPath(target).startsWith(cleanFolder))
        return ExtractStatus::UnsafeName;

    UnzArchive zip = OpenArchive(archive);
    if (!zip)
        return ExtractStatus::ArchiveUnreadable;
    bool found = false;
    const bool walked = WalkEntries(zip.get(), [&](const QString& name) {
        found = name == entry;
        return !found;
    });
    if (!walked)
        return ExtractStatus::ArchiveUnreadable;
    if (!found)
        return ExtractStatus::EntryMissing;

    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return ExtractStatus::WriteFailed;
    if (!CopyCurrentEntry(zip.get(), target))
        return ExtractStatus::WriteFailed;
    *path = target;
    return ExtractStatus::Extracted;
}

QHash<QString, QByteArray> ReadEntryHeads(const QString& archive, const QSet<QString>& entries, int bytes)
{
    QHash<QString, QByteArray> heads;
    UnzArchive zip = OpenArchive(archive);
    if (!zip)
        return heads;
    WalkEntries(zip.get(), [&](const QString& name) {
        QByteArray head;
        if (entries.contains(name) && !heads.contains(name) && ReadCurrentHead(zip.get(), bytes, &head))
            heads.insert(name, head);
        return heads.size() < entries.size();
    });
    return heads;
}

} // namespace qmrecovery
