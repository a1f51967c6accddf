#include "QMUtility.h"

#include "NameInUse.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

namespace {

QMutex g_programFileLock;
QString g_programFile;

QString ProgramFile()
{
    {
        QMutexLocker locker(&g_programFileLock);
        if (!g_programFile.isEmpty())
            return g_programFile;
    }
    // The real file: a symlink to the executable resolves to the installed program.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Only "*" and "?" are wildcards, as in the file search both programs were made for;
// a "[" is an ordinary character of a name.
bool HasWildcard(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

QString NameFilter(const QString& name)
{
    QString filter = name;
    filter.replace(QLatin1Char('['), QLatin1String("[[]"));
    return filter;
}

} // namespace

void CQMUtility::OverrideProgramFile(const QString& path)
{
    QMutexLocker locker(&g_programFileLock);
    g_programFile = path;
}

QString CQMUtility::GetProgramFolder()
{
    QString folder;
    GetProgramFolderAndName(&folder, nullptr);
    return folder;
}

void CQMUtility::GetProgramFolderAndName(QString* folder, QString* name)
{
    const QFileInfo info(ProgramFile());
    if (folder)
        *folder = WithTrailingSeparator(info.absolutePath());
    if (name)
        *name = info.completeBaseName();
}

bool CQMUtility::EnterProgramFolder()
{
    return QDir::setCurrent(GetProgramFolder());
}

int CQMUtility::CreateFolder(const QString& path)
{
    // One level only: mkdir fails when the parent is missing, as it should. Its errno
    // is taken at once, before any other call can change it.
    if (::mkdir(QFile::encodeName(path).constData(), kPrivateFolderMode) == 0)
        return 0;
    const int error = errno;
    if (error != EEXIST)
        return error;
    return QFileInfo(path).isDir() ? 0 : ENOTDIR;
}

QString CQMUtility::GetParentFolder(const QString& path)
{
    const QString rest = path.left(path.size() - 1);
    const int slash = rest.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    return rest.left(slash + 1);
}

QString CQMUtility::MakeSearchPattern(const QString& folder)
{
    // "*" is the Linux form of "*.*": it also finds names without a dot.
    return WithTrailingSeparator(folder) + QLatin1Char('*');
}

void CQMUtility::DeleteFolderTree(const QString& folder)
{
    // An empty path would name the current folder; nothing is deleted on a guess.
    if (folder.isEmpty())
        return;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString entry = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink()) {
            DeleteFolderTree(entry);
        } else {
            QFile::remove(entry);
        }
    }
    QDir().rmdir(folder);
}

QString CQMUtility::WithTrailingSeparator(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

bool CQMUtility::FindFile(const QString& path)
{
    if (path.isEmpty()) {
        m_strLastError = QStringLiteral("查找的文件名称为空!");
        return false;
    }
    const QFileInfo info(path);
    bool found = false;
    if (HasWildcard(info.fileName())) {
        QDir dir = info.dir();
        found = !dir.entryList(QStringList{NameFilter(info.fileName())},
                               QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System |
                                   QDir::CaseSensitive)
                     .isEmpty();
    } else {
        found = NameInUse(path);
    }
    if (!found)
        m_strLastError = QStringLiteral("没有找到指定文件!");
    return found;
}

QString CQMUtility::FormatTime(const char* format, const QDateTime& when)
{
    if (!when.isValid())
        return QString();
    const time_t seconds = time_t(when.toSecsSinceEpoch());
    struct tm local;
    if (!localtime_r(&seconds, &local))
        return QString();
    char buffer[128];
    const size_t n = strftime(buffer, sizeof buffer, format, &local);
    if (n == 0)
        return QString();
    return QString::fromLocal8Bit(buffer, int(n));
}

QString CQMUtility::NowText()
{
    return FormatTime("%Y-%m-%d %H:%M:%S", QDateTime::currentDateTime());
}

QString CQMUtility::NowStamp()
{
    return FormatTime("%Y%m%d%H%M%S", QDateTime::currentDateTime());
}
