#pragma once

#include "ChildProcessRunner.h"
#include "DatabaseSurvey.h"
#include "DumpCommand.h"
#include "ItemResult.h"

#include <QString>
#include <QStringList>

namespace qmbackup {

struct BackupContext;

// The item holding a database's views, stored routines and events. Triggers are not in
// it: the dump program writes each table's triggers into the table's own file.
// "_schema_objects_", or "_schema_objects_~1", "~2" … when a table already has the name.
QString SchemaItemName(const QList<MYSQL_TABLE>& tables);

// The table dumps' options where they apply, without table structure or data: the views
// are named explicitly, and with none, --no-create-info keeps every table out.
DumpCommand BuildSchemaCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                               const QStringList& views, const QString& resultPath);

// The dump of a database's views, routines and events, made while its tables are dumped:
// its result (the complete work file, hashed) and what the program printed.
struct SchemaRun
{
    ItemResult result;
    QString output;
};
// The dump stops early when `stop` says so.
SchemaRun DumpSchemaScript(const BackupContext& context, const QString& database, const QStringList& views,
                           const QString& folder, const ChildProcessRunner::StopCheck& stop);

} // namespace qmbackup
