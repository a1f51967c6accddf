#pragma once

#include <QObject>

namespace qmbackup {

// Application-wide key filter of the skinned windows: Enter and Escape never end a
// skinned dialog, and once the main window has asked for it, Escape is dropped
// everywhere in the program (the way a thread keyboard hook would drop it).
class CKeySwallower : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application once; later calls only widen it.
    static void InstallForDialogs();
    static void InstallEscapeHook();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static CKeySwallower* Instance();

    bool m_bEscapeEverywhere = false;
};

} // namespace qmbackup
