#include "BackupWorker.h"
#include "DumpFiles.h"
#include "LanguageTable.h"
#include "ZipPacker.h"

#include <QFile>
#include <QFileInfo>

namespace qmbackup {

bool CExecuteThread::PackDumpFolder(const QString& folder)
{
    // {root}{db}/{stamp}/ is packed into {root}{db}/{stamp}.zip beside it.
    const QString bare = folder.endsWith(QLatin1Char('/')) ? folder.left(folder.size() - 1) : folder;
    const QString archive = bare.lastIndexOf(QLatin1Char('/')) > 0 ? bare + QStringLiteral(".zip")
                                                                   : QStringLiteral("压缩备份.zip");

    // Packed under a work name beside the folder; the archive's name appears only once the
    // archive was read back completely.
    const QString work = ArchiveWorkFile(archive.left(archive.lastIndexOf(QLatin1Char('/')) + 1));
    QFile::remove(work);
    ZipPacker packer(m_language);
    QString message;
    // An archive of that name is never replaced: the packer refuses it and names every file.
    const bool exists = QFileInfo::exists(archive) || QFileInfo(archive).isSymLink();
    const bool packed = exists ? packer.PackFolder(folder, archive, &message)
                               : packer.PackFolder(folder, work, &message) && CommitWorkFile(work, archive);
    if (!packed)
        QFile::remove(work);
    if (!message.isEmpty())
        Report(message, ReportColor::Red);
    if (packed) {
        // Only an archive that was closed and read back completely replaces the folder.
        CQMUtility::DeleteFolderTree(folder);
        Report(Tr(m_language, "QMBackup_Execute_Rule_Compress_Text1", QStringLiteral("压缩成功")),
               ReportColor::DarkGreen);
        return true;
    }
    const QString text = Tr(m_language, "QMBackup_Execute_Rule_Compress_Text2", QStringLiteral("压缩失败"));
    Report(text, ReportColor::Red);
    SetLastError(text);
    ++m_nOtherFailures;
    return false;
}

} // namespace qmbackup
