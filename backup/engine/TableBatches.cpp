#include "BackupWorker.h"
#include "DotPadding.h"
#include "DumpFiles.h"
#include "DumpProgram.h"
#include "DumpStream.h"
#include "LanguageTable.h"
#include "TextFormat.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <memory>

namespace qmbackup {

namespace {

// How long the worker waits for a stream's table before it looks again whether the
// stream's job still runs.
constexpr int kWaitSliceMs = 100;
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

void CExecuteThread::DumpTables(const CDecisionRule& rule, const QList<MYSQL_TABLE>& tables,
                                const QString& folder, const TableDone& done)
{
    std::vector<int> streamOf(size_t(tables.size()), kOwnRun);
    std::vector<int> indexInStream(size_t(tables.size()), -1);
    QStringList names[kStreams];
    qsizetype bytes[kStreams] = {0, 0};
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const MYSQL_TABLE& table = tables.at(i);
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
        const MYSQL_TABLE sample = tables.at(streamed - streamOf.cbegin());
        probe = Jobs().Submit([this, database = rule.m_strDatabase, sample, folder](const JobStop& stop) {
            return DumpFooter(database, sample, folder, [&stop] { return stop.Requested(); });
        });
    }
    const DumpSplitter::FooterSource footer = [probe] { return probe.Wait() ? probe.Value() : QByteArray(); };
    std::unique_ptr<DumpStream> streams[kStreams];
    for (int s = 0; s < kStreams; ++s) {
        if (names[s].isEmpty())
            continue;
        const int engine = s == kInnoDbStream ? kEngineInnoDb : kEngineMyIsam;
        streams[s] = std::make_unique<DumpStream>(
            BuildBatchCommand(m_strDumpProgram, m_setup, rule.m_strDatabase, engine, names[s]), names[s],
            footer, folder, s, DumpRunnerTexts(), m_watch);
        streams[s]->Start(Jobs());
    }

    bool failureReported[kStreams] = {false, false};
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (StopRequested())
            break;
        const MYSQL_TABLE& table = tables.at(i);
        const int s = streamOf[size_t(i)];
        TableScript script;
        const bool saved = s == kOwnRun
                               ? SaveTableScript(rule.m_strDatabase, table, folder, &script)
                               : TakeStreamedTable(*streams[s], indexInStream[size_t(i)], rule.m_strDatabase,
                                                   table, folder, &failureReported[s], &script);
        done(table, saved ? &script : nullptr);
    }
    // Streams still going are stopped; their work files go with them.
    for (std::unique_ptr<DumpStream>& stream : streams)
        stream.reset();
    // A probe no stream needed is ended: its work file goes before the folder is packed.
    probe.Cancel();
    probe.Wait();
}

QByteArray CExecuteThread::DumpFooter(const QString& database, const MYSQL_TABLE& table,
                                      const QString& folder, const ChildProcessRunner::StopCheck& stop) const
{
    const QString work = FooterWorkFile(folder);
    DumpCommand command = BuildBatchCommand(m_strDumpProgram, m_setup, database, table.engine, {table.name});
    // No row qualifies; the data section stays, so the footer is the one of a data dump.
    const qsizetype names = command.arguments.indexOf(QStringLiteral("--"));
    command.arguments.insert(names, QStringLiteral("--result-file=") + work);
    command.arguments.insert(names, QStringLiteral("--where=0=1"));
    const ChildProcessRunner runner = DumpRunner(nullptr);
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

bool CExecuteThread::TakeStreamedTable(DumpStream& stream, int index, const QString& database,
                                       const MYSQL_TABLE& table, const QString& folder, bool* failureReported,
                                       TableScript* script)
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
    const QString startLine =
        PadWithDots(Tr(m_language, "QMBackup_Execute_Message1", QStringLiteral("开始导出")) +
                        QLatin1Char(' ') + table.name,
                    ProgramKind::Backup);
    DumpStream::TableState state = waitPast(DumpStream::TableState::Waiting);
    bool rowOpen = false;
    if (state == DumpStream::TableState::Started) {
        Report(startLine, ReportColor::Black, false, true);
        rowOpen = true;
        state = waitPast(DumpStream::TableState::Started);
    }
    if (state == DumpStream::TableState::Saved) {
        *script = stream.Take(index);
        const QString result = folder + TableFile(table.name, QStringLiteral(".sql"));
        if (!rowOpen)
            Report(startLine, ReportColor::Black, false, true);
        if (CommitWorkFile(script->path, result)) {
            script->path = result;
            Report(Tr(m_language, "QMBackup_Execute_Message3", QStringLiteral("成功")),
                   ReportColor::DarkGreen);
            return true;
        }
        const int error = errno;
        QFile::remove(script->path);
        ReportDumpFailure(QString(), QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    // The stream ended before the table was whole: the reason once, then each table it
    // did not save gets a run of its own. A stream that ended before its first table
    // goes unmentioned: that table's own run tells why.
    if (!*failureReported && (rowOpen || index > 0)) {
        ReportStreamFailure(stream);
        *failureReported = true;
    }
    return SaveTableScript(database, table, folder, script);
}

void CExecuteThread::ReportStreamFailure(const DumpStream& stream)
{
    const ChildRunResult result = stream.Result();
    QString reason;
    if (stream.SplitWriteError() != 0)
        reason = FormatText(
            Tr(m_language, "QMBackup_Execute_Write_Text", QStringLiteral("写入文件%s失败：%s")),
            {stream.SplitFailure(), QString::fromLocal8Bit(std::strerror(stream.SplitWriteError()))});
    else if (!stream.SplitFailure().isEmpty())
        reason = FormatText(Tr(m_language, "QMBackup_Execute_Stream_Unexpected",
                               QStringLiteral("导出内容与预期的表不符：%s")),
                            stream.SplitFailure());
    else if (result.outcome == ChildOutcome::Ended)
        reason = DumpFailureReason(result, QString());
    else
        reason = UnendedDumpReason(result);
    if (reason.isEmpty())
        reason = Tr(m_language, "QMBackup_Execute_Dump_Incomplete", QStringLiteral("导出文件不完整"));
    QString message = DumpProgramMessage(result.output);
    for (const QString& line : stream.RunnerLines())
        message += (message.isEmpty() ? QString() : QStringLiteral("\n")) + line;
    if (!message.isEmpty())
        Report(message, ReportColor::Red, false, true);
    Report(FormatText(Tr(m_language, "QMBackup_Execute_Stream_Failed",
                         QStringLiteral("批量导出中断（%s），余下的表逐个导出")),
                      reason),
           ReportColor::Red);
}

} // namespace qmbackup
