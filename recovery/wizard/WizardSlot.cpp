#include "WizardSlot.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace qmrecovery {

namespace {

// An open-file-description lock: held by this open file, not by the process, so two
// slots of one process exclude each other too, and closing another descriptor of the
// same file does not let it go.
struct flock WholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

int OpenSlot(const QString& file)
{
    return ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

WizardSlot::WizardSlot(const QString& folder)
{
    if (folder.isEmpty())
        return;
    for (int slot = 0; slot < kSlots; ++slot) {
        const int fd = OpenSlot(SlotFile(folder, slot));
        if (fd < 0)
            return;
        struct flock lock = WholeFile(F_WRLCK);
        if (m_nFd < 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            m_nFd = fd;
            m_nSlot = slot;
            continue;
        }
        // Others' slots are only looked at, never taken, so that a wizard starting meanwhile
        // never finds this one in two slots.
        lock = WholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
            ++m_nEarlier;
        ::close(fd);
    }
}

WizardSlot::~WizardSlot()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
}

QString WizardSlot::RuntimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString WizardSlot::SlotFile(const QString& folder, int slot)
{
    return QDir(folder).filePath(QStringLiteral("QMRecovery.wizard.%1").arg(slot));
}

} // namespace qmrecovery
