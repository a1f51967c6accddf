#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace own_thread_detail {

// Whether the work ended, shared by its thread and every handle.
class State
{
public:
    virtual ~State() = default;
    // Starts `body` on a new thread that holds the state until the body returned.
    static void Launch(std::shared_ptr<State> state, std::function<void()> body);
    bool WaitFor(int ms);

private:
    QMutex m_lock;
    QWaitCondition m_ended;
    bool m_bEnded = false;
};

template <class Result> class TypedState : public State
{
public:
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    std::optional<Stored> m_result; // set before the end is told
};

} // namespace own_thread_detail

// Work on a thread of its own that no one has to wait for to its end: the owner waits
// with a limit, or not at all, and a thread whose work hangs holds nothing up: it ends
// by itself once its work returns, with what the work captured. For work that may block
// longer than anyone can wait (a statement or ping to a server that stopped answering,
// files checked while a window stays responsive). Not a job of a JobQueue, because a job
// is always waited for to its end: one no thread of the queue took yet runs on the
// waiting thread, which must stay free to give up on a silent server, and the queue's
// end waits for every job.
template <class Result> class OwnThread
{
public:
    OwnThread() = default;

    // Any thread: starts `fn()` at once on a new thread.
    template <class Fn> static OwnThread Start(Fn fn)
    {
        OwnThread thread;
        thread.m_state = std::make_shared<own_thread_detail::TypedState<Result>>();
        own_thread_detail::State::Launch(thread.m_state,
                                         [state = thread.m_state, fn = std::move(fn)]() mutable {
                                             if constexpr (std::is_void_v<Result>) {
                                                 fn();
                                                 state->m_result = true;
                                             } else {
                                                 state->m_result = fn();
                                             }
                                         });
        return thread;
    }

    // Waits at most `ms` (0: not at all) for the work's end; true once it ended.
    bool WaitFor(int ms) const { return m_state && m_state->WaitFor(ms); }
    // The work's value, once WaitFor returned true.
    template <class R = Result> const R& Value() const { return *m_state->m_result; }

private:
    std::shared_ptr<own_thread_detail::TypedState<Result>> m_state;
};
