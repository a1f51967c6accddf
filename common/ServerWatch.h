#pragma once

#include "OwnThread.h"

#include <QString>

#include <functional>
#include <memory>

class CQMSetup;
class LanguageTable;

// Tells a child program that waits on a server that stopped answering from one that is
// merely slow. While a runner's child prints nothing, the watch pings the server on a
// connection of its own, on a thread of its own (OwnThread), every little while; the server is
// taken for dead once it has given no answer for the session read timeout. A ping
// that hangs does not hold the verdict up: it is judged by the clock, so the runner
// learns in time even while the ping's own wait is still running. Any answer counts,
// an error the server itself returns (too many connections, access denied) too. Once a
// stop is requested, a short silence of the server is enough: a child stalled on a
// dead server is then stopped at once, a working one still finishes. Thread-safe;
// several runners may share one watch.
class ServerWatch
{
public:
    using StopCheck = std::function<bool()>;
    // After a stop request, how long the server may leave a ping unanswered before the
    // child waiting on it is given up.
    static constexpr int kStopGraceMs = 2000;

    // Watches the server the settings name, with the session read timeout.
    ServerWatch(const CQMSetup& setup, StopCheck stopRequested = StopCheck());
    ServerWatch(const CQMSetup& setup, StopCheck stopRequested, int timeoutMs);
    // Does not wait for a ping that hangs: its thread ends by itself once the ping does.
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // How long a server may stay silent before a child waiting on it is stopped.
    int TimeoutMs() const { return m_nTimeoutMs; }
    // How often a runner with a quiet child asks; also how quiet a child must be first.
    int CheckIntervalMs() const { return m_nIntervalMs; }
    // Asked by a runner whose child has printed nothing for `quietMs`: true when the
    // server has not answered for the timeout (for a moment when a stop was requested),
    // so the child is to be stopped.
    bool Stalled(qint64 quietMs);

    // The failure text of a table whose child was stopped so: "服务器无响应".
    static QString SilentText(const LanguageTable& language);

private:
    struct State;

    const StopCheck m_stopRequested;
    const int m_nTimeoutMs;
    const int m_nIntervalMs;
    std::shared_ptr<State> m_state;
    OwnThread<void> m_thread;
};
