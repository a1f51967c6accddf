#include "SchemaDump.h"

#include "BackupContext.h"
#include "ChildProcessRunner.h"
#include "DumpFiles.h"
#include "DumpRunner.h"
#include "LanguageTable.h"
#include "QMSetup.h"

#include <QFile>

namespace qmbackup {

QString SchemaItemName(const QList<MYSQL_TABLE>& tables)
{
    const QString base = QStringLiteral("_schema_objects_");
    QString name = base;
    for (int suffix = 1;; ++suffix) {
        const bool taken = std::any_of(tables.cbegin(), tables.cend(),
                                       [&name](const MYSQL_TABLE& t) { return t.name == name; });
        if (!taken)
            return name;
        name = base + QLatin1Char('~') + QString::number(suffix);
    }
}

DumpCommand BuildSchemaCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                               const QStringList& views, const QString& resultPath)
{
    ClientArguments arguments = DumpArguments(dumpProgram, setup);
    // Without --verbose: a dump of no view names no object, and the runner takes any
    // output without such a name for the program's error text. No --add-drop-table: a
    // view's stand-in is dropped by the program anyway, a table never. The schema item is
    // never proven, so none of its options is recorded.
    arguments.Run({QStringLiteral("--force"), QStringLiteral("--quick"), QStringLiteral("--quote-names"),
                   QStringLiteral("--no-data"), QStringLiteral("--skip-triggers"),
                   QStringLiteral("--routines"), QStringLiteral("--events")});
    if (views.isEmpty())
        arguments.Run({QStringLiteral("--no-create-info")});
    arguments.Run({QStringLiteral("--result-file=") + resultPath});
    DumpCommand command(arguments.Build(QStringList{database} << views));
    command.resultFile = resultPath;
    return command;
}

SchemaRun DumpSchemaScript(const BackupContext& context, const QString& database, const QStringList& views,
                           const QString& folder, const ChildProcessRunner::StopCheck& stop)
{
    SchemaRun run;
    const QString work = SchemaWorkFile(folder);
    QFile::remove(work);
    const DumpCommand command = BuildSchemaCommand(context.dumpProgram, context.setup, database, views, work);
    const DumpRunner dump(context);
    const ChildProcessRunner runner =
        dump.Runner([&run](const RunnerLine& line) { run.output += line.text + QLatin1Char('\n'); });
    // The script goes to the result file: the output is the program's messages alone.
    const ChildRunResult result = runner.Stream(
        command.program, command.arguments, command.password, [](const char*, qsizetype) { return true; },
        stop);
    run.output += result.output;
    QString reason;
    if (result.outcome == ChildOutcome::Ended)
        reason = dump.FailureReason(result, work);
    else if (result.outcome == ChildOutcome::NotStarted)
        reason = dump.Texts().startFailed;
    else
        reason = dump.UnendedReason(result);
    // Stopped: the script is not whole.
    if (reason.isEmpty() && result.outcome == ChildOutcome::Rejected)
        reason = Tr(context.language, "QMBackup_Execute_Dump_Incomplete", QStringLiteral("导出文件不完整"));
    if (!reason.isEmpty()) {
        QFile::remove(work);
        run.result = ItemResult::Failed(reason);
        return run;
    }
    TableScript script;
    script.path = work;
    script.sha256 = Sha256OfFile(work, &script.bytes);
    run.result = ItemResult::Saved(script);
    return run;
}

} // namespace qmbackup
