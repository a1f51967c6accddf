#pragma once

#include <QString>

namespace qmrecovery {

// The lock an open wizard holds, by which later wizards find it: each wizard holds an
// open-file-description lock on one numbered file of the user's runtime folder. The kernel
// lets the lock go when the process ends, however it ends, so a killed wizard leaves no
// lock behind, only its file, which the next wizard takes over. A new wizard window steps
// aside from the windows of the wizards it finds.
class WizardSlot
{
public:
    // More wizards than slots share the last place.
    static constexpr int kSlots = 32;

    // Takes the lowest slot of `folder` no other wizard holds, and counts the slots other
    // wizards hold. A folder that cannot be used gives no slot and no count.
    explicit WizardSlot(const QString& folder = RuntimeFolder());
    ~WizardSlot();
    WizardSlot(const WizardSlot&) = delete;
    WizardSlot& operator=(const WizardSlot&) = delete;

    // How many other wizards held a slot when this one took its own.
    int Earlier() const { return m_nEarlier; }
    // The slot taken, -1 when none was free.
    int Slot() const { return m_nSlot; }

    // The user's private runtime folder, where the backup window keeps its mark too.
    static QString RuntimeFolder();
    static QString SlotFile(const QString& folder, int slot);

private:
    int m_nFd = -1;
    int m_nSlot = -1;
    int m_nEarlier = 0;
};

} // namespace qmrecovery
