#include "QMUtility.h"

#include "GbkText.h"
#include "PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Opens the file for appending under an exclusive lock, so that two writers of the
// same file take turns instead of interleaving their bytes.
int OpenLocked(const QString& path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), kPrivateFileMode);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

// One CR LF per line on disk, whatever line ends the message brings.
QString NormalisedLine(const QString& time, const QString& message)
{
    QString body = message;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r')))
        body.chop(1);
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return QStringLiteral("[%1] %2\r\n").arg(time, body);
}

} // namespace

CQMUtility::CQMUtility() = default;

QString CQMUtility::LogFolder() const
{
    QString programFolder;
    QString programName;
    GetProgramFolderAndName(&programFolder, &programName);

    // <install>/logs/ where <install> is the parent of the program folder; "/" plays
    // the part of a drive root, so a program in /opt/ logs to /logs/. Any other
    // outcome falls back to the program folder.
    QString folder;
    const QString withoutSeparator = programFolder.left(programFolder.size() - 1);
    const int slash = withoutSeparator.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        folder = withoutSeparator.left(slash) + QStringLiteral("/logs/");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = programFolder;
    folder += programName + QLatin1Char('/');
    CreateFolder(folder);
    return folder;
}

QString CQMUtility::DailyLogFile() const
{
    QString name;
    GetProgramFolderAndName(nullptr, &name);
    return LogFolder() + name + m_strNameSuffix + FormatTime("%Y-%m-%d", QDateTime::currentDateTime()) +
           QStringLiteral(".log");
}

bool CQMUtility::WriteLog(const QString& message, int level)
{
    if (level > m_nLevel)
        return false;
    const QByteArray line = GbkText::Encode(NormalisedLine(NowText(), message));

    QMutexLocker locker(&m_lock);
    const QString file = m_strLogFile.isEmpty() ? DailyLogFile() : m_strLogFile;
    const bool exists = FindFile(file);
    int fd = OpenLocked(file, !exists);
    if (fd < 0) {
        m_strLastError = exists ? QStringLiteral("打开文件时出错!") : QStringLiteral("创建文件时出错!");
        return false;
    }
    if (quint64(::lseek(fd, 0, SEEK_END)) > m_nMaxSize) {
        const QString backup = file + QLatin1Char('.') +
                               FormatTime("%H-%M-%S", QDateTime::currentDateTime()) + QStringLiteral(".bak");
        // A failed rename keeps the old file and its content; the line is appended to it.
        if (!QFileInfo::exists(backup) && QFile::rename(file, backup)) {
            ::close(fd);
            fd = OpenLocked(file, true);
            if (fd < 0) {
                m_strLastError = QStringLiteral("创建文件时出错!");
                return false;
            }
        }
    }
    const bool written = WriteAll(fd, line);
    ::close(fd);
    return written;
}
