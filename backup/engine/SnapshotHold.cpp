#include "SnapshotHold.h"

#include "OwnThread.h"
#include "QMSetup.h"
#include "ServerWatch.h"

#include <QDeadlineTimer>
#include <QThread>

namespace qmbackup {

namespace {

// A hold that cannot be granted at once (a long statement of another session) is given up.
constexpr int kLockWaitSeconds = 5;
constexpr int kPollMs = 10;

} // namespace

bool SnapshotHold::Take(const CQMSetup& setup)
{
    m_strFailure.clear();
    m_bSilent = false;
    if (!ConnectDatabase(&m_session, setup.m_strHost, setup.m_strUser, setup.m_strPassword, QString(),
                         setup.m_nPort)) {
        m_strFailure = m_session.LastError();
        return false;
    }
    m_session.KeepConnectionOnly();
    const auto execute = [this](const QString& statement) {
        return Answered([this, statement] { return m_session.Execute(statement); });
    };
    execute(QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(kLockWaitSeconds));
    if (execute(QStringLiteral("BACKUP STAGE START"))) {
        if (execute(QStringLiteral("BACKUP STAGE BLOCK_COMMIT"))) {
            m_strMethod = QStringLiteral("BACKUP STAGE BLOCK_COMMIT");
        } else {
            m_strFailure = m_session.LastError();
            execute(QStringLiteral("BACKUP STAGE END"));
        }
    } else if (execute(QStringLiteral("FLUSH TABLES WITH READ LOCK"))) {
        m_strMethod = QStringLiteral("FLUSH TABLES WITH READ LOCK");
    } else {
        m_strFailure = m_session.LastError();
    }
    if (m_strMethod.isEmpty()) {
        m_session.Close();
        return false;
    }
    m_bHeld = true;
    return true;
}

bool SnapshotHold::AwaitTransactions(const std::function<Streams()>& streams, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    bool confirmed = false;
    while (m_bHeld && !deadline.hasExpired() && !(m_stop && m_stop())) {
        const Streams now = streams();
        if (now.failed)
            break;
        if (now.unproven == 0) {
            // The session is never made again (no reconnection): an answer now means the
            // hold has stood since it was taken.
            confirmed = Answered([this] { return m_session.Execute(QStringLiteral("DO 0")); });
            if (!confirmed)
                m_strFailure = m_session.LastError();
            break;
        }
        QThread::msleep(kPollMs);
    }
    Release();
    return confirmed;
}

void SnapshotHold::Release()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    const QString statement = m_strMethod.startsWith(QLatin1String("BACKUP"))
                                  ? QStringLiteral("BACKUP STAGE END")
                                  : QStringLiteral("UNLOCK TABLES");
    Answered([this, &statement] { return m_session.Execute(statement); });
    // Closing the session ends the hold whatever the statement above did.
    m_session.Close();
}

bool SnapshotHold::Answered(const std::function<bool()>& call)
{
    // Waited for to its end: the call uses the session, which outlives it.
    const OwnThread<bool> answer = OwnThread<bool>::Start(call);
    QDeadlineTimer grace(QDeadlineTimer::Forever);
    bool cut = false;
    while (!answer.WaitFor(kPollMs)) {
        if (cut)
            continue;
        if (grace.isForever()) {
            if (m_stop && m_stop())
                grace.setRemainingTime(ServerWatch::kStopGraceMs);
        } else if (grace.hasExpired()) {
            m_session.Abort();
            cut = true;
        }
    }
    const bool ok = answer.Value();
    // Client-side errors: the read timed out, the connection broke or was cut.
    const unsigned int error = m_session.ErrorNumber();
    if (!ok && (cut || (error >= 2000 && error < 3000)))
        m_bSilent = true;
    return ok;
}

} // namespace qmbackup
