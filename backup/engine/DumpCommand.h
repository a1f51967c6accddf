#pragma once

#include "ClientArguments.h"
#include "DatabaseSurvey.h"

#include <QString>
#include <QStringList>

#include <utility>

class CQMSetup;

namespace qmbackup {

// One run of the dump program. The password travels apart and reaches the program
// through the runner's private option file; outputOptions is what the manifest records.
struct DumpCommand : ClientCommand
{
    DumpCommand() = default;
    explicit DumpCommand(ClientCommand command) : ClientCommand(std::move(command)) {}

    // The system-versioned table whose history this dump leaves out, or empty.
    QString historyLeftOut;
    QString resultFile; // checked for completeness after the run
};

// The dump program's arguments shared by every run: the connection of `setup` and the
// character set of its names and data.
ClientArguments DumpArguments(const QString& dumpProgram, const CQMSetup& setup);

// One run of the dump program for one table, writing to `resultPath`.
DumpCommand BuildDumpCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                             const MYSQL_TABLE& table, const QString& resultPath);

// One run of the dump program over several tables of one engine class, writing to its
// standard output.
DumpCommand BuildBatchCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                              int engine, const QStringList& tables);

// One run of the dump program that writes no row of `table` to `resultPath`: the footer of
// a data dump alone.
DumpCommand BuildFooterCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                               const MYSQL_TABLE& table, const QString& resultPath);

} // namespace qmbackup
