#pragma once

#include "QMSetup.h"
#include "TestServer.h"

#include <QStringList>

// Installation settings that point at the test server.
inline CQMSetup SetupFor(const TestServer& server, const QString& database = QStringLiteral("QM_OA"))
{
    CQMSetup setup;
    setup.m_strHost = server.host;
    setup.m_nPort = server.port;
    setup.m_strUser = server.user;
    setup.m_strPassword = server.password;
    setup.m_strDBName = database;
    return setup;
}

// A TCP port on 127.0.0.1 that nothing listens on.
int UnusedPort();

// Every file below the folder, relative to it, sorted.
QStringList FilesBelow(const QString& folder);
