#include "ServerSettings.h"

#include "BackupManifest.h"
#include "ConnectionFailure.h"
#include "DumpFiles.h"
#include "MySqlSession.h"
#include "OaInstallation.h"
#include "PrivateFiles.h"
#include "QMSetup.h"
#include "QMUtility.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace qmbackup {

QString FindMySqlBaseDir(const CQMSetup& setup)
{
    QString baseDir;
    MySqlSession session;
    if (ConnectDatabase(&session, setup.m_strHost, setup.m_strUser, setup.m_strPassword, setup.m_strDBName,
                        setup.m_nPort)) {
        baseDir = GetMySqlBaseDir(&session);
        session.Close();
        // A Linux server answers without the trailing separator ("/usr").
        if (!baseDir.isEmpty())
            baseDir = CQMUtility::WithTrailingSeparator(baseDir);
    }
    if (baseDir.isEmpty())
        baseDir = OaInstallation::InstallationFolder() + QStringLiteral("mysql5/");
    return baseDir;
}

ItemResult CopyServerSettings(const QString& mySqlBaseDir, const QString& folder)
{
    // The server's settings keep the name my.ini beside the dumps, whatever their source.
    QString source = mySqlBaseDir + QStringLiteral("my.ini");
    if (!QFileInfo::exists(source)) {
        const QString fallbacks[] = {mySqlBaseDir + QStringLiteral("my.cnf"),
                                     QStringLiteral("/etc/mysql/my.cnf"), QStringLiteral("/etc/my.cnf")};
        for (const QString& candidate : fallbacks) {
            if (QFileInfo::exists(candidate)) {
                source = candidate;
                break;
            }
        }
    }
    // A copy kept from an earlier run is replaced only by a complete copy of a source that
    // can be read, in one step.
    const QString work = CopyWorkFile(folder);
    QFile::remove(work);
    QFile input(source);
    // A copy takes the source's mode, and the server's settings are readable by all.
    const bool copied = input.open(QIODevice::ReadOnly) && input.copy(work) &&
                        ::chmod(QFile::encodeName(work).constData(), kPrivateFileMode) == 0;
    if (!copied) {
        QFile::remove(work);
        return ItemResult::Failed(QString());
    }
    TableScript copy;
    copy.path = work;
    copy.sha256 = Sha256OfFile(work, &copy.bytes);
    return ItemResult::Saved(copy);
}

} // namespace qmbackup
