#include "InstanceMark.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

namespace qmbackup {

namespace {

constexpr int kConnectWaitMs = 1000;
const char kShowRequest[] = "show\n";

} // namespace

QString CInstanceMark::ServerName()
{
    // The runtime folder is private to the user, so every user has a mark of their own.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("QMBackup"));
}

bool CInstanceMark::Claim()
{
    const QString name = ServerName();
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kConnectWaitMs)) {
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: whatever is left under the name is from an instance that ended.
    QLocalServer::removeServer(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(name))
        return true; // no mark possible; the window still opens
    connect(&m_server, &QLocalServer::newConnection, this, &CInstanceMark::OnConnection);
    return true;
}

bool CInstanceMark::AskToShow()
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(kConnectWaitMs))
        return false;
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(kConnectWaitMs);
    socket.disconnectFromServer();
    return sent;
}

void CInstanceMark::OnConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->readAll().contains('\n') || !m_pWindow)
                return;
            m_pWindow->setWindowState(m_pWindow->windowState() & ~Qt::WindowMinimized);
            m_pWindow->showNormal();
            m_pWindow->raise();
            m_pWindow->activateWindow();
        });
    }
}

} // namespace qmbackup
