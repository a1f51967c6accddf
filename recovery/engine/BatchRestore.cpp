#include "BatchRestore.h"

#include "ChildProcess.h"
#include "HtmlText.h"
#include "MySqlSession.h"
#include "OutputCapture.h"
#include "RegularFile.h"
#include "ScriptTail.h"
#include "ServerWatch.h"
#include "TableProof.h"
#include "TableSourceFile.h"
#include "TextFormat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <vector>

namespace qmrecovery {

namespace {

constexpr qsizetype kFeedChunk = 64 * 1024;
// Per file, the output kept from its beginning and from its end; a failure line shows
// far less (BoundedOutput), so nothing it needs is lost.
constexpr qsizetype kKeptOutput = 64 * 1024;
// A line longer than this cannot be a marker.
constexpr qsizetype kLongestMarkerLine = 256;
constexpr int kEndGraceMs = 3000;

QByteArray NewNonce()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

} // namespace

bool MayHoldRoutines(const QString& sqlFile)
{
    QFile file;
    if (OpenRegularFile(sqlFile, &file) != RegularOpen::Opened)
        return true;
    // Each chunk keeps the end of the one before, so a word across the cut is found.
    QByteArray carried;
    for (;;) {
        const QByteArray chunk = file.read(kFeedChunk);
        if (chunk.isEmpty())
            return file.error() != QFileDevice::NoError;
        const QByteArray text = (carried + chunk).toUpper();
        if (text.contains("PROCEDURE") || text.contains("FUNCTION"))
            return true;
        carried = chunk.right(16);
    }
}

struct BatchRestore::Client
{
    ChildProcess child;
    bool bDone = false;
    int nRunning = -1;        // the file fed, or being fed, and not yet confirmed
    bool bFeeding = false;    // the running file is still being written
    bool bUnreadable = false; // the running file could not be read to its end
    TableSourceFile source;
    QFile file;
    std::unique_ptr<ProofHasher> fileProof; // of the running file, as fed
    ScriptTail tail;                        // of the running file, as fed
    QByteArray partial;                     // output after the last line end
    bool bLongLine = false;
    bool bInputCut = false;            // its input was closed because it swallowed a marker
    OutputCapture output{kKeptOutput}; // the running item's output
    int nHeld = -1;
    RestoreOutcome heldResult;
};

BatchRestore::BatchRestore(const RestoreTarget& target, const QString& runFolder, ResultFn onResult,
                           StopFn stopRequested)
    : m_target(target), m_strRunFolder(runFolder), m_onResult(std::move(onResult)),
      m_stopRequested(std::move(stopRequested)), m_nTimeLimitMs(ChildProcessRunner::kDefaultTimeLimitMs),
      m_nonce(NewNonce())
{
    m_quotedDatabase = MySqlSession::QuoteIdentifier(target.strDatabase).toUtf8();
}

QByteArray BatchRestore::Marker(int index) const
{
    return m_nonce + ':' + QByteArray::number(index);
}

QByteArray BatchRestore::Trailer(int index) const
{
    // The line break ends a last line without one; DELIMITER comes first so that a
    // delimiter the file left changed cannot swallow the rest; the session is then left
    // as a fresh one would be for the next file.
    return "\nDELIMITER ;\nROLLBACK;\nUNLOCK TABLES;\nSET autocommit=1;\nUSE " + m_quotedDatabase +
           ";\nSELECT '" + Marker(index) + "';\n";
}

RestoreOutcome BatchRestore::Failure(const QString& item, const QString& reason) const
{
    // An error line may quote the trailer; the nonce stays this run's secret.
    QString shown = reason;
    shown.replace(QString::fromLatin1(m_nonce), QStringLiteral("…"));
    RestoreOutcome result;
    ReportTableFailure(
        m_target.language,
        [&result](const QString& html, RgbValue color) {
            result.lines << ItemLine{html, color};
        },
        item, shown);
    return result;
}

int BatchRestore::TakeNext()
{
    if (m_nNext >= m_items.size())
        return -1;
    if (m_stopRequested()) {
        m_bStopped = true;
        return -1;
    }
    return m_nNext++;
}

QString BatchRestore::OpenEndReason(int open) const
{
    QString what;
    switch (ScriptTail::Open(open)) {
    case ScriptTail::Open::String:
        what = Tr(m_target.language, "RECOVERY_OPEN_STRING", QStringLiteral("字符串"));
        break;
    case ScriptTail::Open::Name:
        what = Tr(m_target.language, "RECOVERY_OPEN_NAME", QStringLiteral("反引号名称"));
        break;
    case ScriptTail::Open::Comment:
        what = Tr(m_target.language, "RECOVERY_OPEN_COMMENT", QStringLiteral("注释"));
        break;
    case ScriptTail::Open::Delimiter:
    case ScriptTail::Open::None:
        what = Tr(m_target.language, "RECOVERY_OPEN_DELIMITER", QStringLiteral("DELIMITER设置或客户端命令"));
        break;
    }
    return FormatText(
        Tr(m_target.language, "RECOVERY_BATCH_OPEN_END",
           QStringLiteral("文件结束在未闭合的%s中，其后的确认语句会被吞掉，此文件未能执行完毕")),
        {what});
}

QList<int> BatchRestore::Run(const QList<RestoreItem>& items, int clients)
{
    m_items = items;
    m_nNext = 0;
    m_bStopped = false;
    m_fallback.clear();
    std::vector<std::unique_ptr<Client>> seats(size_t(qMax(clients, 1)));
    bool startFailed = false;
    bool pollFailed = false;
    for (;;) {
        // A free seat takes the next file with a client of its own: at the start, and
        // after a client ended (a marker that did not come back, a client that died).
        // Each new client takes a file, so this ends; none starts after a stop. The files
        // are all taken before any client starts, so a stop finds them taken or not.
        QList<std::pair<std::unique_ptr<Client>*, int>> starts;
        for (auto& seat : seats) {
            if (startFailed || (seat && !seat->bDone))
                continue;
            const int next = TakeNext();
            if (next < 0)
                break;
            starts.append({&seat, next});
        }
        for (const auto& [seat, next] : starts) {
            auto client = std::make_unique<Client>();
            Client* const owner = client.get();
            client->child.SetLimits(ChildLimits::WholeRun(m_nTimeLimitMs));
            client->child.SetServerWatch(m_target.watch);
            client->child.SetInputHandler([this, owner] { Feed(*owner); });
            client->child.SetOutputHandler([this, owner](const char* data, qsizetype size) {
                Drain(*owner, data, size);
                return true;
            });
            ChildLaunch launch;
            launch.program = m_target.strClientPath;
            launch.arguments = BatchArguments(m_target);
            launch.password = m_target.strPassword;
            launch.bInputPipe = true;
            if (startFailed || client->child.Start(launch) != ChildStartFailure::None) {
                // A run of its own reports why the client cannot start.
                m_fallback << next;
                startFailed = true;
                continue;
            }
            *seat = std::move(client);
            StartFile(**seat, next);
        }
        std::vector<ChildProcess*> running;
        for (auto& client : seats) {
            if (client && !client->bDone)
                running.push_back(&client->child);
        }
        if (running.empty()) {
            // Nothing runs: unless a client just ended with files still queued, all is done.
            const bool refill = !startFailed && m_nNext < m_items.size() && !m_bStopped;
            if (!refill)
                break;
            continue;
        }
        if (!ChildProcess::Poll(running, -1)) {
            pollFailed = true;
            break;
        }
        for (auto& client : seats) {
            if (client && !client->bDone)
                Check(*client);
        }
    }
    // Only a failed poll leaves a client running here: its files cannot be told done.
    for (auto& client : seats) {
        if (pollFailed && client && !client->bDone)
            Break(*client, {});
    }
    // No client could start: the rest goes one by one, unless a stop ended the handing out.
    while (!m_bStopped) {
        const int next = TakeNext();
        if (next < 0)
            break;
        m_fallback << next;
    }
    std::sort(m_fallback.begin(), m_fallback.end());
    return m_fallback;
}

void BatchRestore::Check(Client& client)
{
    switch (client.child.Cut()) {
    case ChildCut::RunLimit:
    case ChildCut::Silence:
        if (client.nRunning >= 0) {
            Break(client,
                  {ItemLine{HtmlEscape(ClientRunnerTexts(m_target.language,
                                                         m_items.at(client.nRunning).Name(m_target.language))
                                           .timedOut),
                            ReportColor::Red}});
            return;
        }
        break;
    case ChildCut::ServerSilent:
        if (client.nRunning >= 0) {
            Break(client, Failure(m_items.at(client.nRunning).Name(m_target.language),
                                  ServerWatch::SilentText(m_target.language))
                              .lines);
            return;
        }
        break;
    case ChildCut::None:
    case ChildCut::Refused:
        break;
    }
    // A client cut between files ended unsoundly: its last confirmed file fails with it.
    if (!client.child.Reading())
        Finish(client);
}

void BatchRestore::Feed(Client& client)
{
    for (;;) {
        if (client.bFeeding) {
            const QByteArray chunk = client.file.read(kFeedChunk);
            if (!chunk.isEmpty()) {
                client.fileProof->Add(chunk.constData(), chunk.size());
                client.tail.Feed(chunk.constData(), chunk.size());
                client.child.Supply(chunk);
                return;
            }
            if (client.file.error() != QFileDevice::NoError)
                client.bUnreadable = true;
            client.file.close();
            client.source.Release();
            client.bFeeding = false;
            // The text as fed, not as checked before, decides: a file that ends inside a
            // string, comment or odd delimiter would swallow the marker, and no marker
            // would ever come back. It fails now, with the client that holds its rest.
            const ScriptTail::Open open = client.tail.Finish();
            if (open != ScriptTail::Open::None) {
                const RestoreItem& item = m_items.at(client.nRunning);
                Break(client, Failure(item.Name(m_target.language),
                                      client.bUnreadable
                                          ? FormatText(Tr(m_target.language, "RECOVERY_FILE_UNREADABLE",
                                                          QStringLiteral("无法读取文件%s")),
                                                       {item.source.strPath})
                                          : OpenEndReason(int(open)))
                                  .lines);
                return;
            }
            client.child.Supply(Trailer(client.nRunning));
            return;
        }
        // One file at a time: the next only after this one's marker came back, so that
        // a stop ends the run after the files in progress.
        if (client.nRunning >= 0)
            return;
        const int next = TakeNext();
        if (next < 0) {
            client.child.CloseInput();
            return;
        }
        StartFile(client, next);
    }
}

void BatchRestore::StartFile(Client& client, int index)
{
    const RestoreItem& item = m_items.at(index);
    RestoreOutcome failed;
    const ReportFn capture = [&failed](const QString& html, RgbValue color) {
        failed.lines << ItemLine{html, color};
    };
    if (!client.source.Prepare(m_target, m_strRunFolder, item.source, item.Name(m_target.language),
                               capture)) {
        m_onResult(index, failed);
        return;
    }
    // A pipe or device would never end, as for a single run.
    const QString path = client.source.Path();
    if (OpenRegularFile(path, &client.file) != RegularOpen::Opened) {
        client.source.Release();
        m_onResult(index, Failure(item.Name(m_target.language),
                                  FormatText(Tr(m_target.language, "RECOVERY_FILE_UNREADABLE",
                                                QStringLiteral("无法读取文件%s")),
                                             {path})));
        return;
    }
    // The whole file is checked before its first byte goes out; fed from the same handle,
    // it is the text that was checked even when the path is replaced meanwhile.
    const QString refused = CheckScriptFile(client.file, item.scope, m_target.strCharset, m_target.language);
    if (!refused.isEmpty()) {
        client.file.close();
        client.source.Release();
        m_onResult(index, Failure(item.Name(m_target.language), refused));
        return;
    }
    client.child.RestartRunClock();
    client.fileProof = std::make_unique<ProofHasher>();
    client.tail = ScriptTail();
    client.nRunning = index;
    client.bFeeding = true;
    client.bUnreadable = false;
}

void BatchRestore::Drain(Client& client, const char* data, qsizetype size)
{
    if (client.bDone)
        return;
    client.partial.append(data, size);
    qsizetype end;
    while (!client.bDone && (end = client.partial.indexOf('\n')) >= 0) {
        const QByteArray line = client.partial.left(end);
        client.partial.remove(0, end + 1);
        if (client.bLongLine) {
            client.output.Append(line + '\n');
            client.bLongLine = false;
        } else {
            OnLine(client, line);
        }
    }
    if (client.bDone)
        return;
    if (client.partial.size() > kLongestMarkerLine) {
        client.output.Append(client.partial);
        client.partial.clear();
        client.bLongLine = true;
    }
}

void BatchRestore::OnLine(Client& client, const QByteArray& line)
{
    if (!line.startsWith(m_nonce + ':')) {
        client.output.Append(line + '\n');
        // The nonce is only ever in the restore's own marker statement: quoted in another
        // line (an error near it), that statement was swallowed into another or failed, so
        // no marker comes. The end of input makes the client run what it holds and exit,
        // which fails the file.
        if (line.contains(m_nonce) && client.nRunning >= 0 && !client.bFeeding) {
            client.bInputCut = true;
            client.child.CloseInput();
        }
        // Without its server the client cannot run the marker either; the file fails
        // for the lost connection, so the rest of its input is not waited for.
        else if (line.startsWith("ERROR ") && ClientOutput::From(QString::fromUtf8(line)).LostServer())
            client.child.CloseInput();
        return;
    }
    if (client.nRunning >= 0 && !client.bFeeding && line == Marker(client.nRunning)) {
        Confirm(client);
        return;
    }
    // A marker out of order: the running file cannot be told done.
    client.output.Append(line + '\n');
    Break(client, {});
}

void BatchRestore::Confirm(Client& client)
{
    const int index = client.nRunning;
    client.nRunning = -1;
    const QString item = m_items.at(index).Name(m_target.language);
    RestoreOutcome result;
    if (client.bUnreadable) {
        result = Failure(item, FormatText(Tr(m_target.language, "RECOVERY_FILE_UNREADABLE",
                                             QStringLiteral("无法读取文件%s")),
                                          {m_items.at(index).source.strPath}));
    } else {
        ChildRunResult run;
        run.outcome = ChildOutcome::Ended;
        run.exitStatus = 0;
        run.output = client.output.Text();
        const QString reason = ClientRunFailure(m_target, run);
        if (reason.isEmpty()) {
            result.bSucceeded = true;
            result.proofHash = client.fileProof->Result();
            ReportTableSuccess(
                m_target.language,
                [&result](const QString& html, RgbValue color) {
                    result.lines << ItemLine{html, color};
                },
                item);
        } else {
            result = Failure(item, reason);
        }
    }
    client.output.Clear();
    // With files still queued the client gets the next one; its last file counts only
    // once it also ended soundly.
    if (m_nNext < m_items.size())
        m_onResult(index, result);
    else
        Hold(client, index, result);
}

void BatchRestore::Hold(Client& client, int index, const RestoreOutcome& result)
{
    if (client.nHeld >= 0)
        m_onResult(client.nHeld, client.heldResult);
    client.nHeld = index;
    client.heldResult = result;
}

void BatchRestore::Finish(Client& client)
{
    client.output.Append(client.partial);
    client.partial.clear();
    client.child.CloseInput();
    if (!client.child.WaitForEnd(kEndGraceMs))
        client.child.Stop();
    ChildRunResult run;
    run.outcome = ChildOutcome::Ended;
    run.exitStatus = client.child.End().exitStatus;
    run.exitSignal = client.child.End().exitSignal;
    run.output = client.output.Text();
    const bool cleanEnd = run.exitSignal == 0 && run.exitStatus == 0;
    if (client.nRunning < 0) {
        // Every file confirmed: the client's end still has to be sound, or the last
        // file it confirmed cannot count as restored.
        if (client.nHeld >= 0 && !cleanEnd) {
            run.output.clear();
            client.heldResult =
                Failure(m_items.at(client.nHeld).Name(m_target.language), ClientRunFailure(m_target, run));
        }
        Settle(client);
        return;
    }
    QString reason;
    if (!cleanEnd) {
        reason = ClientRunFailure(m_target, run);
    } else {
        // A clean end before the marker: the server went away (the marker's statement
        // failed too), the file swallowed the marker and the input was closed on it, or
        // the client gave up.
        const ClientOutput output = ClientOutput::From(run.output);
        if (output.LostServer())
            reason =
                Tr(m_target.language, "RECOVERY_SERVER_LOST", QStringLiteral("与数据库服务器的连接中断"));
        else if (client.bInputCut)
            reason = Tr(
                m_target.language, "RECOVERY_BATCH_UNCONFIRMED",
                QStringLiteral("客户端程序没有确认此文件已执行完毕（文件可能结束在未闭合的字符串或注释中）"));
        else
            reason = Tr(m_target.language, "RECOVERY_BATCH_ENDED",
                        QStringLiteral("客户端程序在此文件执行完毕之前结束"));
        const QString shown = output.Shown(m_target.language);
        if (!shown.isEmpty())
            reason += QLatin1Char('\n') + shown;
    }
    Break(client, Failure(m_items.at(client.nRunning).Name(m_target.language), reason).lines);
}

void BatchRestore::Break(Client& client, const QList<ItemLine>& lines)
{
    client.child.Stop();
    if (client.nRunning >= 0) {
        const int running = client.nRunning;
        client.nRunning = -1;
        RestoreOutcome result;
        result.lines = lines;
        if (lines.isEmpty()) {
            QString reason = Tr(m_target.language, "RECOVERY_BATCH_NO_MARKER",
                                QStringLiteral("客户端程序没有确认此文件已执行完毕"));
            const QString shown = ClientOutput::From(client.output.Text()).Shown(m_target.language);
            if (!shown.isEmpty())
                reason += QLatin1Char('\n') + shown;
            result = Failure(m_items.at(running).Name(m_target.language), reason);
        }
        // The held file was confirmed before the running one began, so it stands.
        if (client.nHeld >= 0)
            m_onResult(client.nHeld, client.heldResult);
        client.nHeld = -1;
        m_onResult(running, result);
    }
    Settle(client);
}

void BatchRestore::Settle(Client& client)
{
    if (client.nHeld >= 0)
        m_onResult(client.nHeld, client.heldResult);
    client.nHeld = -1;
    client.file.close();
    client.source.Release();
    client.bFeeding = false;
    client.bDone = true;
}

} // namespace qmrecovery
