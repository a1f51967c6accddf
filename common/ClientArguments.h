#pragma once

#include <QString>
#include <QStringList>

class CQMSetup;

// Where a MariaDB client program connects.
struct ClientConnection
{
    QString host;
    int port = 3306;
    QString user;
    // Never an argument: the runner hands it to the program in its private option file.
    QString password;

    static ClientConnection Of(const CQMSetup& setup);
};

// One run of a MariaDB client program (mysqldump, mysql, a binary-log reader): its
// arguments and, apart from them, the password.
struct ClientCommand
{
    QString program;
    QStringList arguments;
    QString password;
    // The options among the arguments that shaped the program's output, as a manifest
    // records them so that the same text can be written again.
    QStringList outputOptions;
};

// Whether `option` is, character for character, one of the output options a backup
// records. Options read back from a manifest are outside input: only these may reach a
// command line, since others can write files (--result-file, --tab), load code
// (--plugin-dir, --default-auth) or send the password elsewhere (--host, --socket).
bool IsRecordableOutputOption(const QString& option);

// The one builder of a MariaDB client program's command line. Whatever the caller adds,
// the line ends with the connection in long "=" forms (an empty host or user cannot
// swallow the next argument, and no option before can redirect it), then "--" and the
// names, which no program can then take for options. The password is never among them.
class ClientArguments
{
public:
    ClientArguments(const QString& program, const ClientConnection& connection);

    // Options that shape what the program writes; recorded with the command.
    ClientArguments& Output(const QStringList& options);
    // Options of this run alone: where the output goes, how errors end the run.
    ClientArguments& Run(const QStringList& options);
    // Output options read back from a manifest: taken only when each one passes
    // IsRecordableOutputOption, else none is taken and *refused names the first that failed.
    bool Recorded(const QStringList& options, QString* refused);

    // The command, with "--" and `names` last when there are names.
    ClientCommand Build(const QStringList& names = QStringList()) const;
    // The program's own description of itself (--help), read without any option file so
    // that it describes the program and not a local setting; no connection is made.
    static ClientCommand HelpOf(const QString& program);

private:
    ClientConnection m_connection;
    ClientCommand m_command;
};
