#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>

class QWidget;

namespace qmbackup {

// The mark of the running interactive instance: a local server "QMBackup" in the
// user's runtime folder. A second start finds it, and asks the first to show its window.
class CInstanceMark : public QObject
{
    Q_OBJECT
public:
    static QString ServerName();

    // True when this process is now the marked instance; false when another one answers.
    bool Claim();
    // The window shown (restored when minimised) when a later start asks for it.
    void SetWindow(QWidget* window) { m_pWindow = window; }
    // Asks the marked instance to show its window; false when none answers.
    static bool AskToShow();

private:
    void OnConnection();

    QLocalServer m_server;
    QPointer<QWidget> m_pWindow;
};

} // namespace qmbackup
