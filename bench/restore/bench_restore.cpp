// Restore benchmark.
//
//   QM_TEST_SERVER_ENV=<build>/test-server/server.env bench_restore [small] [small rows] [large]
//                                                                  [large rows] [rounds]
//
// With 0 rounds only the proof's pace is measured (below).
//
// Generates an OA-like database (default: 150 small tables of 200 rows and 4 large ones of
// 200,000 rows, the last of them MyISAM), backs it up with the backup program's mysqldump
// runs (time-point folder and time-point archive) and with mydumper when it is installed,
// then restores it into an empty database, round after round, through the restore worker
// (folder and archive, each table proven; from the folder with one client and without the
// proof too), a plain loop of one mysql
// per table file, one mysql process fed the whole dump, and `myloader -t 2`. Every restore
// is checked against the original's table checksums. Prints the best of the rounds of each
// and the ratios. Finally measures the peak memory of extracting archive entries of growing
// size, to show that extraction streams, and of capturing a client's endless output, to
// show that the capture keeps only its beginning and end. The proof's pace: proving
// restores stopped after 2, 5 and 10 s, with how many tables were restored and proven.
#include "ArchiveEntry.h"
#include "BackupCatalogue.h"
#include "BenchOutput.h"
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
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace qmrecovery;

namespace {

const QString kDatabase = QStringLiteral("qm_bench_restore");

struct Shape
{
    int small = 150;
    int smallRows = 200;
    int large = 4;
    int largeRows = 200000;
};

QString TableSql(const QString& name, const QString& engine, int rows)
{
    return QStringLiteral(
               "CREATE TABLE %1 (id INT PRIMARY KEY, title VARCHAR(100), body TEXT, amount "
               "DECIMAL(12,2), created DATETIME, KEY (created)) ENGINE=%2;"
               "INSERT INTO %1 SELECT seq, CONCAT('标题 ', seq), REPEAT(CONCAT('内容 text ', seq, ' '), "
               "1 + seq % 7), seq * 1.25, '2024-01-02' + INTERVAL seq MINUTE FROM seq_1_to_%3;")
        .arg(name, engine)
        .arg(rows);
}

// The small tables are InnoDB, the large ones too except the last, MyISAM.
QStringList Generate(const TestServer& server, const Shape& shape)
{
    QString why;
    if (!RecreateDatabase(server, kDatabase, &why)) {
        Print(QStringLiteral("cannot create the database: ") + why);
        return {};
    }
    QStringList tables;
    QString sql;
    for (int t = 0; t < shape.small; ++t) {
        tables << QStringLiteral("s%1").arg(t, 3, 10, QLatin1Char('0'));
        sql += TableSql(tables.last(), QStringLiteral("InnoDB"), shape.smallRows);
    }
    for (int t = 0; t < shape.large; ++t) {
        tables << QStringLiteral("large%1").arg(t);
        sql += TableSql(tables.last(),
                        t == shape.large - 1 ? QStringLiteral("MyISAM") : QStringLiteral("InnoDB"),
                        shape.largeRows);
    }
    bool ok = false;
    const QString out = server.RunSql(sql, kDatabase, &ok);
    if (!ok) {
        Print(QStringLiteral("cannot fill the database: ") + out.left(500));
        return {};
    }
    return tables;
}

// One client run per file, one after the other, with nothing around them.
qint64 ClientRuns(const TestServer& server, const QStringList& files)
{
    QString client;
    FindClientProgram(
        LanguageTable(), [](const QString&, RgbValue) {}, &client);
    const RestoreTarget target = RestoreTarget::From(server.Setup(), client, kDatabase);
    const ChildProcessRunner runner([](const RunnerLine&) {}, RunnerTexts{});
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files) {
        const ChildRunResult run = runner.Run(client, RestoreArguments(target), target.strPassword, {}, file);
        if (!run.ExitedCleanly() || !run.output.isEmpty())
            Print(QStringLiteral("client run of %1 failed: %2").arg(file, run.output.left(300)));
    }
    return clock.elapsed();
}

qint64 WorkerRun(const TestServer& server, const QString& root, const QString& timePoint,
                 const QStringList& items, int clients = 0, bool prove = true)
{
    RecordingWindow window;
    QElapsedTimer clock;
    clock.start();
    RunRestore(server, RestoreChoices::Of(TimePoint::Read(root, kDatabase, timePoint), items, prove), &window,
               [clients](RestoreWorker* worker) { worker->SetClientCount(clients); });
    const qint64 elapsed = clock.elapsed();
    const QStringList texts = window.Texts();
    if (texts.isEmpty() || !texts.last().contains(QStringLiteral("失败0个")))
        Print(QStringLiteral("worker run failed: ") + texts.join(QLatin1Char('\n')).left(500));
    // A proving run proves every table, or its time is not the proof's.
    const QString all = texts.join(QLatin1Char('\n'));
    if (prove && (!all.contains(QStringLiteral("已核实")) || all.contains(QStringLiteral("未核实")) ||
                  all.contains(QStringLiteral("不一致"))))
        Print(QStringLiteral("worker run did not prove every table: ") + all.right(500));
    return elapsed;
}

// Proving restores stopped at the first table line after each of a few times: how many
// tables were restored by then and how many of those proven. A proof that keeps pace
// leaves only a few restored tables unproven at a stop.
void ProofPace(const TestServer& server, const QString& root, const QString& timePoint,
               const QStringList& items)
{
    for (const int afterMs : {2000, 5000, 10000}) {
        QString why;
        if (!RecreateDatabase(server, kDatabase, &why)) {
            Print(QStringLiteral("cannot empty the database: ") + why);
            return;
        }
        RecordingWindow window;
        RestoreWorker* running = nullptr;
        QElapsedTimer clock;
        qint64 askedAt = -1; // worker thread only, read after the run
        window.onReport = [&](const ReceivedReport& line) {
            if (askedAt < 0 && clock.elapsed() >= afterMs) {
                askedAt = clock.elapsed();
                running->RequestStop(line.run);
            }
        };
        clock.start();
        RunRestore(server, RestoreChoices::Of(TimePoint::Read(root, kDatabase, timePoint), items, true),
                   &window, [&running](RestoreWorker* worker) { running = worker; });
        const qint64 elapsed = clock.elapsed();
        const QStringList texts = window.Texts();
        const auto count = [&texts](const QString& end) {
            return std::count_if(texts.cbegin(), texts.cend(),
                                 [&end](const QString& text) { return text.endsWith(end); });
        };
        const auto proven = count(QStringLiteral("，已核实"));
        const auto unproven = count(QStringLiteral("（核实被终止）"));
        Print(QStringLiteral("proof pace, stop asked after %1 ms (at %2 ms, run ended at %3 ms): %4 of %5 "
                             "tables restored, %6 proven, %7 left unproven")
                  .arg(afterMs)
                  .arg(askedAt)
                  .arg(elapsed)
                  .arg(proven + unproven)
                  .arg(items.size())
                  .arg(proven)
                  .arg(unproven));
    }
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

// mydumper and myloader read their password from an option file in glib's key-file
// form: no quotes, backslash escapes.
QString WriteMydumperOptions(const TestServer& server, const QString& folder)
{
    QString password = server.password;
    password.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    if (password.startsWith(QLatin1Char(' ')))
        password = QStringLiteral("\\s") + password.mid(1);
    QString text;
    for (const char* group : {"client", "mydumper", "myloader"})
        text += QStringLiteral("[%1]\nhost=%2\nport=%3\nuser=%4\npassword=%5\n")
                    .arg(QLatin1String(group), server.host)
                    .arg(server.port)
                    .arg(server.user, password);
    const QString file = folder + QStringLiteral("mydumper.cnf");
    WriteWholeFile(file, text.toUtf8());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    return file;
}

bool RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        Print(program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll().left(500)));
    return ok;
}

QString CommonOptions(const QString& options, const TestServer& server)
{
    // The explicit host and port: a defaults file alone may fall back to the socket.
    return QStringLiteral("--defaults-file=") + options + QLatin1Char('\n') + QStringLiteral("--host=") +
           server.host + QLatin1Char('\n') + QStringLiteral("--port=") + QString::number(server.port);
}

qint64 Myloader(const TestServer& server, const QString& options, const QString& dump)
{
    QElapsedTimer clock;
    clock.start();
    RunTool(QStringLiteral("myloader"),
            CommonOptions(options, server).split(QLatin1Char('\n')) +
                QStringList{QStringLiteral("--directory=") + dump, QStringLiteral("--overwrite-tables"),
                            QStringLiteral("--database=") + kDatabase, QStringLiteral("--threads=2")});
    return clock.elapsed();
}

// Whether the restored tables are those of the original, by checksum.
bool Same(const TestServer& server, const QStringList& tables, const QStringList& original,
          const QString& what)
{
    const QStringList now = server.Checksums(kDatabase, tables);
    if (now == original)
        return true;
    Print(what + QStringLiteral(": restored tables differ from the original"));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Shape shape;
    shape.small = args.size() > 1 ? args.at(1).toInt() : shape.small;
    shape.smallRows = args.size() > 2 ? args.at(2).toInt() : shape.smallRows;
    shape.large = args.size() > 3 ? args.at(3).toInt() : shape.large;
    shape.largeRows = args.size() > 4 ? args.at(4).toInt() : shape.largeRows;
    const int rounds = args.size() > 5 ? args.at(5).toInt() : 3;

    TestServer server;
    QString why;
    if (!TestServer::Load(&server, &why)) {
        Print(QStringLiteral("no server: ") + why);
        return 1;
    }
    FakeInstallation installation(QStringLiteral("QMRecovery"));
    QTemporaryDir dir;
    const QString work = dir.path() + QLatin1Char('/');
    const QString root = work + QStringLiteral("bak/");

    Print(QStringLiteral("generating %1 tables of %2 rows and %3 of %4 rows")
              .arg(shape.small)
              .arg(shape.smallRows)
              .arg(shape.large)
              .arg(shape.largeRows));
    const QStringList tables = Generate(server, shape);
    if (tables.isEmpty())
        return 1;
    const QStringList original = server.Checksums(kDatabase, tables);
    QString folderPoint;
    QString archivePoint;
    if (!MakeBackup(server, kDatabase, root, BackupLayout::TimePointFolder, &folderPoint, &why)) {
        Print(QStringLiteral("backup failed: ") + why);
        return 1;
    }
    const QString archiveRoot = work + QStringLiteral("bak-zip/");
    if (!MakeBackup(server, kDatabase, archiveRoot, BackupLayout::TimePointArchive, &archivePoint, &why)) {
        Print(QStringLiteral("archive backup failed: ") + why);
        return 1;
    }
    const QStringList items = TimePoint::Read(root, kDatabase, folderPoint).Items();
    const QString folder = root + kDatabase + QLatin1Char('/') + folderPoint + QLatin1Char('/');
    // The whole dump in one file, for the one-process run.
    const QString wholeDump = work + QStringLiteral("whole.sql");
    qint64 bytes = 0;
    {
        QFile whole(wholeDump);
        whole.open(QIODevice::WriteOnly);
        for (const QString& item : items) {
            QFile part(folder + item);
            part.open(QIODevice::ReadOnly);
            while (!part.atEnd())
                whole.write(part.read(1 << 20));
            bytes += part.size();
        }
    }
    Print(QStringLiteral("backup: %1 table files, %2 MB")
              .arg(items.size())
              .arg(double(bytes) / 1048576.0, 0, 'f', 1));
    const bool haveMyloader = !QStandardPaths::findExecutable(QStringLiteral("myloader")).isEmpty() &&
                              !QStandardPaths::findExecutable(QStringLiteral("mydumper")).isEmpty();
    const QString mydumperOptions = WriteMydumperOptions(server, work);
    const QString mydumperDump = work + QStringLiteral("mydumper");
    const bool mydumped =
        haveMyloader &&
        RunTool(QStringLiteral("mydumper"), CommonOptions(mydumperOptions, server).split(QLatin1Char('\n')) +
                                                QStringList{QStringLiteral("--database=") + kDatabase,
                                                            QStringLiteral("--outputdir=") + mydumperDump,
                                                            QStringLiteral("--threads=2")});
    if (!haveMyloader)
        Print(QStringLiteral("myloader: not installed (Debian package mydumper)"));

    struct Way
    {
        QString name;
        std::function<qint64()> run;
        QList<qint64> times;
    };
    QList<Way> ways{{QStringLiteral("restore worker, folder"),
                     [&] { return WorkerRun(server, root, folderPoint, items); },
                     {}},
                    {QStringLiteral("restore worker, folder, no proof"),
                     [&] { return WorkerRun(server, root, folderPoint, items, 0, false); },
                     {}},
                    // The worker chooses two clients here, as the database has no routines.
                    {QStringLiteral("restore worker, folder, 1 client"),
                     [&] { return WorkerRun(server, root, folderPoint, items, 1); },
                     {}},
                    {QStringLiteral("restore worker, archive"),
                     [&] { return WorkerRun(server, archiveRoot, archivePoint, items); },
                     {}},
                    {QStringLiteral("plain loop, one mysql per table"),
                     [&] {
                         // The plain loop: one client per table file.
                         QStringList files;
                         for (const QString& item : items)
                             files << folder + item;
                         return ClientRuns(server, files);
                     },
                     {}},
                    {QStringLiteral("one mysql process, whole dump"),
                     [&] { return ClientRuns(server, {wholeDump}); },
                     {}}};
    if (mydumped)
        ways << Way{QStringLiteral("myloader -t 2"),
                    [&] { return Myloader(server, mydumperOptions, mydumperDump); },
                    {}};
    // Each run restores into an empty database and is checked afterwards; the order
    // turns between rounds, so that no way always follows the same other one.
    for (int r = 0; r < rounds; ++r) {
        for (int w = 0; w < ways.size(); ++w) {
            Way& way = ways[(w + r) % ways.size()];
            if (!RecreateDatabase(server, kDatabase, &why)) {
                Print(QStringLiteral("cannot empty the database: ") + why);
                return 1;
            }
            way.times << way.run();
            Same(server, tables, original, way.name);
            Print(QStringLiteral("round %1: %2 %3 ms").arg(r + 1).arg(way.name).arg(way.times.last()));
        }
    }
    ProofPace(server, root, folderPoint, items);
    if (rounds <= 0) {
        server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(kDatabase));
        return 0;
    }
    const auto best = [](const Way& way) { return *std::min_element(way.times.begin(), way.times.end()); };
    const qint64 reference = mydumped ? best(ways.last()) : best(ways.at(4));
    Print(QStringLiteral("best of %1 rounds (ratio to %2):")
              .arg(rounds)
              .arg(mydumped ? QStringLiteral("myloader -t 2") : QStringLiteral("the plain loop")));
    for (const Way& way : ways)
        Print(QStringLiteral("  %1 %2 s  %3")
                  .arg(way.name, -34)
                  .arg(double(best(way)) / 1000.0, 6, 'f', 2)
                  .arg(double(best(way)) / double(reference), 0, 'f', 2));

    ExtractionMemory(work);
    CaptureMemory(work);
    server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(kDatabase));
    return 0;
}
