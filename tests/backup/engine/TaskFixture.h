#pragma once

// What the tests of the backup program's task mode share: an OA installation running a
// copy of the built program, and the OA database it takes its orders from.
#include "ProgramRun.h"
#include "TestServer.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// An OA installation folder holding a copy of the built program in bin/ (the program
// folder is where the real file lies, so a link would not do).
class TaskInstallation
{
public:
    explicit TaskInstallation(const QString& folderName = QStringLiteral("oa"));

    bool IsValid() const { return m_valid; }
    QString Root() const { return m_root; } // ends with "/"
    QString Program() const { return m_root + QStringLiteral("bin/QMBackup"); }
    // bin/Service.ini naming the server and the OA database; port 0 is the server's own.
    void WriteServiceIni(const TestServer& server, const QString& oaDatabase, int port = 0) const;

private:
    QTemporaryDir m_dir;
    QString m_root;
    bool m_valid = false;
};

// Starts the installation's program headless, as the OA's scheduler does: from bin/ unless
// `workingFolder` is given, with PATH replaced unless `path` is null.
void StartProgram(QProcess& process, const TaskInstallation& install, const QStringList& arguments,
                  const QString& path = QString(), const QString& workingFolder = QString());
// The same, waiting for the program's end.
ProgramRun RunProgram(const TaskInstallation& install, const QStringList& arguments,
                      const QString& path = QString(), const QString& workingFolder = QString());

// The OA database's parameter and task tables, through the server's client; a step that
// fails returns false and leaves the client's output in LastError().
class OaTaskTables
{
public:
    OaTaskTables(const TestServer& server, const QString& database) : m_server(server), m_database(database)
    {
    }

    // Drops the database and makes it again with empty SYS_PARA and OFFICE_TASK.
    bool Create();
    bool InsertTask(int id, const QString& orders);
    bool SetParameter(const QString& name, const QString& value);
    // EXEC_FLAG and EXEC_MSG of the task's row.
    QStringList TaskRow(int id) const;
    QString LastError() const { return m_lastError; }

private:
    bool Run(const QString& sql, const QString& database);

    const TestServer& m_server;
    const QString m_database;
    QString m_lastError;
};

// The mysqldump on PATH.
QString RealDump();
// A GBK file (the program's logs) as text; empty when it cannot be read.
QString ReadGbk(const QString& path);
// The UTF-8 bytes of the text in upper-case hex, as SQL's HEX() gives them.
QString Hex(const QString& text);
