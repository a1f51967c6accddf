#pragma once

// What a scheduled task's row of the OA's task table (OFFICE_TASK.EXEC_FLAG, one
// character) says about its run; the OA shows it with EXEC_MSG beside. The digits are
// the OA's, stored as they are.
enum class OaTaskState : int
{
    Running = 0,   // set when the run starts; EXEC_MSG is left as it was
    Succeeded = 1, // EXEC_MSG holds the time it ended
    Failed = 2     // EXEC_MSG holds the reason
};
