#pragma once

#include "ReportColors.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QElapsedTimer;
class ServerWatch;

// One line the runner reports through its worker.
struct RunnerLine
{
    RgbValue color;
    bool bTime;
    bool bNoBreak;
    QString text;
};

// The runner's own failure texts; each program supplies them in its own words.
struct RunnerTexts
{
    QString pipeFailed;
    QString duplicateFailed;
    QString startFailed; // followed by the displayed command line
    QString timedOut;
    QString serverSilent; // reported when not empty
};

enum class ChildOutcome
{
    NotStarted,   // pipe, descriptor or start failure, reported
    Rejected,     // the output check refused the output; no wait took place
    TimedOut,     // the time limit passed; the child was stopped; reported
    ServerSilent, // quiet on a server that stopped answering; the child was stopped
    Ended         // the child ended within the limit
};

struct ChildRunResult
{
    ChildOutcome outcome = ChildOutcome::NotStarted;
    // All the child printed, or, past 512 KiB, its first and last 256 KiB with a line
    // holding an ellipsis between them.
    QString output;
    // How an ended child ended: its exit status, or the signal that killed it.
    int exitStatus = -1;
    int exitSignal = 0;

    // The child ended within the limit, by itself, with status 0.
    bool ExitedCleanly() const
    {
        return outcome == ChildOutcome::Ended && exitSignal == 0 && exitStatus == 0;
    }
};

// Runs one MySQL client program: started from an argument list without a shell,
// standard input from /dev/null or from a given file, standard output and error merged into one captured
// text. The password travels in an in-memory option file handed to the child as
// --defaults-extra-file=/dev/fd/N, never on the command line or on disk. The time limit
// bounds the whole run from the start of the child; a child still running then is
// stopped (SIGTERM, then SIGKILL). With a server watch, a child that prints nothing while
// its server does not answer is stopped sooner (ServerWatch).
class ChildProcessRunner
{
public:
    using ReportFn = std::function<void(const RunnerLine&)>;
    // Called with the captured output once the child closed it, before the wait;
    // returning false ends the run at once as Rejected.
    using OutputCheck = std::function<bool(const QString& output)>;

    static constexpr int kDefaultTimeLimitMs = 3000000;

    ChildProcessRunner(ReportFn report, RunnerTexts texts);

    void SetTimeLimit(int milliseconds) { m_nTimeLimitMs = milliseconds; }
    void SetServerWatch(std::shared_ptr<ServerWatch> watch) { m_watch = std::move(watch); }

    // Receives the child's standard output as it arrives; returning false stops the child
    // and ends the run as Rejected.
    using OutputSink = std::function<bool(const char* data, qsizetype size)>;
    // Asked every little while; true stops the child and ends the run as Rejected.
    using StopCheck = std::function<bool()>;

    // inputFile, when given, becomes the child's standard input; a file that cannot be
    // opened is a start failure.
    ChildRunResult Run(const QString& program, const QStringList& arguments, const QString& password,
                       const OutputCheck& check = OutputCheck(), const QString& inputFile = QString()) const;

    // Runs the child with its standard output handed to `sink` piece by piece and its
    // standard error alone captured (result.output). Here the time limit bounds silence:
    // a child that prints nothing on either stream for that long is stopped.
    ChildRunResult Stream(const QString& program, const QStringList& arguments, const QString& password,
                          const OutputSink& sink, const StopCheck& stop = StopCheck()) const;

    // The argument list joined with POSIX shell quoting, as shown in messages.
    static QString DisplayCommandLine(const QString& program, const QStringList& arguments);
    // The option-file form of a value: quoted, with backslash and quote escaped.
    static QString OptionFileValue(const QString& value);
    // A new in-memory option file (memfd, close-on-exec) holding the password; its
    // descriptor, the caller's to close, or -1.
    static int OptionFile(const QString& password);

private:
    struct Spawned;
    // Starts the child; false (reported) when it could not be started.
    bool Spawn(const QString& program, const QStringList& arguments, const QString& password,
               const QString& inputFile, bool errorsApart, Spawned* child) const;
    // Waits for the child until the time limit from `clock`, stopping it then; records how it ended.
    void WaitForEnd(int pid, const QElapsedTimer& clock, ChildRunResult* result) const;
    void Report(const QString& text, RgbValue color, bool bTime) const;
    // How long a poll may sleep at most, so that a quiet child's server is looked at.
    int PollSliceMs(int leftMs) const;
    // Whether a child quiet for `quietMs` waits on a server that stopped answering; if so
    // the child is stopped and the result says so.
    bool GiveUpOnServer(int pid, qint64 quietMs, ChildRunResult* result) const;

    ReportFn m_report;
    RunnerTexts m_texts;
    int m_nTimeLimitMs = kDefaultTimeLimitMs;
    std::shared_ptr<ServerWatch> m_watch;
};
