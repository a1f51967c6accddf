#pragma once

#include <QString>
#include <QStringList>

struct TestServer;

// Restarts the private server of scripts/test-server.sh between measured runs, so that
// every run meets the same cold server: a fresh table cache and an empty buffer pool
// (the pool's saved page list is removed first). The operating system's file cache is
// left alone: the machine is shared.
class ColdServer
{
public:
    // Finds the server's process through the pid file beside its socket; false with a
    // reason when there is none (the runs are then warm).
    bool Attach(const TestServer& server, QString* why);
    // Writes dirty files out, stops the server, starts it again with the same command
    // line and waits until it answers.
    bool Restart(QString* why);

private:
    const TestServer* m_server = nullptr;
    QString m_pidFile;
    QString m_program;
    QStringList m_arguments;
    QString m_dataDir;
};
