#pragma once

#include "TestServer.h"

#include <QString>
#include <QTemporaryDir>

// A MariaDB server of one test alone, started like the shared one (scripts/test-server.sh)
// in a folder of its own, that the test may freeze (SIGSTOP: it keeps its connections and
// answers nothing) and thaw again. It is thawed and stopped when it goes.
class PrivateServer
{
public:
    PrivateServer() = default;
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // False with a reason when the server could not be started.
    bool Start(QString* why);
    const TestServer& Server() const { return m_server; }

    bool Freeze();
    bool Thaw();

private:
    bool Signal(int signal) const;
    QString Script() const;

    QTemporaryDir m_dir;
    TestServer m_server;
    qint64 m_pid = 0;
};
