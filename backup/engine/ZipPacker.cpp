#include "ZipPacker.h"
#include "ZipWriter.h"

#include "BackupManifest.h"
#include "LanguageTable.h"
#include "TextFormat.h"
#include "ZipEntryName.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unzip.h>
#include <zip.h>

namespace qmbackup {

namespace {

constexpr qint64 kChunk = 256 * 1024;

class ZipReader
{
public:
    explicit ZipReader(const QString& path) : m_unz(unzOpen64(QFile::encodeName(path).constData())) {}
    ~ZipReader()
    {
        if (m_unz)
            unzClose(m_unz);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    unzFile Get() const { return m_unz; }

private:
    unzFile m_unz;
};

// Reads the current entry to its end, hashing it when asked; the close reports a CRC
// that does not match.
bool ReadThrough(unzFile unz, Sha256Hasher* hasher)
{
    if (unzOpenCurrentFile(unz) != UNZ_OK)
        return false;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    int n = 0;
    while ((n = unzReadCurrentFile(unz, buffer.data(), unsigned(kChunk))) > 0) {
        if (hasher)
            hasher->Add(buffer.constData(), n);
    }
    const int closed = unzCloseCurrentFile(unz);
    return n == 0 && closed == UNZ_OK;
}

void CollectFiles(const QString& folder, QStringList* files)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink())
            CollectFiles(path, files);
        else
            files->append(path);
    }
}

} // namespace

ZipPacker::ZipPacker(const LanguageTable& language) : m_language(language) {}

bool ZipPacker::AddFile(const QString& archivePath, const QString& filePath, QString* message)
{
    bool added = false;
    {
        ZipWriter zip(archivePath);
        if (!zip.IsOpen()) {
            *message = FormatText(
                Tr(m_language, "QMBackup_Execute_Err_Text5", QStringLiteral("创建压缩文件(%s)失败！")),
                archivePath);
            return false;
        }
        added = zip.Add(filePath, EntryName(filePath));
        added = zip.Close() && added;
    }
    if (added && Verify(archivePath))
        return true;
    // A broken archive left here would make later runs pass the table over for good.
    QFile::remove(archivePath);
    *message = FormatText(
        Tr(m_language, "QMBackup_Execute_Err_Text6", QStringLiteral("添加文件(%s)到压缩文件失败！\n")),
        filePath);
    return false;
}

QStringList ZipPacker::FilesOf(const QString& folder)
{
    QStringList files;
    CollectFiles(folder, &files);
    return files;
}

bool ZipPacker::PackFolder(const QString& folder, const QString& archivePath, QString* message)
{
    const QStringList files = FilesOf(folder);
    const QString addFailed = QStringLiteral("添加文件(%s)到压缩文件失败！\n");

    // An archive of that name is never replaced or changed: none of the files can go in.
    if (QFileInfo::exists(archivePath) || QFileInfo(archivePath).isSymLink()) {
        for (const QString& file : files)
            *message += FormatText(addFailed, file);
        return false;
    }

    bool ok = true;
    {
        ZipWriter zip(archivePath);
        if (!zip.IsOpen()) {
            *message = FormatText(QStringLiteral("创建压缩文件(%s)失败！"), archivePath);
            return false;
        }
        for (const QString& file : files) {
            if (!zip.Add(file, EntryName(file))) {
                *message += FormatText(addFailed, file);
                ok = false;
            }
        }
        if (!zip.Close() && ok) {
            *message += FormatText(QStringLiteral("压缩文件(%s)校验失败！\n"), archivePath);
            ok = false;
        }
    }
    if (ok && !VerifyHolds(archivePath, files)) {
        *message += FormatText(QStringLiteral("压缩文件(%s)校验失败！\n"), archivePath);
        ok = false;
    }
    // The folder stays; an incomplete archive of this attempt must not pass for a backup.
    if (!ok)
        QFile::remove(archivePath);
    return ok;
}

bool ZipPacker::VerifyHolds(const QString& archivePath, const QStringList& files)
{
    QStringList names;
    QStringList expected;
    for (const QString& file : files)
        expected.append(EntryName(file));
    if (!Verify(archivePath, &names))
        return false;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    return names == expected;
}

bool ZipPacker::Verify(const QString& archivePath, QStringList* names, QList<EntryDigest>* digests)
{
    const ZipReader reader(archivePath);
    unzFile unz = reader.Get();
    if (!unz)
        return false;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(unz, &global) != UNZ_OK)
        return false;
    ZPOS64_T seen = 0;
    for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
        QString name;
        if (!ZipEntryName::ReadCurrent(unz, &name))
            return false;
        if (names)
            names->append(name);
        Sha256Hasher hasher;
        if (!ReadThrough(unz, digests ? &hasher : nullptr))
            return false;
        if (digests) {
            const qint64 bytes = hasher.Bytes();
            digests->append({bytes, hasher.Result()});
        }
        ++seen;
    }
    return seen == global.number_entry;
}

} // namespace qmbackup
