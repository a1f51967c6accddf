#include "OwnThread.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <thread>

namespace own_thread_detail {

void State::Launch(std::shared_ptr<State> state, std::function<void()> body)
{
    // Detached: nothing joins it, the state it holds tells its end.
    std::thread([state = std::move(state), body = std::move(body)]() mutable {
        body();
        body = nullptr; // what the work captured goes before its end is told
        QMutexLocker locker(&state->m_lock);
        state->m_bEnded = true;
        state->m_ended.wakeAll();
    }).detach();
}

bool State::WaitFor(int ms)
{
    QMutexLocker locker(&m_lock);
    const QDeadlineTimer deadline(ms);
    while (!m_bEnded && !deadline.hasExpired())
        m_ended.wait(&m_lock, deadline);
    return m_bEnded;
}

} // namespace own_thread_detail
