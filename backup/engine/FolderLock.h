#pragma once

#include <QString>

#include <functional>

namespace qmbackup {

// An exclusive lock on one database folder of the backup root, held by one run while it
// writes, packs or deletes there. It is an flock on a hidden file in the folder, so it
// ends with the process however that ends, and no child program inherits it.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits at most waitMs for another run to let the folder go, or until `stop` says so;
    // false when it did not (or the lock file cannot be opened).
    bool Acquire(const QString& folder, int waitMs, const std::function<bool()>& stop = {});
    void Release();
    // The errno of a lock file that could not be opened, 0 when it was (a failed Acquire
    // then means the wait ran out).
    int OpenError() const { return m_nOpenError; }

    static QString LockFile(const QString& folder);

private:
    int m_fd = -1;
    int m_nOpenError = 0;
};

// Creates a new time-point folder <databaseFolder><stamp>/ that no earlier run used
// (neither the folder nor its archive <stamp>.zip exists). When the stamp is taken, waits
// for the next second and takes that one. Returns the stamp used, or an empty text when
// no folder could be created, with the errno of the mkdir that failed in *error.
QString CreateTimePointFolder(const QString& databaseFolder, const QString& stamp, int* error = nullptr);

} // namespace qmbackup
