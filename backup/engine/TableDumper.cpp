#include "TableDumper.h"

#include "BackupContext.h"
#include "DotPadding.h"
#include "DumpFiles.h"
#include "DumpProgram.h"
#include "DumpStream.h"
#include "LanguageTable.h"
#include "TextFormat.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qmbackup {

namespace {

// How long the worker waits for a stream's table before it looks again whether the
// stream's job still runs.
constexpr int kWaitSliceMs = 100;
// How long a footer probe may go on after a stop of the run.
constexpr int kProbeGraceMs = 10 * 1000;
// Table names on one command line stay far below the system's argument limit.
constexpr qsizetype kNamesPerRunBytes = 256 * 1024;

enum Stream
{
    kOwnRun = -1,
    kInnoDbStream = 0, // one snapshot for every InnoDB table
    kOtherStream = 1,  // the tables that are locked for reading instead
    kStreams = 2
};

// A table the dump program writes like every other, in the order it is named, under a
// structure comment that names it on one line.
bool Streamable(const MYSQL_TABLE& table)
{
    return table.versioning == Versioning::None && !table.sequence && !table.sequenceDefault &&
           !table.name.isEmpty() && !table.name.contains(QLatin1Char('\n')) &&
           !table.name.contains(QLatin1Char('\r')) && !table.name.contains(QChar(0));
}

} // namespace

TableDumper::TableDumper(const BackupContext& context, QString database, QString folder)
    : m_context(context), m_database(std::move(database)), m_folder(std::move(folder)), m_runner(context)
{
}

QString TableDumper::StartLine(const BackupItem& item) const
{
    return PadWithDots(Tr(m_context.language, "QMBackup_Execute_Message1", QStringLiteral("开始导出")) +
                           QLatin1Char(' ') + item.label,
                       ProgramKind::Backup);
}

void TableDumper::DumpAll(const QList<BackupItem>& items, const Done& done)
{
    std::vector<int> streamOf(size_t(items.size()), kOwnRun);
    std::vector<int> indexInStream(size_t(items.size()), -1);
    QStringList names[kStreams];
    qsizetype bytes[kStreams] = {0, 0};
    for (qsizetype i = 0; i < items.size(); ++i) {
        const MYSQL_TABLE& table = items.at(i).table;
        const int stream = table.engine == kEngineInnoDb ? kInnoDbStream : kOtherStream;
        if (!Streamable(table) || bytes[stream] + table.name.size() > kNamesPerRunBytes)
            continue;
        streamOf[size_t(i)] = stream;
        indexInStream[size_t(i)] = int(names[stream].size());
        names[stream] << table.name;
        bytes[stream] += table.name.size();
    }
    // Every script but a stream's last ends with the footer the program writes for one
    // table: learnt from a dump of a table's structure, made beside the streams.
    const auto streamed =
        std::find_if(streamOf.cbegin(), streamOf.cend(), [](int s) { return s != kOwnRun; });
    Job<QByteArray> probe;
    if (streamed != streamOf.cend()) {
        const MYSQL_TABLE sample = items.at(streamed - streamOf.cbegin()).table;
        probe = m_context.jobs.Submit([this, sample](const JobStop& stop) {
            // After a stop the table the worker waits for is still finished, and its script
            // ends with this footer: a probe under way gets a short grace, a hung one ends.
            QDeadlineTimer grace(QDeadlineTimer::Forever);
            return DumpFooter(sample, [&stop, &grace] {
                if (!stop.Requested())
                    return false;
                if (grace.isForever())
                    grace.setRemainingTime(kProbeGraceMs);
                return grace.hasExpired();
            });
        });
    }
    const DumpSplitter::FooterSource footer = [probe] { return probe.Wait() ? probe.Value() : QByteArray(); };
    std::unique_ptr<DumpStream> streams[kStreams];
    for (int s = 0; s < kStreams; ++s) {
        if (names[s].isEmpty())
            continue;
        const int engine = s == kInnoDbStream ? kEngineInnoDb : kEngineMyIsam;
        streams[s] = std::make_unique<DumpStream>(
            BuildBatchCommand(m_context.dumpProgram, m_context.setup, m_database, engine, names[s]), names[s],
            footer, m_folder, s, m_runner.Texts(), m_context.watch);
        streams[s]->Start(m_context.jobs);
    }

    bool failureReported[kStreams] = {false, false};
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (m_context.StopRequested())
            break;
        const BackupItem& item = items.at(i);
        const int s = streamOf[size_t(i)];
        done(item, s == kOwnRun
                       ? DumpAlone(item)
                       : TakeStreamed(*streams[s], indexInStream[size_t(i)], item, &failureReported[s]));
    }
    // Streams still going are stopped; their work files go with them.
    for (std::unique_ptr<DumpStream>& stream : streams)
        stream.reset();
    // A probe no stream needed is ended: its work file goes before the folder is packed.
    probe.Cancel();
    probe.Wait();
}

ItemResult TableDumper::DumpAlone(const BackupItem& item) const
{
    // Written under a work name; only the sink gives a saved dump its final name.
    const QString work = DumpWorkFile(m_folder);
    QFile::remove(work);
    const DumpCommand command =
        BuildDumpCommand(m_context.dumpProgram, m_context.setup, m_database, item.table, work);
    ItemResult result = m_runner.Run(command, StartLine(item));
    if (!result.saved) {
        QFile::remove(work);
        return result;
    }
    // Hashed now, while the script is still in the page cache.
    result.script.path = work;
    result.script.dumpOptions = DumpOutputOptions(command.arguments);
    result.script.sha256 = Sha256OfFile(work, &result.script.bytes);
    return result;
}

QByteArray TableDumper::DumpFooter(const MYSQL_TABLE& table, const ChildProcessRunner::StopCheck& stop) const
{
    const QString work = FooterWorkFile(m_folder);
    DumpCommand command =
        BuildBatchCommand(m_context.dumpProgram, m_context.setup, m_database, table.engine, {table.name});
    // No row qualifies; the data section stays, so the footer is the one of a data dump.
    const qsizetype names = command.arguments.indexOf(QStringLiteral("--"));
    command.arguments.insert(names, QStringLiteral("--result-file=") + work);
    command.arguments.insert(names, QStringLiteral("--where=0=1"));
    const ChildProcessRunner runner = m_runner.Runner(nullptr);
    QByteArray footer;
    const auto discard = [](const char*, qsizetype) { return true; };
    if (runner.Stream(command.program, command.arguments, command.password, discard, stop).ExitedCleanly()) {
        QFile file(work);
        if (file.open(QIODevice::ReadOnly) && file.seek(qMax<qint64>(0, file.size() - 4096)))
            footer = DumpSplitter::FooterOf(file.readAll());
    }
    QFile::remove(work);
    return footer;
}

ItemResult TableDumper::TakeStreamed(DumpStream& stream, int index, const BackupItem& item,
                                     bool* failureReported) const
{
    // The table waited for is the run's current one: like a table of its own run, it is
    // finished even when a stop request comes meanwhile (the stream ends past it); the
    // next one is not begun.
    const auto waitPast = [&](DumpStream::TableState state) {
        DumpStream::TableState now = stream.WaitPast(index, state, kWaitSliceMs);
        while (now <= state)
            now = stream.WaitPast(index, state, kWaitSliceMs);
        return now;
    };
    DumpStream::TableState state = waitPast(DumpStream::TableState::Waiting);
    bool rowOpen = false;
    if (state == DumpStream::TableState::Started) {
        m_context.Report(StartLine(item), ReportColor::Black, false, true);
        rowOpen = true;
        state = waitPast(DumpStream::TableState::Started);
    }
    if (state == DumpStream::TableState::Saved) {
        if (!rowOpen)
            m_context.Report(StartLine(item), ReportColor::Black, false, true);
        return ItemResult::Saved(stream.Take(index));
    }
    // The stream ended before the table was whole: the reason once, then each table it
    // did not save gets a run of its own. A stream that ended before its first table
    // goes unmentioned: that table's own run tells why.
    if (!*failureReported && (rowOpen || index > 0)) {
        ReportStreamFailure(stream);
        *failureReported = true;
    }
    return DumpAlone(item);
}

void TableDumper::ReportStreamFailure(const DumpStream& stream) const
{
    const LanguageTable& language = m_context.language;
    const ChildRunResult result = stream.Result();
    QString reason;
    if (stream.SplitWriteError() != 0)
        reason = FormatText(
            Tr(language, "QMBackup_Execute_Write_Text", QStringLiteral("写入文件%s失败：%s")),
            {stream.SplitFailure(), QString::fromLocal8Bit(std::strerror(stream.SplitWriteError()))});
    else if (!stream.SplitFailure().isEmpty())
        reason = FormatText(
            Tr(language, "QMBackup_Execute_Stream_Unexpected", QStringLiteral("导出内容与预期的表不符：%s")),
            stream.SplitFailure());
    else if (result.outcome == ChildOutcome::Ended)
        reason = m_runner.FailureReason(result, QString());
    else
        reason = m_runner.UnendedReason(result);
    if (reason.isEmpty())
        reason = Tr(language, "QMBackup_Execute_Dump_Incomplete", QStringLiteral("导出文件不完整"));
    QString message = DumpProgramMessage(result.output);
    for (const QString& line : stream.RunnerLines())
        message += (message.isEmpty() ? QString() : QStringLiteral("\n")) + line;
    if (!message.isEmpty())
        m_context.Report(message, ReportColor::Red, false, true);
    m_context.Report(FormatText(Tr(language, "QMBackup_Execute_Stream_Failed",
                                   QStringLiteral("批量导出中断（%s），余下的表逐个导出")),
                                reason),
                     ReportColor::Red);
}

} // namespace qmbackup
