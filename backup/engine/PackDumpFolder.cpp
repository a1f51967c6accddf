#include "BackupWorker.h"
#include "LanguageTable.h"
#include "ZipPacker.h"

namespace qmbackup {

bool CExecuteThread::PackDumpFolder(const QString& folder)
{
    // {root}{db}/{stamp}/ is packed into {root}{db}/{stamp}.zip beside it.
    const QString bare = folder.endsWith(QLatin1Char('/')) ? folder.left(folder.size() - 1) : folder;
    const QString archive = bare.lastIndexOf(QLatin1Char('/')) > 0 ? bare + QStringLiteral(".zip")
                                                                   : QStringLiteral("压缩备份.zip");

    ZipPacker packer(m_language);
    QString message;
    const bool packed = packer.PackFolder(folder, archive, &message);
    Report(message, ReportColor::Red);
    if (packed) {
        // Only an archive that was closed and read back completely replaces the folder.
        CQMUtility::DeleteFolderTree(folder);
        Report(Tr(m_language, "QMBackup_Execute_Rule_Compress_Text1", QStringLiteral("压缩成功")),
               ReportColor::DarkGreen, false, true);
        return true;
    }
    const QString text = Tr(m_language, "QMBackup_Execute_Rule_Compress_Text2", QStringLiteral("压缩失败"));
    Report(text, ReportColor::Red);
    SetLastError(text);
    return false;
}

} // namespace qmbackup
