// One reader for every archive: a damaged entry is refused by the packer's read-back, the
// restore's extraction and the verifier alike, not only by whichever of them checks most.
#include "ArchiveEntry.h"
#include "ArchiveReader.h"
#include "BackupManifest.h"
#include "BackupVerifier.h"
#include "DumpFiles.h"
#include "LanguageTable.h"
#include "TestFolders.h"
#include "ZipPacker.h"

#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>
#include <zlib.h>

namespace {

// Serves both as the name of the loose file and as the name of the entry inside the archive.
const QString kEntry = QStringLiteral("t.sql");

// At least 200000 bytes, the same on every call, so sizes and checksums can be computed apart from
// the archive. The non-ASCII text makes byte count and character count differ.
QByteArray Script()
{
    QByteArray text;
    for (int i = 0; text.size() < 200000; ++i)
        text += "INSERT INTO `t` VALUES (" + QByteArray::number(i) + ",'用户');\n";
    return text;
}

// Negative window bits leave out the zlib header and trailer, which is the form a zip entry stores
// its data in.
QByteArray RawDeflate(const QByteArray& data)
{
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can reach, so a single call with Z_FINISH
    // completes the stream. The unused rest is cut off afterwards.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// An archive whose one entry holds `data` compressed, while its headers record `size`
// and `crc`, as a writer cut off or a file system that lost blocks leaves it.
bool WriteEntryRecording(const QString& archive, const QByteArray& data, qint64 size, uLong crc)
{
    zipFile zip = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    zip_fileinfo info{};
    const QByteArray raw = RawDeflate(data);
    // The 1 near the end turns on minizip's raw mode: the bytes are stored as handed over, and
    // size and CRC are not computed but taken from the close call. That is what lets the headers
    // disagree with the data.
    bool ok = zipOpenNewFileInZip2_64(zip, kEntry.toUtf8().constData(), &info, nullptr, 0, nullptr, 0,
                                      nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, raw.constData(), unsigned(raw.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZipRaw64(zip, ZPOS64_T(size), crc) == ZIP_OK;
    // zipClose stands to the left of `&&`, so the archive is closed even after an earlier step
    // failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

uLong Crc(const QByteArray& data)
{
    return crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
}

// A file that can't be opened reads as empty, which the comparison with the script then reports.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Sha256(const QByteArray& data)
{
    Sha256Hasher hasher;
    hasher.Add(data.constData(), data.size());
    return hasher.Result();
}

} // namespace

class TestArchiveReader : public QObject
{
    Q_OBJECT

private slots:
    // The packer takes its texts from this table, so it is loaded once before any row runs.
    void initTestCase()
    {
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
    }

    void damagedEntryRefusedByEveryUser_data();
    void damagedEntryRefusedByEveryUser();

private:
    LanguageTable m_language;
};

void TestArchiveReader::damagedEntryRefusedByEveryUser_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("intact");
    QTest::newRow("intact") << "none" << true;
    QTest::newRow("a byte of the data flipped") << "flip" << false;
    // The stream ends cleanly before the recorded size: minizip then skips the CRC check.
    QTest::newRow("entry ends before its recorded size") << "short" << false;
    // The stream holds the whole script while the header records half of it, so a reader that
    // stops at the recorded size sees only the first half.
    QTest::newRow("recorded size short of the data") << "long" << false;
    QTest::newRow("archive cut off") << "cut" << false;
}

void TestArchiveReader::damagedEntryRefusedByEveryUser()
{
    QFETCH(QString, damage);
    QFETCH(bool, intact);

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QByteArray script = Script();
    const QByteArray half = script.left(script.size() / 2);
    const QString archive = folder + QStringLiteral("t.zip");
    WriteWholeFile(folder + kEntry, script);
    qmbackup::ZipPacker packer(m_language);
    // Every row starts from an archive the packer itself wrote. The loose source is then removed,
    // leaving the archive as the only copy in the folder.
    QString message;
    QVERIFY(packer.AddFile(archive, folder + kEntry, &message));
    QVERIFY(QFile::remove(folder + kEntry));

    // "flip" and "cut" change bytes of the packed archive in place, while "short" and "long"
    // replace it with one written anew.
    if (damage == QLatin1String("flip") || damage == QLatin1String("cut")) {
        QByteArray bytes = Bytes(archive);
        if (damage == QLatin1String("flip"))
            bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x20);
        else
            bytes.truncate(bytes.size() - 30);
        WriteWholeFile(archive, bytes);
    } else if (damage == QLatin1String("short")) {
        // The CRC is that of the half actually stored, so the recorded size is the only thing that
        // is wrong.
        QVERIFY(WriteEntryRecording(archive, half, script.size(), Crc(half)));
    } else if (damage == QLatin1String("long")) {
        QVERIFY(WriteEntryRecording(archive, script, half.size(), Crc(script)));
    }

    // What the run that wrote the archive recorded of it.
    BackupManifest manifest;
    manifest.layout = BackupManifest::Layout::TableArchives;
    ManifestItem item;
    item.file = QStringLiteral("t.zip");
    item.name = QStringLiteral("t");
    // Size and hash are those of the full script in every row, whatever was done to the archive.
    // The manifest thus describes what was written, not what is left.
    item.bytes = script.size();
    item.sha256 = Sha256(script);
    manifest.items.append(item);
    QVERIFY(manifest.Save(folder));

    // The reader itself.
    ArchiveReader reader(archive);
    // Starts as false, so an archive whose entry the walk never reaches counts as refused, just
    // like one that fails while being read.
    bool read = false;
    ArchiveEntryDigest digest;
    reader.Walk([&](const QString&) {
        read = reader.ReadThrough(&digest);
        return false;
    });
    QCOMPARE(read, intact);
    if (intact) {
        QCOMPARE(digest.bytes, qint64(script.size()));
        QCOMPARE(digest.sha256, item.sha256);
    }

    // The packer's read-back, and the check that keeps an archive of an earlier run.
    QCOMPARE(qmbackup::ZipPacker::Verify(archive), intact);
    QCOMPARE(qmbackup::ArchiveComplete(archive, kEntry), intact);

    // The restore's extraction: a damaged entry leaves no file behind.
    QTemporaryDir target;
    QString path;
    const qmrecovery::ExtractStatus status =
        qmrecovery::ExtractArchiveEntry(archive, kEntry, target.path() + QLatin1Char('/'), &path);
    QCOMPARE(status == qmrecovery::ExtractStatus::Extracted, intact);
    // The status alone would not show a partly written file, so the folder is looked at too.
    QCOMPARE(QFileInfo::exists(target.path() + QLatin1Char('/') + kEntry), intact);
    if (intact)
        QCOMPARE(Bytes(path), script);

    // The verifier.
    QList<VerifiedItem> items;
    // Verify succeeds for a damaged archive as well: its result says that the check took place,
    // and the item's status says what it found.
    QVERIFY(BackupVerifier::Verify(dir.path(), &items));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().status, intact ? VerifiedItem::Status::Ok : VerifiedItem::Status::Damaged);
}

QTEST_GUILESS_MAIN(TestArchiveReader)

#include "test_archive_reader.moc"
