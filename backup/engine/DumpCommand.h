#pragma once

#include "DecisionRule.h"

#include <QString>
#include <QStringList>

class CQMSetup;

namespace qmbackup {

// One run of the dump program, as an argument list. The password travels apart and
// reaches the program through the runner's private option file.
struct DumpCommand
{
    QString program;
    QStringList arguments;
    QString password;
    // The system-versioned table whose history this dump leaves out, or empty.
    QString historyLeftOut;
    QString resultFile; // checked for completeness after the run
};

// Of a dump command's arguments, the options that shape the text it writes: without the
// connection (-h, -P, -u), --result-file, --verbose, --force and the names.
QStringList DumpOutputOptions(const QStringList& arguments);

// The dump program's options shared by every run: program, password (kept apart), the
// connection's character set, host, port and user.
DumpCommand DumpCommandBase(const QString& dumpProgram, const CQMSetup& setup);

// One run of the dump program for one table, writing to `resultPath`.
DumpCommand BuildDumpCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                             const MYSQL_TABLE& table, const QString& resultPath);

// One run of the dump program over several tables of one engine class, writing to its
// standard output.
DumpCommand BuildBatchCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                              int engine, const QStringList& tables);

} // namespace qmbackup
