#pragma once

#include "ReportColors.h"
#include "RestoreItem.h"
#include "ScriptCheck.h"
#include "TableRestore.h"

#include <QList>
#include <QString>

#include <functional>

namespace qmrecovery {

// Whether an SQL file may create routines: it names PROCEDURE or FUNCTION anywhere (a view
// or comment naming them gives a false yes, which only costs speed), or cannot be read.
bool MayHoldRoutines(const QString& sqlFile);

// One report line an item produced, kept until the worker shows it in table order.
struct ItemLine
{
    QString html;
    RgbValue color;
};

// The outcome of one item: whether it was restored, and its report lines.
struct RestoreOutcome
{
    bool bSucceeded = false;
    QList<ItemLine> lines;
    QByteArray proofHash; // the proof digest of the file as it was fed (TableProof)
};

// Restores table files through a few sandboxed clients at once, all driven by one poll
// loop of the child layer (ChildProcess). A file is first read through a ScriptCheck of
// its item's scope; a refused file fails before a client sees a byte of it. Each client is
// fed file after file on its standard input from a shared queue, the next once the
// previous one's marker came back; after each file come statements that reset the session
// (delimiter, transaction, table locks, autocommit, the chosen database) and the marker,
// SELECT '<nonce>:<index>', with a random nonce of this run. What the client printed since
// the previous marker is that file's output, judged as a single run's output is. The
// bytes fed are followed as the client reads them (ScriptTail): a file that ends inside a
// string, name, comment or odd delimiter would swallow the marker, so it fails at once and
// its client is stopped. A client that ends, is killed, times out, answers out of order or
// quotes the marker in another line (its statement was swallowed or failed) fails the file
// in progress; a new client takes the next file. Confirmed files stay confirmed, except
// that a client's last file fails too when the client then ends with a signal or a
// non-zero status. Only files no client could be started for are left for the per-table
// path.
class BatchRestore
{
public:
    using ResultFn = std::function<void(int index, const RestoreOutcome& result)>;
    using StopFn = std::function<bool()>;

    BatchRestore(const RestoreTarget& target, const QString& runFolder, ResultFn onResult,
                 StopFn stopRequested);

    // How long one file may take from its start to its marker (the client's run limit).
    void SetTimeLimit(int milliseconds) { m_nTimeLimitMs = milliseconds; }

    // Restores the items on at most `clients` clients. onResult gets every item that
    // ended here, in any order. Returns, in order, the items left for the per-table path.
    // A stop request ends the handing out of files; the files already fed still end.
    QList<int> Run(const QList<RestoreItem>& items, int clients);
    // Whether a stop request left items untouched.
    bool Stopped() const { return m_bStopped; }

private:
    struct Client;

    void Feed(Client& client);
    void StartFile(Client& client, int index);
    void Drain(Client& client, const char* data, qsizetype size);
    // After a round of the poll loop: a client that was cut or whose output closed.
    void Check(Client& client);
    void OnLine(Client& client, const QByteArray& line);
    void Confirm(Client& client);
    void Finish(Client& client);
    void Break(Client& client, const QList<ItemLine>& lines);
    void Hold(Client& client, int index, const RestoreOutcome& result);
    void Settle(Client& client);
    int TakeNext();
    QByteArray Trailer(int index) const;
    QByteArray Marker(int index) const;
    RestoreOutcome Failure(const QString& item, const QString& reason) const;
    // Why a file that left `open` cannot be confirmed.
    QString OpenEndReason(int open) const;

    const RestoreTarget m_target;
    const QString m_strRunFolder;
    const ResultFn m_onResult;
    const StopFn m_stopRequested;
    int m_nTimeLimitMs;
    QByteArray m_nonce;
    QByteArray m_quotedDatabase;
    QList<RestoreItem> m_items;
    int m_nNext = 0;
    bool m_bStopped = false;
    QList<int> m_fallback;
};

} // namespace qmrecovery
