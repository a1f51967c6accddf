#pragma once

#include "ChildSpawn.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A MySQL client program fed through a pipe while it runs, for callers that stream
// several inputs through one child and read its answers as they come. Like
// ChildProcessRunner: started from an argument list without a shell, in a process group
// of its own, the password in an in-memory option file handed over as
// --defaults-extra-file=/dev/fd/N, standard output and error merged into one pipe. Both
// of the caller's pipe ends are non-blocking, for a poll loop.
class StreamingChild
{
public:
    StreamingChild() = default;
    // A child still running is stopped and reaped.
    ~StreamingChild();
    StreamingChild(const StreamingChild&) = delete;
    StreamingChild& operator=(const StreamingChild&) = delete;

    // False when a pipe, the option file or the start failed; nothing runs then.
    bool Start(const QString& program, const QStringList& arguments, const QString& password);

    int InputFd() const { return m_input; }   // -1 once closed
    int OutputFd() const { return m_output; } // -1 once closed
    // Writes what the input pipe takes now: the count written, 0 when it is full, -1 when
    // the child no longer reads (closed pipe, no SIGPIPE raised) or the input is closed.
    qsizetype Write(const char* data, qsizetype size);
    void CloseInput();
    void CloseOutput();

    // Waits up to `milliseconds` for the child to end; true when it ended (or was never
    // started), its end then in ExitStatus/ExitSignal.
    bool Wait(int milliseconds);
    // Ends the child and its group: SIGTERM, a grace period, SIGKILL; then reaps it.
    void Stop();

    // Whether the child read everything written to its input and sleeps in a read of
    // its standard input (Linux: /proc/<pid>/syscall): it will not go on by itself.
    bool BlockedOnEmptyInput() const;

    bool Running() const { return m_pid > 0; }
    int ExitStatus() const { return m_end.exitStatus; }
    int ExitSignal() const { return m_end.exitSignal; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    ChildEnd m_end;
};
