/*
 * Gives engine tests their surroundings: a free port, a context that reports to a recording
 * window, single-table dumps, prepared time points, and ways to look at the files a run leaves. A
 * context from WindowContext can be passed to DumpTableAlone, which sends one table through dumper
 * and sink and reads the outcome from the tally. SeedTimePoint builds its folder in a fixed order:
 * scripts, manifest, then archive.
 */
#include "EngineTestSupport.h"

#include "BackupItem.h"
#include "FolderSink.h"
#include "LanguageTable.h"
#include "RunManifest.h"
#include "TableDumper.h"
#include "ZipPacker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unzip.h>

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. Closing the
// socket releases it, so nothing reserves the number afterwards. Returns 0 on failure.
int UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting makes lists comparable.
    files.sort();
    return files;
}

bool ExtractArchive(const QString& archive, const QString& folder)
{
    unzFile unz = unzOpen64(QFile::encodeName(archive).constData());
    if (!unz)
        return false;
    bool ok = true;
    for (int r = unzGoToFirstFile(unz); r == UNZ_OK && ok; r = unzGoToNextFile(unz)) {
        char name[1024];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // No directories are created, so an entry inside a subfolder needs that subfolder to exist
        // already.
        QFile out(folder + QString::fromUtf8(name));
        ok = unzOpenCurrentFile(unz) == UNZ_OK && out.open(QIODevice::WriteOnly);
        char buffer[65536];
        int n;
        while (ok && (n = unzReadCurrentFile(unz, buffer, sizeof buffer)) > 0)
            ok = out.write(buffer, n) == n;
        unzCloseCurrentFile(unz);
    }
    unzClose(unz);
    return ok;
}

qmbackup::BackupContext WindowContext(const CQMSetup& setup, const LanguageTable& language,
                                      RecordingWindow* window, JobQueue& jobs)
{
    // The callback keeps the bare pointer, so the window must outlive reporting.
    return qmbackup::BackupContext(
        setup, language,
        [window](const qmbackup::ProgressReport& report) { window->OnRunReport(0, 0, report); }, jobs);
}

bool DumpTableAlone(const qmbackup::BackupContext& context, qmbackup::RunTally* tally, int database,
                    const qmbackup::CDecisionRule& rule, const qmbackup::MYSQL_TABLE& table,
                    const QString& folder)
{
    using namespace qmbackup;
    // Comparing with the earlier count lets one tally serve several calls.
    const int dumped = tally->Database(database).saved;
    // Declared before the sink, which takes its address, so it is destroyed after it.
    RunManifest manifest(BackupManifest::Layout::TimePoint, folder, rule, QString(), QString());
    FolderSink sink(context, tally, database, rule, &manifest, folder, false);
    const BackupItem item = BackupItem::OfTable(table, BackupManifest::Layout::TimePoint);
    sink.Take(item, TableDumper(context, rule.m_strDatabase, folder).DumpAlone(item));
    return tally->Database(database).saved > dumped;
}

bool SeedTimePoint(const QString& databaseFolder, const QString& stamp,
                   const BackupManifest::Outcome* outcome, bool packed, const QStringList& tables,
                   const ManifestScope& scope)
{
    const QString folder = databaseFolder + stamp;
    if (!QDir().mkpath(folder))
        return false;
    BackupManifest manifest;
    manifest.database = QDir(databaseFolder).dirName();
    manifest.stamp = stamp;
    manifest.scope = scope;
    for (const QString& table : tables) {
        ManifestItem item;
        item.name = table;
        item.file = table + QStringLiteral(".sql");
        const QByteArray text = "INSERT INTO " + table.toUtf8() + " VALUES (1);\n";
        QFile script(folder + QLatin1Char('/') + item.file);
        if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
            return false;
        // Size and hash come from the very bytes written, so the manifest agrees with the script;
        // for `user` that is 29 bytes.
        item.bytes = text.size();
        item.sha256 = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
        manifest.items.append(item);
    }
    if (outcome) {
        manifest.outcome = *outcome;
        if (!manifest.Save(folder))
            return false;
    }
    if (!packed)
        return true;
    LanguageTable language;
    QString message;
    // The manifest is already in the folder and gets packed too. The archive lies beside the
    // folder, which is removed only once packing succeeded.
    return qmbackup::ZipPacker(language).PackFolder(folder, folder + QStringLiteral(".zip"), &message) &&
           QDir(folder).removeRecursively();
}
