#include "RunFolder.h"

#include "QMUtility.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qmrecovery {

namespace {

const QString kRunPattern = QStringLiteral("run-");

// Locks are taken on the folders themselves, so that they leave no file behind.
int OpenLock(const QString& folder)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool Lock(int fd, int how)
{
    int rc;
    do {
        rc = ::flock(fd, how);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

// The temp folder's lock, held while a run folder is made and locked and while dead ones
// are looked for, so that a folder is never seen between its making and its lock.
class TempFolderLock
{
public:
    explicit TempFolderLock(const QString& tempFolder) : m_nFd(OpenLock(tempFolder))
    {
        if (m_nFd >= 0 && !Lock(m_nFd, LOCK_EX)) {
            ::close(m_nFd);
            m_nFd = -1;
        }
    }
    ~TempFolderLock()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    TempFolderLock(const TempFolderLock&) = delete;
    TempFolderLock& operator=(const TempFolderLock&) = delete;
    bool Held() const { return m_nFd >= 0; }

private:
    int m_nFd;
};

} // namespace

QString RunFolder::TempFolder()
{
    return CQMUtility::GetProgramFolder() + QStringLiteral("temp/");
}

RunFolder::RunFolder(const QString& tempFolder)
{
    if (!QDir().mkpath(tempFolder))
        return;
    const TempFolderLock guard(tempFolder);
    if (!guard.Held())
        return;
    QByteArray pattern = QFile::encodeName(tempFolder + kRunPattern + QStringLiteral("XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    const QString path = QFile::decodeName(pattern) + QLatin1Char('/');
    m_nLockFd = OpenLock(path);
    if (m_nLockFd < 0 || !Lock(m_nLockFd, LOCK_EX | LOCK_NB)) {
        QDir(path).removeRecursively();
        return;
    }
    m_strPath = path;
}

RunFolder::~RunFolder()
{
    if (!m_strPath.isEmpty())
        QDir(m_strPath).removeRecursively();
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
}

int RunFolder::RemoveDeadRuns(const QString& tempFolder)
{
    if (!QDir(tempFolder).exists())
        return 0;
    const TempFolderLock guard(tempFolder);
    if (!guard.Held())
        return 0;
    int removed = 0;
    const QStringList folders =
        QDir(tempFolder).entryList({kRunPattern + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        const QString path = tempFolder + name + QLatin1Char('/');
        // A live run holds its folder's lock; a run that died let it go with its process.
        const int fd = OpenLock(path);
        const bool dead = fd >= 0 && Lock(fd, LOCK_EX | LOCK_NB);
        if (fd >= 0)
            ::close(fd);
        if (dead && QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace qmrecovery
