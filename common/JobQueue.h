#pragma once

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace job_detail {

// The shared state of one job: queued, running, done or dropped (stopped before it
// began), whoever holds it.
class JobState
{
public:
    explicit JobState(std::shared_ptr<const std::atomic<bool>> runStopped)
        : m_runStopped(std::move(runStopped))
    {
    }
    virtual ~JobState() = default;

    // On whichever thread comes first: runs the job unless it was taken or dropped.
    void Execute();
    // Waits for the end; a job no thread has taken yet runs here, or is dropped when a
    // stop already reached it. True when it ran.
    bool Wait();
    void Cancel() { m_bCancelled.store(true); }
    // Done or dropped.
    bool Ended() const;
    bool StopRequested() const { return m_bCancelled.load() || m_runStopped->load(); }

protected:
    virtual void Body() = 0;

private:
    enum class Stage
    {
        Queued,
        Running,
        Done,
        Dropped
    };
    // Queued -> Running, or Queued -> Dropped when a stop came first; true when it is ours.
    bool Claim();

    const std::shared_ptr<const std::atomic<bool>> m_runStopped; // the queue's stop
    std::atomic<bool> m_bCancelled{false};
    mutable QMutex m_lock;
    QWaitCondition m_ended;
    Stage m_stage = Stage::Queued;
};

} // namespace job_detail

// What a job reads while it works: whether its run, or it alone, was told to stop.
class JobStop
{
public:
    explicit JobStop(const job_detail::JobState& state) : m_state(state) {}
    bool Requested() const { return m_state.StopRequested(); }

private:
    const job_detail::JobState& m_state;
};

namespace job_detail {

template <class Result> class TypedJob : public JobState
{
public:
    using Function = std::function<Result(const JobStop&)>;
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;

    TypedJob(std::shared_ptr<const std::atomic<bool>> runStopped, Function fn)
        : JobState(std::move(runStopped)), m_fn(std::move(fn))
    {
    }

    std::optional<Stored> m_result; // set once the body ended

private:
    void Body() override
    {
        const JobStop stop(*this);
        if constexpr (std::is_void_v<Result>) {
            m_fn(stop);
            m_result = true;
        } else {
            m_result = m_fn(stop);
        }
        m_fn = nullptr; // what it captured goes with the run of the job
    }

    Function m_fn;
};

} // namespace job_detail

// A job handed to a queue: its parameters went in with it, its value comes out after Wait.
template <class Result> class Job
{
public:
    Job() = default;

    // Whether a job was handed in at all.
    bool Valid() const { return m_state != nullptr; }
    // Waits for the job's end, running it on this thread when no thread of the queue took
    // it yet. False when it never ran: a stop reached it before it began.
    bool Wait() const { return m_state && m_state->Wait(); }
    // Without waiting: the job ran to its end, or was dropped.
    bool Ended() const { return m_state && m_state->Ended(); }
    // The job's value, once Wait returned true.
    template <class R = Result> const R& Value() const { return *m_state->m_result; }
    // Asks this job alone to stop; the run's other jobs go on.
    void Cancel() const
    {
        if (m_state)
            m_state->Cancel();
    }

private:
    friend class JobQueue;
    explicit Job(std::shared_ptr<job_detail::TypedJob<Result>> state) : m_state(std::move(state)) {}

    std::shared_ptr<job_detail::TypedJob<Result>> m_state;
};

// The jobs a run does beside its own thread (dump streams, the schema dump, packing,
// proofs), on a few threads of a pool, with one stop for all of them. A job takes its
// parameters when handed in and reads JobStop while it works; a stop reaches every job:
// those running see it, those not begun are dropped. A job waited for that no thread has
// taken yet runs on the waiting thread, so a job may wait for another without a thread
// of its own to spare. A job that waits for anything else (a file handed over, a table
// taken) needs a thread: the queue has as many as its owner says the run has at once.
class JobQueue
{
public:
    explicit JobQueue(int threads);
    // Waits for the jobs running; a job not begun by then runs only when waited for.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Any thread: hands a job in; `fn` is called as fn(const JobStop&).
    template <class Fn> auto Submit(Fn fn) -> Job<std::invoke_result_t<Fn, const JobStop&>>
    {
        using Result = std::invoke_result_t<Fn, const JobStop&>;
        auto state = std::make_shared<job_detail::TypedJob<Result>>(m_stopped, std::move(fn));
        Start(state);
        return Job<Result>(std::move(state));
    }

    // Any thread, signal handlers too (a lock-free store): every job is to stop.
    void Stop() { m_stopped->store(true); }
    // Between runs: the next run starts stopped or not.
    void Reset(bool stopped) { m_stopped->store(stopped); }
    bool StopRequested() const { return m_stopped->load(); }

private:
    void Start(std::shared_ptr<job_detail::JobState> state);

    // Shared with the jobs, which may outlive the queue.
    const std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_pool;
};
