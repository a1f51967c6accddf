#include "TimePointArchive.h"

#include "BackupContext.h"
#include "DumpFiles.h"
#include "FolderPacker.h"
#include "LanguageTable.h"
#include "NameInUse.h"
#include "QMUtility.h"
#include "ZipPacker.h"

#include <QFile>

namespace qmbackup {

TimePointArchive TimePointArchiveOf(const QString& folder)
{
    // {root}{db}/{stamp}/ is packed into {root}{db}/{stamp}.zip beside it, under a work
    // name until the archive was read back completely.
    const QString bare = folder.endsWith(QLatin1Char('/')) ? folder.left(folder.size() - 1) : folder;
    TimePointArchive names;
    names.archive = bare.lastIndexOf(QLatin1Char('/')) > 0 ? bare + QStringLiteral(".zip")
                                                           : QStringLiteral("压缩备份.zip");
    names.work = ArchiveWorkFile(names.archive.left(names.archive.lastIndexOf(QLatin1Char('/')) + 1));
    return names;
}

std::unique_ptr<FolderPacker> StartPacking(const QString& folder, JobQueue& jobs)
{
    const TimePointArchive names = TimePointArchiveOf(folder);
    // An archive of that name is never replaced: packing after the dumps refuses it.
    if (NameInUse(names.archive))
        return nullptr;
    QFile::remove(names.work);
    return std::make_unique<FolderPacker>(folder, names.work, jobs);
}

QString PackDumpFolder(const BackupContext& context, const QString& folder, FolderPacker* started)
{
    const TimePointArchive names = TimePointArchiveOf(folder);
    const QString& archive = names.archive;
    const QString& work = names.work;
    ZipPacker packer(context.language);
    QString message;
    bool packed;
    if (started) {
        packed = started->Finish(packer, &message) && CommitWorkFile(work, archive);
    } else {
        QFile::remove(work);
        // An archive of that name is never replaced: the packer refuses it and names every file.
        packed = NameInUse(archive)
                     ? packer.PackFolder(folder, archive, &message)
                     : packer.PackFolder(folder, work, &message) && CommitWorkFile(work, archive);
    }
    if (!packed)
        QFile::remove(work);
    if (!message.isEmpty())
        context.Report(message, ReportColor::Red);
    if (packed) {
        // Only an archive that was closed and read back completely replaces the folder.
        CQMUtility::DeleteFolderTree(folder);
        context.Report(
            Tr(context.language, "QMBackup_Execute_Rule_Compress_Text1", QStringLiteral("压缩成功")),
            ReportColor::DarkGreen);
        return QString();
    }
    const QString text =
        Tr(context.language, "QMBackup_Execute_Rule_Compress_Text2", QStringLiteral("压缩失败"));
    context.Report(text, ReportColor::Red);
    return text;
}

} // namespace qmbackup
