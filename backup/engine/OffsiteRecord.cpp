#include "OffsiteRecord.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qmbackup {

QString OffsiteRecordFile(const QString& databaseFolder)
{
    return QDir(databaseFolder).filePath(QStringLiteral("OffsiteCopies.txt"));
}

bool RecordOffsiteCopy(const QString& databaseFolder, const QString& stamp, const QString& remoteRoot,
                       QString* reason)
{
    QFile file(OffsiteRecordFile(databaseFolder));
    const QByteArray line = (stamp + QLatin1Char('\t') + remoteRoot + QLatin1Char('\n')).toUtf8();
    errno = 0;
    // Flushed and synced: a deletion may rest on this line.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                         file.write(line) == line.size() && file.flush() && ::fsync(file.handle()) == 0;
    if (!written && reason)
        *reason = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
    return written;
}

bool OffsiteCopyVerified(const QString& databaseFolder, const QString& stamp)
{
    QFile file(OffsiteRecordFile(databaseFolder));
    if (stamp.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = stamp.toUtf8() + '\t';
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line cut by a crash has no line break: it records nothing.
        if (line.endsWith('\n') && line.startsWith(wanted))
            return true;
    }
    return false;
}

} // namespace qmbackup
