/*
 * Sets up a temporary installation around a copy of the built program, starts that program in it
 * and fills the database tables that hold its orders. A test constructs the installation, writes
 * Service.ini, creates the tables, inserts a task and then starts the program. The SQL that
 * changes the database goes through Run(), so LastError() belongs to the latest of those steps.
 */
#include "TaskFixture.h"

#include "GbkText.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

TaskInstallation::TaskInstallation(const QString& folderName)
{
    m_root = m_dir.path() + QLatin1Char('/') + folderName + QLatin1Char('/');
    QDir().mkpath(m_root + QStringLiteral("bin"));
    QDir().mkpath(m_root + QStringLiteral("logs"));
    const QString built = qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup");
    // A failed copy skips the permissions and leaves IsValid() false, so a test can stop before it
    // starts a program that is not there.
    m_valid = QFile::copy(built, Program()) &&
              QFile::setPermissions(Program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TaskInstallation::WriteServiceIni(const TestServer& server, const QString& oaDatabase, int port) const
{
    const QString s = QStringLiteral("MYSQL");
    IniFile::Write(m_root + QStringLiteral("bin/Service.ini"),
                   {{s, QStringLiteral("HOST"), server.host},
                    {s, QStringLiteral("USER"), server.user},
                    {s, QStringLiteral("PASSWORD"), server.password},
                    {s, QStringLiteral("DBNAME"), oaDatabase},
                    {s, QStringLiteral("PORT"), QString::number(port ? port : server.port)}});
}

void StartProgram(QProcess& process, const TaskInstallation& install, const QStringList& arguments,
                  const QString& path, const QString& workingFolder)
{
    // Environment and folder must be set before start(), which hands them to the new process.
    // start() does not wait for the end; the caller does that.
    process.setProcessEnvironment(HeadlessEnvironment(path));
    process.setWorkingDirectory(workingFolder.isEmpty() ? install.Root() + QStringLiteral("bin")
                                                        : workingFolder);
    process.start(install.Program(), arguments);
}

ProgramRun RunProgram(const TaskInstallation& install, const QStringList& arguments, const QString& path,
                      const QString& workingFolder)
{
    QProcess process;
    StartProgram(process, install, arguments, path, workingFolder);
    return FinishProgram(process);
}

bool OaTaskTables::Create()
{
    // No default database is passed, since it may not exist yet, so each table name carries the
    // database. One arg() call fills every %1.
    return Run(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8;"
                              "CREATE TABLE %1.SYS_PARA (PARA_NAME VARCHAR(64) PRIMARY KEY, PARA_VALUE TEXT);"
                              "CREATE TABLE %1.OFFICE_TASK (TASK_ID INT PRIMARY KEY, EXT_DATA TEXT, "
                              "EXEC_FLAG CHAR(1), EXEC_MSG VARCHAR(500));")
                   .arg(m_database),
               QString());
}

bool OaTaskTables::InsertTask(int id, const QString& orders)
{
    // Doubling the quote keeps it inside the SQL literal: it's becomes it''s. The orders are put
    // in last, so a %1 within them stays as it is. REPLACE lets a test use an id again, with both
    // EXEC columns back to NULL.
    const QString escaped = QString(orders).replace(QLatin1Char('\''), QLatin1String("''"));
    return Run(QStringLiteral("REPLACE INTO OFFICE_TASK VALUES (%1, '%2', NULL, NULL);").arg(id).arg(escaped),
               m_database);
}

bool OaTaskTables::SetParameter(const QString& name, const QString& value)
{
    // The value travels as hex, so quotes, backslashes and Chinese text need no escaping. The name
    // goes in as it is and must hold no quote.
    return Run(QStringLiteral("REPLACE INTO SYS_PARA VALUES ('%1', UNHEX('%2'));").arg(name, Hex(value)),
               m_database);
}

QStringList OaTaskTables::TaskRow(int id) const
{
    // Trimming also takes a trailing tab, so a flag with an empty message gives one entry. Empty
    // output gives a list with one empty string, not an empty list.
    return m_server
        .RunSql(QStringLiteral("SELECT EXEC_FLAG, EXEC_MSG FROM OFFICE_TASK WHERE TASK_ID = %1;").arg(id),
                m_database)
        .trimmed()
        .split(QLatin1Char('\t'));
}

bool OaTaskTables::Run(const QString& sql, const QString& database)
{
    bool ok = false;
    const QString out = m_server.RunSql(sql, database, &ok);
    // A step that succeeds clears the text of an earlier failure.
    m_lastError = ok ? QString() : out;
    return ok;
}

QString RealDump()
{
    return QStandardPaths::findExecutable(QStringLiteral("mysqldump"));
}

QString ReadGbk(const QString& path)
{
    QFile file(path);
    // An empty file and one that cannot be opened look the same to the caller.
    return file.open(QIODevice::ReadOnly) ? GbkText::Decode(file.readAll()) : QString();
}

QString Hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex().toUpper());
}
