#pragma once

#include "MySqlSession.h"

#include <QString>

#include <functional>

class CQMSetup;

namespace qmbackup {

// The run's own session holding every commit on the server while dump sessions open
// their transactions, so that their snapshots are one state: BACKUP STAGE BLOCK_COMMIT
// where the server has backup stages, FLUSH TABLES WITH READ LOCK elsewhere (both need
// RELOAD). The hold ends with Release, with the object, or with the session. The session
// is never made again once lost (a new one would hold nothing), and once `stop` says so,
// a server that stays silent is not waited for: the session is cut.
class SnapshotHold
{
public:
    explicit SnapshotHold(std::function<bool()> stop) : m_stop(std::move(stop)) {}
    ~SnapshotHold() { Release(); }
    SnapshotHold(const SnapshotHold&) = delete;
    SnapshotHold& operator=(const SnapshotHold&) = delete;

    // Connects and takes the hold; false, with Failure(), when the session could not be
    // had or the server refused both statements (no RELOAD, a lock not granted in time).
    bool Take(const CQMSetup& setup);

    // What the streams tell at one look.
    struct Streams
    {
        int unproven = 0;    // started and not ended, whose output has not reached a table yet
        bool failed = false; // one ended before its output reached a table, and not cleanly
    };
    // Waits until every stream has its transaction open, as its own output shows: the dump
    // program writes its first table only inside its transaction. No session on the
    // server is taken for a stream's, so another client's transaction never counts. Then
    // the hold's session must still answer: the hold was in force when the last stream
    // began. Gives up when a stream failed, a stop was asked, the session was lost or
    // `timeoutMs` passed. Releases the hold before it returns, whatever happened; true
    // when confirmed.
    bool AwaitTransactions(const std::function<Streams()>& streams, int timeoutMs);

    void Release();

    // The statement that held commits ("BACKUP STAGE BLOCK_COMMIT" or "FLUSH TABLES WITH
    // READ LOCK"), once taken.
    QString Method() const { return m_strMethod; }
    // Why Take or AwaitTransactions failed: the server's message, or empty for a stream
    // that failed, a stop, a timeout or a silent server.
    QString Failure() const { return m_strFailure; }
    // The session was lost waiting on the server: no answer within the read timeout, or
    // within a moment of a stop.
    bool ServerSilent() const { return m_bSilent; }

private:
    // Runs `call` on the session, on a thread of its own, and gives its result; cuts the
    // session when a stop was asked and the server has not answered for a moment since.
    bool Answered(const std::function<bool()>& call);

    const std::function<bool()> m_stop;
    MySqlSession m_session;
    QString m_strMethod;
    QString m_strFailure;
    bool m_bHeld = false;
    bool m_bSilent = false;
};

} // namespace qmbackup
