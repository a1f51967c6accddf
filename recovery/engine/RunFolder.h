#pragma once

#include <QString>

namespace qmrecovery {

// A restore run's private folder under the program's temp/ folder, for the archive
// entries it extracts. It goes with everything in it when the object ends. While it
// lives, the run holds a lock on a file inside, so that a later run can tell a folder
// whose run died (killed, crashed) from one in use by a restore running at the same
// time, and remove it.
class RunFolder
{
public:
    // The program folder's temp/, where run folders are made.
    static QString TempFolder();

    explicit RunFolder(const QString& tempFolder = TempFolder());
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // The folder, ending with "/"; empty when it could not be made.
    QString Path() const { return m_strPath; }

    // Removes the run folders under tempFolder whose run no longer holds its lock.
    // Returns how many it removed.
    static int RemoveDeadRuns(const QString& tempFolder = TempFolder());

private:
    QString m_strPath;
    int m_nLockFd = -1;
};

} // namespace qmrecovery
