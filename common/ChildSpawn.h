#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The system steps under ChildProcess, the one way children are run; nothing else calls them.

// How a child program ended: its exit status, or the signal that killed it. An end that
// could not be read has neither.
struct ChildEnd
{
    int exitStatus = -1;
    int exitSignal = 0;
};

// What the child's standard streams become. Descriptors are the caller's (close-on-exec
// ones are fine); only what is named here reaches the child.
struct ChildStreams
{
    int input = -1;                                        // becomes standard input when given
    QByteArray inputFile = QByteArrayLiteral("/dev/null"); // opened read-only otherwise
    int output = -1;
    int errors = -1;
    int kept = -1; // keeps its number in the child (the option file handed over as /dev/fd/N)
};

enum class SpawnFailure
{
    None,
    Streams, // the streams could not be prepared for the child
    Start    // the program could not be started
};

// Starts the program, looked up on PATH, from an argument list without a shell, in a
// process group of its own so that stopping it stops its own children too. Returns its
// process id, or -1 when it could not be started (why in *failure).
pid_t SpawnInGroup(const QString& program, const QStringList& arguments, const ChildStreams& streams,
                   SpawnFailure* failure = nullptr);

// Waits up to `milliseconds` for the child to end; true when it ended (or cannot be waited
// for any more), how in *end.
bool WaitForChild(pid_t pid, int milliseconds, ChildEnd* end);

// Ends the child's process group: SIGTERM, a grace period, SIGKILL; the child is reaped.
ChildEnd StopChildGroup(pid_t pid);
