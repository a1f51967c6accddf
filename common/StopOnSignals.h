#pragma once

#include <csignal>
#include <initializer_list>
#include <vector>

class CQueueThread;

// While it lives, the given signals ask the worker's run, and every later one, to stop
// instead of ending the process mid-file: the handler reaches the run and its jobs
// directly (lock-free stores), and the owner, waiting for the worker, wakes as the run
// ends. Child programs run in process groups of their own and do not get the signal.
// One at a time.
class StopOnSignals
{
public:
    StopOnSignals(CQueueThread* worker, std::initializer_list<int> stopSignals);
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct Saved
    {
        int number;
        struct sigaction action;
    };
    std::vector<Saved> m_saved;
};
