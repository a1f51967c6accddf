#include "DeadRunLeftovers.h"

#include "BackupManifest.h"
#include "TimePoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qmbackup {

namespace {

// Every work name of a run starts so and ends in ".tmp" (see DumpFiles.h); the lock file
// does not.
bool IsWorkFile(const QString& name)
{
    return name.startsWith(QLatin1String(".qmbackup-")) && name.endsWith(QLatin1String(".tmp"));
}

void ClearFolder(const QString& folder, DeadRunLeftovers* found)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // A link is removed, never what it points at.
        if (IsWorkFile(name) && QFile::remove(dir.filePath(name)))
            ++found->workFiles;
    }
    BackupManifest manifest;
    if (BackupManifest::Load(folder, &manifest) && manifest.outcome == BackupManifest::Outcome::Running) {
        manifest.outcome = BackupManifest::Outcome::Interrupted;
        if (manifest.Save(folder))
            ++found->timePoints;
    }
}

} // namespace

DeadRunLeftovers ClearDeadRunLeftovers(const QString& databaseFolder)
{
    DeadRunLeftovers found;
    ClearFolder(databaseFolder, &found);
    const QDir dir(databaseFolder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (TimePoint::IsName(name, false))
            ClearFolder(dir.filePath(name), &found);
    }
    return found;
}

} // namespace qmbackup
