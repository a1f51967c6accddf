#include "ServerWatch.h"

#include "LanguageTable.h"
#include "MySqlSession.h"
#include "OwnThread.h"
#include "QMSetup.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Checks a runner may skip before the watch stops pinging: runners ask every interval.
constexpr int kIdleIntervals = 3;
// How long the destructor waits for the ping thread before leaving it to end alone.
constexpr int kQuitWaitMs = 200;

// An error the server sent: it is alive, whatever it refused. Client-side errors
// (2000-2999, and the connector's own from 5000) mean no answer came.
bool FromServer(unsigned int error)
{
    return (error >= 1000 && error < 2000) || (error >= 3000 && error < 5000);
}

} // namespace

struct ServerWatch::State
{
    QString host;
    QString user;
    QString password;
    int port = 0;

    std::mutex lock;
    std::condition_variable changed;
    bool quit = false;
    bool pending = false;          // a ping is on its way
    bool demanded = false;         // a runner asked since the watch last idled
    Clock::time_point demandedAt;  // its last ask
    bool silent = false;           // a ping went unanswered since the last answer
    Clock::time_point silentSince; // when the first of those pings began
};

namespace {

// One ping on the watch's own connection, made first when there is none. True when the
// server answered in any way.
bool Answered(MySqlSession& session, bool* connected, const QString& host, const QString& user,
              const QString& password, int port)
{
    if (!*connected) {
        *connected = session.Connect(host, user, password, QString(), port);
        return *connected || FromServer(session.ErrorNumber());
    }
    if (session.Ping())
        return true;
    const unsigned int error = session.ErrorNumber();
    session.Close();
    *connected = false;
    return FromServer(error);
}

} // namespace

ServerWatch::ServerWatch(const CQMSetup& setup, StopCheck stopRequested)
    : ServerWatch(setup, std::move(stopRequested), MySqlSession::IoTimeoutSeconds() * 1000)
{
}

ServerWatch::ServerWatch(const CQMSetup& setup, StopCheck stopRequested, int timeoutMs)
    : m_stopRequested(std::move(stopRequested)), m_nTimeoutMs(qMax(timeoutMs, 1)),
      m_nIntervalMs(qBound(100, m_nTimeoutMs / 4, 1000)), m_state(std::make_shared<State>())
{
    m_state->host = setup.m_strHost;
    m_state->user = setup.m_strUser;
    m_state->password = setup.m_strPassword;
    m_state->port = setup.m_nPort;
    // The thread holds the state: a ping that hangs past the watch's end finds it still there.
    m_thread = OwnThread<void>::Start(
        [state = m_state, interval = Ms(m_nIntervalMs), idle = Ms(kIdleIntervals * m_nIntervalMs)] {
            bool connected = false;
            MySqlSession session;
            std::unique_lock<std::mutex> locked(state->lock);
            for (;;) {
                state->changed.wait(locked, [&] {
                    return state->quit || (state->demanded && Clock::now() - state->demandedAt <= idle);
                });
                if (state->quit)
                    break;
                state->pending = true;
                if (!state->silent) {
                    state->silent = true;
                    state->silentSince = Clock::now();
                }
                locked.unlock();
                const bool answered =
                    Answered(session, &connected, state->host, state->user, state->password, state->port);
                locked.lock();
                state->pending = false;
                if (answered)
                    state->silent = false;
                state->changed.wait_for(locked, interval, [&] { return state->quit; });
            }
        });
}

ServerWatch::~ServerWatch()
{
    {
        std::lock_guard<std::mutex> locked(m_state->lock);
        m_state->quit = true;
        m_state->changed.notify_all();
    }
    m_thread.WaitFor(kQuitWaitMs);
}

bool ServerWatch::Stalled(qint64 quietMs)
{
    if (quietMs < m_nIntervalMs)
        return false;
    const bool stopping = m_stopRequested && m_stopRequested();
    const int limitMs = stopping ? qMin(kStopGraceMs, m_nTimeoutMs) : m_nTimeoutMs;
    std::lock_guard<std::mutex> locked(m_state->lock);
    const Clock::time_point now = Clock::now();
    const bool watching =
        m_state->demanded && now - m_state->demandedAt <= Ms(kIdleIntervals * m_nIntervalMs);
    // A server last found silent gets a moment to show, by a fresh ping, that it is back.
    if (!watching && !m_state->pending && m_state->silent)
        m_state->silentSince =
            qMax(m_state->silentSince, now - Ms(m_nTimeoutMs - qMin(kStopGraceMs, m_nTimeoutMs)));
    m_state->demanded = true;
    m_state->demandedAt = now;
    m_state->changed.notify_all();
    return m_state->silent && now - m_state->silentSince >= Ms(limitMs);
}

QString ServerWatch::SilentText(const LanguageTable& language)
{
    return Tr(language, "SERVER_NOT_ANSWERING", QStringLiteral("服务器无响应"));
}
