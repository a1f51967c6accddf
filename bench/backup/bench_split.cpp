// Split benchmark: the engine's own share of a dump's processor time, without the dump
// program and the server. Feeds a saved mysqldump output of several tables through the
// splitter, in the pieces a pipe delivers, writing and hashing every table's script as a
// run does, and prints the processor time this process used (user and system).
//
//   mysqldump ... db > dump.sql
//   build/bin/bench_split dump.sql [--piece 65536] [--rounds 3]
//
// The tables are the dump's own, in its order; the footer every script but the last gets
// is the dump's own. Repeatable under `valgrind --tool=callgrind` for instruction counts.
#include "BenchOutput.h"
#include "DumpSplitter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <sys/resource.h>

using namespace qmbackup;

namespace {

double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The tables named by the dump's structure comments, in order.
QStringList TablesOf(const QByteArray& dump)
{
    const QByteArray marker = QByteArrayLiteral("\n-- Table structure for table `");
    QStringList tables;
    for (qsizetype at = dump.indexOf(marker); at >= 0; at = dump.indexOf(marker, at + 1)) {
        const qsizetype start = at + marker.size();
        const qsizetype end = dump.indexOf("`\n", start);
        tables << QString::fromUtf8(dump.mid(start, end - start).replace("``", "`"));
    }
    return tables;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("dump"),
                                 QStringLiteral("A mysqldump output of several tables."));
    const QCommandLineOption pieceOption(QStringLiteral("piece"), QStringLiteral("Bytes per piece (65536)."),
                                         QStringLiteral("n"), QStringLiteral("65536"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds (3)."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    parser.addOptions({pieceOption, roundsOption});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);
    QFile file(parser.positionalArguments().constFirst());
    if (!file.open(QIODevice::ReadOnly)) {
        Print(QStringLiteral("cannot read ") + file.fileName());
        return 1;
    }
    const QByteArray dump = file.readAll();
    const QByteArray footer = DumpSplitter::FooterOf(dump.right(512));
    const QStringList tables = TablesOf(dump);
    const qsizetype piece = qMax(1, parser.value(pieceOption).toInt());
    const int rounds = qMax(1, parser.value(roundsOption).toInt());
    if (tables.isEmpty() || footer.isEmpty()) {
        Print(QStringLiteral("not a whole dump of tables: ") + file.fileName());
        return 1;
    }

    QList<double> cpu;
    QList<qint64> wall;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        int completed = 0;
        DumpSplitter splitter(
            tables, [&footer] { return footer; },
            [&dir](int index) { return dir.filePath(QStringLiteral("t%1.sql").arg(index)); },
            [&completed](int, const TableScript&) { ++completed; });
        const double cpuStart = ProcessorSeconds();
        QElapsedTimer clock;
        clock.start();
        bool ok = true;
        for (qsizetype at = 0; ok && at < dump.size(); at += piece)
            ok = splitter.Feed(dump.constData() + at, qMin(piece, dump.size() - at));
        ok = ok && splitter.Finish();
        wall << clock.elapsed();
        cpu << ProcessorSeconds() - cpuStart;
        if (!ok || completed != tables.size()) {
            Print(QStringLiteral("split failed: %1 of %2 tables (%3)")
                      .arg(completed)
                      .arg(tables.size())
                      .arg(splitter.Failure()));
            return 1;
        }
    }
    Print(QStringLiteral("%1 tables, %2 MB, pieces of %3 bytes: best processor time %4 s (user + system), "
                         "best wall %5 s, of %6 rounds")
              .arg(tables.size())
              .arg(dump.size() / 1048576.0, 0, 'f', 1)
              .arg(piece)
              .arg(*std::min_element(cpu.begin(), cpu.end()), 0, 'f', 3)
              .arg(*std::min_element(wall.begin(), wall.end()) / 1000.0, 0, 'f', 3)
              .arg(rounds));
    return 0;
}
