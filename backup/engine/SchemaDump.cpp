#include "SchemaDump.h"

#include "ChildProcessRunner.h"
#include "DotPadding.h"
#include "DumpFiles.h"
#include "DumpProgram.h"
#include "LanguageTable.h"
#include "QMSetup.h"
#include "RunManifest.h"
#include "ZipPacker.h"

#include <QFile>
#include <QFileInfo>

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
    DumpCommand command = DumpCommandBase(dumpProgram, setup);
    command.resultFile = resultPath;
    QStringList& args = command.arguments;
    // Without --verbose: a dump of no view names no object, and the runner takes any
    // output without such a name for the program's error text. No --add-drop-table: a
    // view's stand-in is dropped by the program anyway, a table never.
    args << QStringLiteral("--force") << QStringLiteral("--quick") << QStringLiteral("--quote-names")
         << QStringLiteral("--no-data") << QStringLiteral("--skip-triggers") << QStringLiteral("--routines")
         << QStringLiteral("--events");
    if (views.isEmpty())
        args << QStringLiteral("--no-create-info");
    args << QStringLiteral("--result-file=") + resultPath;
    args << QStringLiteral("--") << database << views;
    return command;
}

Job<SchemaRun> CExecuteThread::PrepareSchemaItem(const CDecisionRule& rule, const QString& folder)
{
    // Dumped while the tables are; reported after them, in its place.
    return Jobs().Submit([this, &rule, folder](const JobStop& stop) {
        return DumpSchemaScript(rule, folder, [&stop] { return stop.Requested(); });
    });
}

SchemaRun CExecuteThread::DumpSchemaScript(const CDecisionRule& rule, const QString& folder,
                                           const ChildProcessRunner::StopCheck& stop) const
{
    SchemaRun run;
    const QString work = SchemaWorkFile(folder);
    QFile::remove(work);
    run.script = folder + SchemaItemName(rule.m_tables) + QStringLiteral(".sql");
    const DumpCommand command =
        BuildSchemaCommand(m_strDumpProgram, m_setup, rule.m_strDatabase, rule.m_views, work);
    const ChildProcessRunner runner =
        DumpRunner([&run](const RunnerLine& line) { run.output += line.text + QLatin1Char('\n'); });
    // The script goes to the result file: the output is the program's messages alone.
    const ChildRunResult result = runner.Stream(
        command.program, command.arguments, command.password, [](const char*, qsizetype) { return true; },
        stop);
    run.output += result.output;
    if (result.outcome == ChildOutcome::Ended)
        run.reason = DumpFailureReason(result, work);
    else if (result.outcome == ChildOutcome::NotStarted)
        run.reason = DumpRunnerTexts().startFailed;
    else
        run.reason = UnendedDumpReason(result);
    // Stopped: the script is not whole.
    if (run.reason.isEmpty() && result.outcome == ChildOutcome::Rejected)
        run.reason = Tr(m_language, "QMBackup_Execute_Dump_Incomplete", QStringLiteral("导出文件不完整"));
    if (run.reason.isEmpty())
        run.saved = CommitWorkFile(work, run.script);
    QFile::remove(work);
    return run;
}

void CExecuteThread::DumpSchemaItem(const Job<SchemaRun>& job, const QString& folder, bool archive,
                                    RunManifest* manifest)
{
    // A job the run's stop dropped before it began left nothing.
    const SchemaRun run = job.Wait() ? job.Value() : SchemaRun();
    const QString script = QFileInfo(run.script).fileName();
    const QString item = archive ? QFileInfo(run.script).completeBaseName() + QStringLiteral(".zip") : script;
    if (StopRequested()) {
        QFile::remove(run.script);
        manifest->AddUnsaved(ManifestItem::Kind::Schema, item, QString(), ManifestItem::State::NotSaved);
        return;
    }
    Report(PadWithDots(
               Tr(m_language, "QMBackup_Execute_Schema_Text", QStringLiteral("开始导出视图、存储过程和事件")),
               ProgramKind::Backup),
           ReportColor::Black, false, true);
    bool saved = run.saved;
    if (saved) {
        manifest->AddSaved(ManifestItem::Kind::Schema, item, QString(), run.script);
    } else {
        ReportDumpFailure(run.output, run.reason);
    }
    if (saved && archive) {
        ZipPacker packer(m_language);
        QString message;
        saved = packer.PackScript(run.script, folder + item, &message);
        if (!saved)
            Report(message, ReportColor::Red, false, true);
    }
    if (saved) {
        Report(Tr(m_language, "QMBackup_Execute_Message3", QStringLiteral("成功")), ReportColor::DarkGreen);
        return;
    }
    manifest->AddUnsaved(ManifestItem::Kind::Schema, item, QString(), ManifestItem::State::Failed);
    const QString text = script + Tr(m_language, "QMBackup_Execute_Rule_Text1", QStringLiteral("导出失败"));
    Report(text, ReportColor::Red);
    SetLastError(m_strDumpFailure.isEmpty() ? text : text + QStringLiteral("：") + m_strDumpFailure);
    m_strDumpFailure.clear();
    ++m_nOtherFailures;
}

} // namespace qmbackup
