#include "TableDumper.h"

#include "BackupContext.h"
#include "DotPadding.h"
#include "DumpFiles.h"
#include "DumpProgram.h"
#include "DumpStream.h"
#include "LanguageTable.h"
#include "ServerWatch.h"
#include "SnapshotHold.h"
#include "StreamPlan.h"
#include "TextFormat.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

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

// How long the streams may take to open their transactions while commits are held.
constexpr int kSnapshotWaitMs = 10 * 1000;

const QString kOneSnapshot = QStringLiteral("one snapshot");
const QString kSeparateSnapshots = QStringLiteral("separate snapshots");
const QString kSingleStream = QStringLiteral("single stream");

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

TableDumper::Streams TableDumper::StartStreams(const QList<QList<BackupItem>>& plan, int engine,
                                               const DumpSplitter::FooterSource& footer, int first) const
{
    Streams streams;
    for (const QList<BackupItem>& items : plan) {
        QList<BackupItem> taken;
        QStringList names;
        qsizetype bytes = 0;
        for (const BackupItem& item : items) {
            const QString& name = item.table.name;
            if (bytes + name.size() > kNamesPerRunBytes)
                continue;
            taken << item;
            names << name;
            bytes += name.size();
        }
        if (taken.isEmpty())
            continue;
        streams.push_back(std::make_unique<DumpStream>(
            BuildBatchCommand(m_context.dumpProgram, m_context.setup, m_database, engine, names), taken,
            footer, m_folder, first + int(streams.size()), m_runner.Texts(), m_context.watch));
        streams.back()->Start(m_context.jobs);
    }
    return streams;
}

TableDumper::SharedSnapshot TableDumper::StartSharedSnapshot(const QList<BackupItem>& innoDb, int count,
                                                             const DumpSplitter::FooterSource& footer) const
{
    QList<qint64> sizes;
    for (const BackupItem& item : innoDb)
        sizes << item.table.bytes;
    QList<QList<BackupItem>> plan;
    for (const QList<qsizetype>& stream : SpreadBySize(sizes, count)) {
        plan.append(QList<BackupItem>());
        for (const qsizetype i : stream)
            plan.last() << innoDb.at(i);
    }
    SharedSnapshot snapshot;
    SnapshotHold hold([this] { return m_context.StopRequested(); });
    bool shared = hold.Take(m_context.setup);
    if (shared) {
        // Begun only now: a stream's snapshot is taken while commits are held.
        snapshot.streams = StartStreams(plan, kEngineInnoDb, footer, 0);
        const auto state = [&snapshot] {
            SnapshotHold::Streams now;
            for (const std::unique_ptr<DumpStream>& stream : snapshot.streams) {
                // Output that reached a table was dumped inside the snapshot, whatever
                // became of the stream later.
                const bool ended = stream->Ended();
                if (stream->Begun())
                    continue;
                if (!ended)
                    ++now.unproven;
                else if (!stream->Result().ExitedCleanly())
                    now.failed = true;
            }
            return now;
        };
        shared = hold.AwaitTransactions(state, kSnapshotWaitMs);
    }
    if (shared) {
        snapshot.method = hold.Method();
        return snapshot;
    }
    // Streams that may not share the snapshot go, with their work files.
    snapshot.streams.clear();
    // A silent server is told even after a stop: it is why the run could not end sooner.
    const bool stopped = m_context.StopRequested();
    if (stopped && !hold.ServerSilent())
        return snapshot;
    const QString reason = hold.ServerSilent() ? ServerWatch::SilentText(m_context.language)
                           : hold.Failure().isEmpty()
                               ? Tr(m_context.language, "QMBackup_Execute_Snapshot_Unconfirmed",
                                    QStringLiteral("未能确认各路导出已在暂停提交期间开始事务"))
                               : hold.Failure();
    m_context.Report(
        stopped ? FormatText(Tr(m_context.language, "QMBackup_Execute_Snapshot_Abandoned",
                                QStringLiteral("InnoDB表未能分多路共用一个快照导出（%s）")),
                             reason)
                : FormatText(Tr(m_context.language, "QMBackup_Execute_Snapshot_Fallback",
                                QStringLiteral("InnoDB表未能分多路共用一个快照导出（%s），改用单路导出")),
                             reason),
        stopped ? ReportColor::Red : ReportColor::Black);
    return snapshot;
}

ManifestConsistency TableDumper::DumpAll(const QList<BackupItem>& items, const Done& done,
                                         const std::function<void()>& begun)
{
    QList<BackupItem> innoDb, others;
    const MYSQL_TABLE* sample = nullptr; // the first table a stream takes
    bool anyInnoDb = false;
    for (const BackupItem& item : items) {
        anyInnoDb = anyInnoDb || item.table.engine == kEngineInnoDb;
        if (!Streamable(item.table))
            continue;
        if (!sample)
            sample = &item.table;
        (item.table.engine == kEngineInnoDb ? innoDb : others) << item;
    }
    // Every script but a stream's last ends with the footer the program writes for one
    // table: learnt from a dump of a table's structure, made beside the streams.
    Job<QByteArray> probe;
    const auto probeSilent = std::make_shared<bool>(false); // read once the probe was waited for
    if (sample) {
        probe = m_context.jobs.Submit([this, table = *sample, probeSilent](const JobStop& stop) {
            // After a stop the table the worker waits for is still finished, and its script
            // ends with this footer: a probe under way gets a short grace, a hung one ends.
            QDeadlineTimer grace(QDeadlineTimer::Forever);
            return DumpFooter(
                table,
                [&stop, &grace] {
                    if (!stop.Requested())
                        return false;
                    if (grace.isForever())
                        grace.setRemainingTime(kProbeGraceMs);
                    return grace.hasExpired();
                },
                probeSilent.get());
        });
    }
    const DumpSplitter::FooterSource footer = [probe] { return probe.Wait() ? probe.Value() : QByteArray(); };

    ManifestConsistency consistency;
    Streams streams;
    const int count = SnapshotStreamCount(QThread::idealThreadCount(), innoDb.size());
    if (count >= 2) {
        // The probe's session must not be taken for a stream's.
        probe.Wait();
        consistency.streams = count;
        if (*probeSilent)
            m_context.Report(ServerWatch::SilentText(m_context.language), ReportColor::Red);
        // A stopped run takes no hold: the streams it would serve are not begun.
        SharedSnapshot snapshot;
        if (!m_context.StopRequested())
            snapshot = StartSharedSnapshot(innoDb, count, footer);
        streams = std::move(snapshot.streams);
        consistency.method = snapshot.method;
        if (streams.empty())
            consistency.streams = 0;
    }
    if (!innoDb.isEmpty() && consistency.streams == 0 && !m_context.StopRequested()) {
        // One stream is one snapshot by itself.
        streams = StartStreams({innoDb}, kEngineInnoDb, footer, 0);
        consistency.method = kSingleStream;
        consistency.streams = 1;
    }
    if (!others.isEmpty() && !m_context.StopRequested()) {
        for (std::unique_ptr<DumpStream>& stream :
             StartStreams({others}, kEngineMyIsam, footer, int(streams.size())))
            streams.push_back(std::move(stream));
    }
    if (anyInnoDb)
        consistency.state = kOneSnapshot;
    if (begun)
        begun();

    for (const BackupItem& item : items) {
        if (m_context.StopRequested())
            break;
        const auto stream =
            std::find_if(streams.begin(), streams.end(),
                         [&item](const std::unique_ptr<DumpStream>& s) { return s->IsNext(item); });
        ItemResult result;
        bool alone = stream == streams.end();
        if (!alone) {
            result = TakeStreamed(**stream, item);
            // A stream that ended saves none of its items after this one: each gets a run
            // of its own.
            if (!result.saved) {
                streams.erase(stream);
                alone = true;
            }
        }
        if (alone)
            result = DumpAlone(item);
        // A table dumped on its own has a snapshot of its own.
        if (alone && result.saved && item.table.engine == kEngineInnoDb)
            consistency.state = kSeparateSnapshots;
        done(item, result);
    }
    // Streams still going are stopped; their work files go with them.
    streams.clear();
    // A probe no stream needed is ended: its work file goes before the folder is packed.
    probe.Cancel();
    probe.Wait();
    return consistency;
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
    result.script.dumpOptions = command.outputOptions;
    result.script.sha256 = Sha256OfFile(work, &result.script.bytes);
    return result;
}

QByteArray TableDumper::DumpFooter(const MYSQL_TABLE& table, const ChildProcessRunner::StopCheck& stop,
                                   bool* silent) const
{
    const QString work = FooterWorkFile(m_folder);
    const DumpCommand command =
        BuildFooterCommand(m_context.dumpProgram, m_context.setup, m_database, table, work);
    const ChildProcessRunner runner = m_runner.Runner(nullptr);
    QByteArray footer;
    const auto discard = [](const char*, qsizetype) { return true; };
    const ChildRunResult result =
        runner.Stream(command.program, command.arguments, command.password, discard, stop);
    if (silent)
        *silent = result.outcome == ChildOutcome::ServerSilent;
    if (result.ExitedCleanly()) {
        QFile file(work);
        if (file.open(QIODevice::ReadOnly) && file.seek(qMax<qint64>(0, file.size() - 4096)))
            footer = DumpSplitter::FooterOf(file.readAll());
    }
    QFile::remove(work);
    return footer;
}

ItemResult TableDumper::TakeStreamed(DumpStream& stream, const BackupItem& item) const
{
    // The table waited for is the run's current one: like a table of its own run, it is
    // finished even when a stop request comes meanwhile (the stream ends past it); the
    // next one is not begun.
    const auto waitPast = [&](DumpStream::TableState state) {
        DumpStream::TableState now = stream.WaitPast(state, kWaitSliceMs);
        while (now <= state)
            now = stream.WaitPast(state, kWaitSliceMs);
        return now;
    };
    DumpStream::TableState state = waitPast(DumpStream::TableState::Waiting);
    bool rowOpen = false;
    if (state == DumpStream::TableState::Started) {
        m_context.Report(StartLine(item), ReportColor::Black, false, true);
        rowOpen = true;
        state = waitPast(DumpStream::TableState::Started);
    }
    if (state == DumpStream::TableState::Saved && !rowOpen)
        m_context.Report(StartLine(item), ReportColor::Black, false, true);
    const ItemResult result = stream.Take();
    // The stream ended before the table was whole: the reason, told once since the
    // stream is then given up. A stream that ended before its first table goes
    // unmentioned: that table's own run tells why. The first table may have begun and
    // failed between two looks at its state: the stream's output tells it began (and so
    // does any table it saved before).
    if (!result.saved && stream.Begun())
        ReportStreamFailure(stream);
    return result;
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
