#include "ZipWriter.h"

#include "ZipEntryName.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace qmbackup {

namespace {

constexpr qint64 kChunk = 256 * 1024;
constexpr uLong kVersionMadeBy = 0;
// The fastest deflate: SQL text packs nearly as small as at the default level, in less
// than half the processor time.
constexpr int kLevel = Z_BEST_SPEED;

} // namespace

ZipWriter::ZipWriter(const QString& path)
    : m_zip(zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE))
{
}

ZipWriter::~ZipWriter()
{
    Close();
}

bool ZipWriter::Add(const QString& filePath, const QString& entryName)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QDateTime modified = QFileInfo(file).lastModified();
    zip_fileinfo info{};
    info.tmz_date.tm_sec = uInt(modified.time().second());
    info.tmz_date.tm_min = uInt(modified.time().minute());
    info.tmz_date.tm_hour = uInt(modified.time().hour());
    info.tmz_date.tm_mday = uInt(modified.date().day());
    info.tmz_date.tm_mon = uInt(modified.date().month() - 1);
    info.tmz_date.tm_year = uInt(modified.date().year());
    const ZipEntryName::Encoded name = ZipEntryName::Encode(entryName);
    const int zip64 = file.size() >= 0xffffffffLL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(static_cast<zipFile>(m_zip), name.bytes.constData(), &info, nullptr, 0,
                                nullptr, 0, nullptr, Z_DEFLATED, kLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, uLong(name.flag),
                                zip64) != ZIP_OK)
        return false;
    bool ok = true;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), kChunk);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (zipWriteInFileInZip(static_cast<zipFile>(m_zip), buffer.constData(), unsigned(n)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    if (zipCloseFileInZip(static_cast<zipFile>(m_zip)) != ZIP_OK)
        ok = false;
    return ok;
}

bool ZipWriter::Close()
{
    if (!m_zip)
        return true;
    const bool ok = zipClose(static_cast<zipFile>(m_zip), nullptr) == ZIP_OK;
    m_zip = nullptr;
    return ok;
}

QString EntryName(const QString& filePath)
{
    const int slash = filePath.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? filePath.mid(slash + 1) : filePath;
}

} // namespace qmbackup
