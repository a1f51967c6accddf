// Backup benchmark.
//
//   scripts/test-server.sh start build/bench-server
//   QM_TEST_SERVER_ENV=build/bench-server/server.env build/bin/bench_backup [tables] [rows] [rounds]
//
// Generates a database of `tables` tables (half InnoDB, half MyISAM) with `rows` rows of
// about 540 bytes of dump each (default 200 tables x 1000 rows, about 100 MB), then dumps it alternately
// with the backup engine (RunRules: survey, one mysqldump per table, my.ini, reports) and
// with a plain loop of the same mysqldump commands, and prints both times and their ratio.
// Then packs one dump folder with the engine's packer (written, closed and read back) and
// with `zip -r -6`, and prints those times and the process's peak memory. Last, times the
// completeness checks a backup makes (each dump file's tail, the move onto its final name)
// and the check that passes an existing per-table archive over, against the engine's time,
// and what the manifest adds: each dump's SHA-256 right after it was written and the one
// extra dump of the views, routines and events.
#include "BackupManifest.h"
#include "BackupWorker.h"
#include "ChildProcessRunner.h"
#include "DumpFiles.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "ProgramKind.h"
#include "QMSetup.h"
#include "SchemaDump.h"
#include "TestServer.h"
#include "ZipPacker.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace qmbackup;

namespace {

const QString kDb = QStringLiteral("qm_bench_backup");

// Report window that only counts; the engine's reporting cost stays in the measurement.
class CountingWindow : public IReportWindow
{
public:
    void OnRunReport(RunId, int, const ProgressReport&) override { ++m_nLines; }
    int m_nLines = 0;
};

void Print(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

qint64 FolderBytes(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool Generate(const TestServer& server, int tables, int rows)
{
    QString sql =
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8; USE %1;\n")
            .arg(kDb);
    for (int t = 0; t < tables; ++t) {
        const QString name = QStringLiteral("t%1").arg(t, 4, 10, QLatin1Char('0'));
        sql += QStringLiteral(
                   "CREATE TABLE %1 (id INT PRIMARY KEY, name VARCHAR(64), note TEXT, data BLOB) ENGINE=%2;\n"
                   "INSERT INTO %1 SELECT seq, CONCAT('名称', seq), "
                   "CONCAT(REPEAT(MD5(seq), 8), '备注'), UNHEX(REPEAT(SHA2(seq * %3, 256), 4)) "
                   "FROM seq_1_to_%4;\n")
                   .arg(name, t % 2 ? QStringLiteral("MyISAM") : QStringLiteral("InnoDB"))
                   .arg(t + 1)
                   .arg(rows);
    }
    bool ok = false;
    const QString out = server.RunSql(sql, QString(), &ok);
    if (!ok)
        Print(QStringLiteral("generating failed: ") + out.left(500));
    return ok;
}

// The password for the plain runs, in an option file of `options`.
QString WriteOptionFile(const CQMSetup& setup, const QTemporaryDir& options)
{
    const QString optionFile = options.filePath(QStringLiteral("client.cnf"));
    QFile file(optionFile);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[client]\npassword=%1\nprotocol=tcp\n")
                   .arg(ChildProcessRunner::OptionFileValue(setup.m_strPassword))
                   .toUtf8());
    return optionFile;
}

void RunPlain(const QString& program, DumpCommand command, const QString& optionFile)
{
    command.arguments.prepend(QStringLiteral("--defaults-extra-file=") + optionFile);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, command.arguments);
    process.waitForFinished(-1);
    process.readAll();
}

// The same mysqldump runs as the engine's, one after another, without the engine.
qint64 PlainLoop(const CQMSetup& setup, const CDecisionRule& rule, const QString& folder)
{
    QDir().mkpath(folder);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mysqldump"));
    QTemporaryDir options;
    const QString optionFile = WriteOptionFile(setup, options);

    QElapsedTimer clock;
    clock.start();
    for (const MYSQL_TABLE& table : rule.m_tables)
        RunPlain(program,
                 CExecuteThread::BuildDumpCommand(program, setup, kDb, table,
                                                  folder + table.name + QStringLiteral(".sql")),
                 optionFile);
    return clock.elapsed();
}

// The manifest's share of a run: every dump hashed (still in the page cache, as in the
// engine) and the schema item's dump.
void ManifestCost(const CQMSetup& setup, const CDecisionRule& rule, const QStringList& scripts,
                  const QString& folder, double* hashMs, double* schemaMs)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : scripts)
        Sha256OfFile(file);
    *hashMs = clock.nsecsElapsed() / 1e6;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mysqldump"));
    QTemporaryDir options;
    const QString optionFile = WriteOptionFile(setup, options);
    clock.restart();
    RunPlain(program,
             BuildSchemaCommand(program, setup, kDb, rule.m_views,
                                folder + QStringLiteral("_schema_objects_.sql")),
             optionFile);
    *schemaMs = clock.nsecsElapsed() / 1e6;
}

qint64 EngineRun(const CQMSetup& setup, const LanguageTable& language, const QString& root, int* dumped)
{
    CountingWindow window;
    CExecuteThread worker(setup, language);
    worker.SetReportWindow(&window);
    QDir().mkpath(root);
    worker.SetBackupRoot(root);
    auto rule = std::make_unique<CDecisionRule>();
    rule->m_strDatabase = kDb;
    worker.Rules().Add(std::move(rule));
    QElapsedTimer clock;
    clock.start();
    worker.FindMySqlBaseDir();
    worker.RunRules();
    const qint64 elapsed = clock.elapsed();
    *dumped = worker.Rules().m_nDumpedTables;
    if (worker.Rules().m_nFailedTables)
        Print(QStringLiteral("engine: %1 tables failed").arg(worker.Rules().m_nFailedTables));
    return elapsed;
}

QStringList ScriptsBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// What the engine adds per table to be sure a dump is whole: the tail check and the move
// from the work name. Returns the milliseconds for all files.
double CompletenessChecksMs(const QStringList& scripts, int* complete)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : scripts) {
        const QString work = DumpWorkFile(QFileInfo(file).path() + QLatin1Char('/'));
        *complete += DumpFileComplete(file) ? 1 : 0;
        CommitWorkFile(file, work);
        CommitWorkFile(work, file);
    }
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    SetCurrentProgram(ProgramKind::Backup);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int tables = args.value(1, QStringLiteral("200")).toInt();
    const int rows = args.value(2, QStringLiteral("1000")).toInt();
    const int rounds = args.value(3, QStringLiteral("2")).toInt();

    TestServer server;
    QString why;
    if (!TestServer::Load(&server, &why)) {
        Print(QStringLiteral("no server: ") + why);
        return 1;
    }
    const CQMSetup setup = server.Setup(kDb);
    LanguageTable language;
    language.InitPaths();
    language.Load(QString());

    Print(QStringLiteral("generating %1 tables x %2 rows ...").arg(tables).arg(rows));
    if (!Generate(server, tables, rows))
        return 1;

    QTemporaryDir scratch;
    const QString base = scratch.path() + QLatin1Char('/');
    CDecisionRule survey;
    survey.m_strDatabase = kDb;
    survey.Survey(setup, language);

    qint64 engineBest = -1;
    qint64 loopBest = -1;
    QString lastLoopFolder;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that neither side always meets a warm cache.
        for (int side = 0; side < 2; ++side) {
            const bool engineSide = (side == 0) == (round % 2 == 0);
            if (engineSide) {
                int dumped = 0;
                const qint64 ms =
                    EngineRun(setup, language, base + QStringLiteral("engine%1/").arg(round), &dumped);
                Print(QStringLiteral("round %1 engine: %2 ms (%3 tables dumped)")
                          .arg(round)
                          .arg(ms)
                          .arg(dumped));
                engineBest = engineBest < 0 ? ms : qMin(engineBest, ms);
            } else {
                lastLoopFolder = base + QStringLiteral("loop%1/").arg(round);
                const qint64 ms = PlainLoop(setup, survey, lastLoopFolder);
                Print(QStringLiteral("round %1 plain loop: %2 ms").arg(round).arg(ms));
                loopBest = loopBest < 0 ? ms : qMin(loopBest, ms);
            }
        }
    }
    const qint64 dumpBytes = FolderBytes(lastLoopFolder);
    Print(QStringLiteral("dump size: %1 MB in %2 files")
              .arg(dumpBytes / 1048576.0, 0, 'f', 1)
              .arg(survey.m_nTableCount));
    Print(QStringLiteral("best engine %1 ms, best plain loop %2 ms, ratio %3")
              .arg(engineBest)
              .arg(loopBest)
              .arg(double(engineBest) / double(loopBest), 0, 'f', 3));

    const long rssBefore = PeakRssKb();
    ZipPacker packer(language);
    QString message;
    QElapsedTimer clock;
    clock.start();
    const bool packed = packer.PackFolder(lastLoopFolder, base + QStringLiteral("engine.zip"), &message);
    const qint64 packMs = clock.elapsed();
    const long rssAfter = PeakRssKb();

    clock.restart();
    QProcess zip;
    zip.setWorkingDirectory(lastLoopFolder);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-6"), QStringLiteral("-q"),
                                      base + QStringLiteral("zip.zip"), QStringLiteral(".")});
    zip.waitForFinished(-1);
    const qint64 zipMs = clock.elapsed();

    clock.restart();
    ZipPacker::Verify(base + QStringLiteral("engine.zip"));
    const qint64 verifyMs = clock.elapsed();

    Print(QStringLiteral(
              "pack (write + close + read back every entry): %1 ms%2, of which read back about %3 ms")
              .arg(packMs)
              .arg(packed ? QString() : QStringLiteral(" FAILED: ") + message)
              .arg(verifyMs));
    Print(QStringLiteral("zip -r -6: %1 ms (exit %2), ratio %3")
              .arg(zipMs)
              .arg(zip.exitCode())
              .arg(double(packMs) / double(zipMs), 0, 'f', 3));
    Print(QStringLiteral("archive sizes: engine %1 MB, zip %2 MB")
              .arg(QFileInfo(base + QStringLiteral("engine.zip")).size() / 1048576.0, 0, 'f', 1)
              .arg(QFileInfo(base + QStringLiteral("zip.zip")).size() / 1048576.0, 0, 'f', 1));
    Print(QStringLiteral("peak memory: %1 MB before packing, %2 MB after packing a %3 MB folder")
              .arg(rssBefore / 1024.0, 0, 'f', 1)
              .arg(rssAfter / 1024.0, 0, 'f', 1)
              .arg(dumpBytes / 1048576.0, 0, 'f', 1));
    int complete = 0;
    const QStringList scripts = ScriptsBelow(base + QStringLiteral("engine0/"));
    const double checksMs = CompletenessChecksMs(scripts, &complete);
    Print(
        QStringLiteral("completeness checks (tail + move) of %1 dump files: %2 ms (%3 complete), %4 % of the "
                       "best engine run")
            .arg(scripts.size())
            .arg(checksMs, 0, 'f', 2)
            .arg(complete)
            .arg(100.0 * checksMs / double(engineBest), 0, 'f', 3));

    double hashMs = 0;
    double schemaMs = 0;
    ManifestCost(setup, survey, scripts, base, &hashMs, &schemaMs);
    Print(QStringLiteral("manifest: SHA-256 of %1 dump files %2 ms + schema item dump %3 ms = %4 % of the "
                         "best engine run")
              .arg(scripts.size())
              .arg(hashMs, 0, 'f', 1)
              .arg(schemaMs, 0, 'f', 1)
              .arg(100.0 * (hashMs + schemaMs) / double(engineBest), 0, 'f', 2));

    // A rerun with archive="1" passes a table over only after reading its archive through.
    const QString archives = base + QStringLiteral("archives/");
    QDir().mkpath(archives);
    for (const QString& file : scripts) {
        QString ignored;
        packer.AddFile(archives + QFileInfo(file).completeBaseName() + QStringLiteral(".zip"), file,
                       &ignored);
    }
    clock.restart();
    int whole = 0;
    for (const QString& file : scripts)
        whole += ArchiveComplete(archives + QFileInfo(file).completeBaseName() + QStringLiteral(".zip"),
                                 QFileInfo(file).fileName())
                     ? 1
                     : 0;
    const qint64 archiveMs = clock.elapsed();
    Print(QStringLiteral(
              "existing-archive checks of %1 archives: %2 ms (%3 complete), %4 % of the best engine run "
              "(paid only when a table is passed over instead of dumped)")
              .arg(scripts.size())
              .arg(archiveMs)
              .arg(whole)
              .arg(100.0 * double(archiveMs) / double(engineBest), 0, 'f', 2));
    server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(kDb));
    return 0;
}
