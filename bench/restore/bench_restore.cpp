// Restore benchmark.
//
//   QM_TEST_SERVER_ENV=<build>/test-server/server.env bench_restore [tables] [rows] [rounds]
//
// Generates a database, backs it up with the backup engine (time-point folder and
// time-point archive), then restores every table alternately through the restore
// worker and through a plain loop of the same mysql runs, and prints the times and
// their ratio. Finally measures the peak memory of extracting archive entries of
// growing size, to show that extraction streams, and of capturing a client's endless
// output, to show that the capture keeps only its beginning and end.
#include "ArchiveEntry.h"
#include "BackupCatalogue.h"
#include "ChildProcessRunner.h"
#include "ProgramKind.h"
#include "QMUtility.h"
#include "RestoreFixture.h"
#include "TableRestore.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace qmrecovery;

namespace {

const QString kDatabase = QStringLiteral("qm_bench_restore");

void Print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool Generate(const TestServer& server, int tables, int rows)
{
    QString why;
    if (!RecreateDatabase(server, kDatabase, &why)) {
        Print(QStringLiteral("cannot create the database: ") + why);
        return false;
    }
    QString sql = QStringLiteral("SET SESSION max_recursive_iterations = 10000000;");
    for (int t = 0; t < tables; ++t) {
        const QString name = QStringLiteral("bench_%1").arg(t, 2, 10, QLatin1Char('0'));
        sql +=
            QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, title VARCHAR(100), body TEXT, amount "
                           "DECIMAL(12,2), created DATETIME, KEY (created)) ENGINE=%2;"
                           "INSERT INTO %1 WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < %3) SELECT i, CONCAT('标题 ', i), REPEAT(CONCAT('内容 text ', i, ' '), "
                           "1 + i % 7), i * 1.25, '2024-01-02' + INTERVAL i MINUTE FROM n;")
                .arg(name, t % 3 == 2 ? QStringLiteral("MyISAM") : QStringLiteral("InnoDB"))
                .arg(rows);
    }
    bool ok = false;
    const QString out = server.RunSql(sql, kDatabase, &ok);
    if (!ok)
        Print(QStringLiteral("cannot fill the database: ") + out.left(500));
    return ok;
}

// The plain loop: the same client runs, one per table, with nothing around them.
qint64 PlainLoop(const TestServer& server, const QString& folder, const QStringList& items)
{
    QString client;
    FindClientProgram([](const QString&, RgbValue) {}, &client);
    const RestoreTarget target = RestoreTarget::From(server.Setup(), client, kDatabase);
    const ChildProcessRunner runner([](const RunnerLine&) {}, RunnerTexts{});
    QElapsedTimer clock;
    clock.start();
    for (const QString& item : items) {
        const ChildRunResult run =
            runner.Run(client, RestoreArguments(target), target.strPassword, {}, folder + item);
        if (!run.ExitedCleanly() || !run.output.isEmpty())
            Print(QStringLiteral("plain run of %1 failed: %2").arg(item, run.output.left(300)));
    }
    return clock.elapsed();
}

qint64 WorkerRun(const TestServer& server, const QString& root, const QString& timePoint,
                 const QStringList& items)
{
    RecordingWindow window;
    QElapsedTimer clock;
    clock.start();
    RunRestore(server, RestoreChoices{root, kDatabase, timePoint, items}, &window);
    const qint64 elapsed = clock.elapsed();
    const QStringList texts = window.Texts();
    if (texts.isEmpty() || !texts.last().contains(QStringLiteral("失败0个")))
        Print(QStringLiteral("worker run failed: ") + texts.join(QLatin1Char('\n')).left(500));
    return elapsed;
}

double MedianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

qint64 StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Writes an archive with one entry of `megabytes` of SQL-like text, chunk by chunk.
bool WriteBigArchive(const QString& archive, int megabytes)
{
    zipFile zip = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(zip, "big.sql", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
    QByteArray chunk;
    for (int i = 0; chunk.size() < 1024 * 1024; ++i)
        chunk +=
            "INSERT INTO t VALUES (" + QByteArray::number(i) + ",'" + QByteArray::number(i * 7919) + "');\n";
    chunk.truncate(1024 * 1024);
    for (int m = 0; ok && m < megabytes; ++m)
        ok = zipWriteInFileInZip(zip, chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Writing 5 to clear_refs resets the peak resident size of this process.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Peak memory of capturing a client that prints without end (a client echoing a whole
// dump back as its error): the runner keeps only the beginning and the end.
void CaptureMemory(const QString& folder)
{
    // The runner puts the option file first; the script skips it.
    const QString loud = folder + QStringLiteral("loud.sh");
    WriteWholeFile(loud, "#!/bin/sh\nshift\nyes 'INSERT INTO t VALUES (1);' | head -c \"$1\"\n");
    QFile::setPermissions(loud, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ChildProcessRunner runner([](const RunnerLine&) {}, RunnerTexts{});
    for (const int megabytes : {8, 64, 256}) {
        ResetPeak();
        const qint64 before = StatusKb("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        const ChildRunResult run =
            runner.Run(loud, {QString::number(qint64(megabytes) * 1048576)}, QString());
        const qint64 ms = clock.elapsed();
        const qint64 peak = StatusKb("VmHWM:");
        Print(QStringLiteral(
                  "capture %1 MB of output: %2, kept %3 characters, %4 ms, peak resident growth %5 kB")
                  .arg(megabytes)
                  .arg(run.ExitedCleanly() ? QStringLiteral("ok") : QStringLiteral("FAILED"))
                  .arg(run.output.size())
                  .arg(ms)
                  .arg(peak - before));
    }
    QFile::remove(loud);
}

void ExtractionMemory(const QString& folder)
{
    for (const int megabytes : {8, 64, 256}) {
        const QString archive = folder + QStringLiteral("big%1.zip").arg(megabytes);
        if (!WriteBigArchive(archive, megabytes)) {
            Print(QStringLiteral("cannot write %1").arg(archive));
            return;
        }
        ResetPeak();
        const qint64 before = StatusKb("VmRSS:");
        QString path;
        QElapsedTimer clock;
        clock.start();
        const ExtractStatus status = ExtractArchiveEntry(archive, QStringLiteral("big.sql"), folder, &path);
        const qint64 ms = clock.elapsed();
        const qint64 peak = StatusKb("VmHWM:");
        Print(QStringLiteral("extract %1 MB entry: %2, %3 ms, peak resident growth %4 kB")
                  .arg(megabytes)
                  .arg(status == ExtractStatus::Extracted ? QStringLiteral("ok") : QStringLiteral("FAILED"))
                  .arg(ms)
                  .arg(peak - before));
        QFile::remove(path);
        QFile::remove(archive);
    }
}

// The same comparison with a client that does nothing (a shell script beside the
// program that only answers --help with the sandbox option): what is left is the cost of
// starting the client plus, for the worker, its own work per table (finding the source,
// the report, the log line), free of the server's noise.
void OrchestrationOverhead(const TestServer& server, const QString& programFolder, const QString& root,
                           int tables, int rounds)
{
    const QString client = programFolder + QStringLiteral("mysql");
    WriteWholeFile(client, "#!/bin/sh\ncase \"$*\" in *--help*) echo --sandbox;; esac\n");
    if (!QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        Print(QStringLiteral("cannot write %1").arg(client));
        return;
    }
    const QString timePoint = QStringLiteral("20240102090507");
    const QString folder = root + kDatabase + QLatin1Char('/') + timePoint + QLatin1Char('/');
    QDir().mkpath(folder);
    QStringList items;
    for (int t = 0; t < tables; ++t) {
        items << QStringLiteral("t%1.sql").arg(t, 4, 10, QLatin1Char('0'));
        WriteWholeFile(folder + items.last(), "-- nothing\n");
    }
    QList<double> ratios;
    qint64 plainTotal = 0;
    qint64 workerTotal = 0;
    for (int r = 0; r < rounds; ++r) {
        qint64 plain;
        qint64 worker;
        if (r % 2 == 0) {
            plain = PlainLoop(server, folder, items);
            worker = WorkerRun(server, root, timePoint, items);
        } else {
            worker = WorkerRun(server, root, timePoint, items);
            plain = PlainLoop(server, folder, items);
        }
        plainTotal += plain;
        workerTotal += worker;
        ratios << double(worker) / double(plain);
    }
    Print(
        QStringLiteral("no-op client, %1 tables x %2 rounds: plain loop %3 ms, worker %4 ms per round; ratio "
                       "median of rounds %5, over all rounds %6")
            .arg(tables)
            .arg(rounds)
            .arg(plainTotal / rounds)
            .arg(workerTotal / rounds)
            .arg(MedianOf(ratios), 0, 'f', 3)
            .arg(double(workerTotal) / double(plainTotal), 0, 'f', 3));
    QFile::remove(client);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetCurrentProgram(ProgramKind::Recovery);
    const QStringList args = app.arguments();
    const int tables = args.size() > 1 ? args.at(1).toInt() : 20;
    const int rows = args.size() > 2 ? args.at(2).toInt() : 20000;
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 3;

    TestServer server;
    QString why;
    if (!TestServer::Load(&server, &why)) {
        Print(QStringLiteral("no server: ") + why);
        return 1;
    }
    FakeInstallation installation(QStringLiteral("QMRecovery"));
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/bak/");

    Print(QStringLiteral("generating %1 tables of %2 rows").arg(tables).arg(rows));
    if (!Generate(server, tables, rows))
        return 1;
    QString folderPoint;
    QString archivePoint;
    if (!MakeBackup(server, kDatabase, root, BackupLayout::TimePointFolder, &folderPoint, &why)) {
        Print(QStringLiteral("backup failed: ") + why);
        return 1;
    }
    const QString archiveRoot = dir.path() + QStringLiteral("/bak-zip/");
    if (!MakeBackup(server, kDatabase, archiveRoot, BackupLayout::TimePointArchive, &archivePoint, &why)) {
        Print(QStringLiteral("archive backup failed: ") + why);
        return 1;
    }
    const QStringList items = ListTables(root, kDatabase, folderPoint);
    const QString folder = root + kDatabase + QLatin1Char('/') + folderPoint + QLatin1Char('/');
    qint64 bytes = 0;
    for (const QString& item : items)
        bytes += QFileInfo(folder + item).size();
    Print(QStringLiteral("backup: %1 table files, %2 MB")
              .arg(items.size())
              .arg(double(bytes) / 1048576.0, 0, 'f', 1));

    QList<qint64> plain;
    QList<qint64> worker;
    QList<qint64> archive;
    // The order alternates between rounds, so that neither way always follows the other
    // (the server is still flushing the previous run's tables for a while).
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            plain << PlainLoop(server, folder, items);
            worker << WorkerRun(server, root, folderPoint, items);
        } else {
            worker << WorkerRun(server, root, folderPoint, items);
            plain << PlainLoop(server, folder, items);
        }
        archive << WorkerRun(server, archiveRoot, archivePoint, items);
        Print(QStringLiteral("round %1: plain loop %2 ms, worker %3 ms, worker from archive %4 ms")
                  .arg(r + 1)
                  .arg(plain.last())
                  .arg(worker.last())
                  .arg(archive.last()));
    }
    // Rounds differ more than the two ways within a round (the machine is shared), so
    // the ratio is taken per round and the median of those is the figure.
    QList<double> ratios;
    QList<double> archiveRatios;
    for (int r = 0; r < rounds; ++r) {
        ratios << double(worker.at(r)) / double(plain.at(r));
        archiveRatios << double(archive.at(r)) / double(plain.at(r));
    }
    const auto sum = [](const QList<qint64>& values) {
        return std::accumulate(values.begin(), values.end(), 0LL);
    };
    Print(QStringLiteral(
              "ratio worker/plain: median of rounds %1, over all rounds %2; worker from archive/plain: "
              "median of rounds %3")
              .arg(MedianOf(ratios), 0, 'f', 3)
              .arg(double(sum(worker)) / double(sum(plain)), 0, 'f', 3)
              .arg(MedianOf(archiveRatios), 0, 'f', 3));

    OrchestrationOverhead(server, installation.ProgramFolder(), root, 200, 10);
    ExtractionMemory(dir.path() + QLatin1Char('/'));
    CaptureMemory(dir.path() + QLatin1Char('/'));
    server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(kDatabase));
    return 0;
}
