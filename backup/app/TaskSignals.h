#pragma once

namespace qmbackup {

class CExecuteThread;

// While a task runs, SIGTERM and SIGINT ask its worker to stop after the current table
// instead of ending the process mid-file; the run then ends as stopped ("-ERR", flag 2).
class TaskStopSignals
{
public:
    explicit TaskStopSignals(CExecuteThread* worker);
    ~TaskStopSignals();
    TaskStopSignals(const TaskStopSignals&) = delete;
    TaskStopSignals& operator=(const TaskStopSignals&) = delete;
};

} // namespace qmbackup
