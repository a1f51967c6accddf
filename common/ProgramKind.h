#pragma once

// The two programs share this runtime but differ in a few details (read limits of
// INI values, the log level argument, the folder picker title). Each program sets
// its kind once at start-up, before anything else of the runtime is used.
enum class ProgramKind
{
    Backup,
    Recovery
};

ProgramKind CurrentProgram();
void SetCurrentProgram(ProgramKind kind);
