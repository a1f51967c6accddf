#include "SchemaDump.h"

#include "DotPadding.h"
#include "DumpFiles.h"
#include "DumpProgram.h"
#include "LanguageTable.h"
#include "QMSetup.h"
#include "RunManifest.h"
#include "ZipPacker.h"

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
    DumpCommand command;
    command.program = dumpProgram;
    command.password = setup.m_strPassword;
    command.resultFile = resultPath;
    QStringList& args = command.arguments;
    // Without --verbose: a dump of no view names no object, and the runner takes any
    // output without such a name for the program's error text. No --add-drop-table: a
    // view's stand-in is dropped by the program anyway, a table never.
    args << QStringLiteral("--force") << QStringLiteral("--quick") << QStringLiteral("--quote-names")
         << QStringLiteral("--default-character-set=") + TraitsOfDumpProgram(dumpProgram).strCharset
         << QStringLiteral("--no-data") << QStringLiteral("--skip-triggers") << QStringLiteral("--routines")
         << QStringLiteral("--events");
    if (views.isEmpty())
        args << QStringLiteral("--no-create-info");
    args << QStringLiteral("-h") + setup.m_strHost << QStringLiteral("-P") + QString::number(setup.m_nPort)
         << QStringLiteral("-u") + setup.m_strUser << QStringLiteral("--result-file=") + resultPath;
    args << QStringLiteral("--") << database << views;
    return command;
}

void CExecuteThread::DumpSchemaItem(CDecisionRule* rule, const QString& folder, bool archive,
                                    RunManifest* manifest)
{
    const QString name = SchemaItemName(rule->m_tables);
    const QString script = name + QStringLiteral(".sql");
    const QString item = archive ? name + QStringLiteral(".zip") : script;
    if (StopRequested()) {
        manifest->AddUnsaved(ManifestItem::Kind::Schema, item, QString(), ManifestItem::State::NotSaved);
        return;
    }
    Report(PadWithDots(
               Tr(m_language, "QMBackup_Execute_Schema_Text", QStringLiteral("开始导出视图、存储过程和事件")),
               ProgramKind::Backup),
           ReportColor::Black, false, true);
    const QString work = DumpWorkFile(folder);
    QFile::remove(work);
    const QString result = folder + script;
    bool saved = RunChildProcess(BuildSchemaCommand(m_strDumpProgram, m_setup, rule->m_strDatabase,
                                                    rule->m_views, work)) &&
                 CommitWorkFile(work, result);
    QFile::remove(work);
    if (saved)
        manifest->AddSaved(ManifestItem::Kind::Schema, item, QString(), result);
    if (saved && archive) {
        // Packed like a table's script: a work archive, read back, then renamed.
        const QString packed = ArchiveWorkFile(folder);
        QFile::remove(packed);
        ZipPacker packer(m_language);
        QString message;
        saved = packer.AddFile(packed, result, &message) && CommitWorkFile(packed, folder + item);
        QFile::remove(packed);
        QFile::remove(result);
        if (!saved)
            Report(message, ReportColor::Red, false, true);
    }
    if (saved)
        return;
    manifest->AddUnsaved(ManifestItem::Kind::Schema, item, QString(), ManifestItem::State::Failed);
    const QString text = script + Tr(m_language, "QMBackup_Execute_Rule_Text1", QStringLiteral("导出失败"));
    Report(text, ReportColor::Red);
    SetLastError(m_strDumpFailure.isEmpty() ? text : text + QStringLiteral("：") + m_strDumpFailure);
    m_strDumpFailure.clear();
    ++m_nOtherFailures;
}

} // namespace qmbackup
