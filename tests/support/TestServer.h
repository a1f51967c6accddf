#pragma once

#include "QMSetup.h"

#include <QString>
#include <QStringList>

// The private MariaDB server that the test run started (scripts/test-server.sh).
// Tests that need it fail, never skip, when it is missing.
struct TestServer
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString socket;

    // Reads the server description named by QM_TEST_SERVER_ENV; false with a reason when absent.
    static bool Load(TestServer* server, QString* why);
    // Reads a server description that scripts/test-server.sh wrote.
    static bool LoadFile(TestServer* server, const QString& envFile, QString* why);

    // Runs SQL through the mysql client as root; returns the client's merged output
    // and sets *ok to whether the client exited 0. `database` may be empty.
    QString RunSql(const QString& sql, const QString& database = QString(), bool* ok = nullptr) const;
    // Feeds a file to the mysql client.
    QString RunSqlFile(const QString& file, const QString& database, bool* ok = nullptr) const;
    // CHECKSUM TABLE of each table, in order, as "table=checksum" texts.
    QStringList Checksums(const QString& database, const QStringList& tables) const;
    // Whether the server is running exactly one statement that starts with `prefix`.
    bool Running(const QString& prefix) const;
    // The base tables of a database, sorted.
    QStringList BaseTables(const QString& database) const;
    // Installation settings that point at this server.
    CQMSetup Setup(const QString& database = QStringLiteral("QM_OA")) const;
    // An option file with the connection, for client programs started by tests.
    QString OptionFile() const;

private:
    QString RunClient(const QStringList& args, const QByteArray& input, bool* ok) const;
};

// Loads the server or fails the current test with a clear message.
#define QM_REQUIRE_SERVER(server)                                                                            \
    do {                                                                                                     \
        QString why_;                                                                                        \
        if (!TestServer::Load(&(server), &why_))                                                             \
            QFAIL(qPrintable(QStringLiteral("MariaDB test server missing: ") + why_));                       \
    } while (0)
