#pragma once

#include "ChildProcess.h"
#include "ReportColors.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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
    Rejected,     // the output check or sink refused the output, or a stop came; the child was stopped
    TimedOut,     // the run or silence limit passed; the child was stopped; reported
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

    // The child ended within its limits, by itself, with status 0.
    bool ExitedCleanly() const
    {
        return outcome == ChildOutcome::Ended && exitSignal == 0 && exitStatus == 0;
    }
};

// Runs one MySQL client program through the child layer (ChildProcess): started from an
// argument list without a shell, standard input from /dev/null or from a given file. The
// password travels in an in-memory option file handed to the child as
// --defaults-extra-file=/dev/fd/N, never on the command line or on disk. The limits
// (ChildLimits) bound the whole run and the child's silence apart; a child past one is
// stopped (SIGTERM, then SIGKILL). With a server watch, a child that prints nothing while
// its server does not answer is stopped sooner (ServerWatch).
class ChildProcessRunner
{
public:
    using LineFn = std::function<void(const RunnerLine&)>;
    // Called with the captured output once the child closed it, before the wait;
    // returning false stops the child and ends the run at once as Rejected.
    using OutputCheck = std::function<bool(const QString& output)>;

    // The bound of a whole run (Run) and of a streaming child's silence (Stream).
    static constexpr int kDefaultTimeLimitMs = 3000000;

    ChildProcessRunner(LineFn report, RunnerTexts texts);

    // By default the whole run is bounded, silence is not.
    void SetLimits(const ChildLimits& limits) { m_limits = limits; }
    void SetServerWatch(std::shared_ptr<ServerWatch> watch) { m_watch = std::move(watch); }

    // Receives the child's standard output as it arrives; returning false stops the child
    // and ends the run as Rejected.
    using OutputSink = std::function<bool(const char* data, qsizetype size)>;
    // Asked every little while; true stops the child and ends the run as Rejected.
    using StopCheck = std::function<bool()>;

    // Standard output and error merged into one captured text. inputFile, when given,
    // becomes the child's standard input; a file that cannot be opened is a start failure.
    ChildRunResult Run(const QString& program, const QStringList& arguments, const QString& password,
                       const OutputCheck& check = OutputCheck(), const QString& inputFile = QString()) const;

    // Runs the child with its standard output handed to `sink` piece by piece and its
    // standard error alone captured (result.output).
    ChildRunResult Stream(const QString& program, const QStringList& arguments, const QString& password,
                          const OutputSink& sink, const StopCheck& stop = StopCheck()) const;

    // The argument list joined with POSIX shell quoting, as shown in messages.
    static QString DisplayCommandLine(const QString& program, const QStringList& arguments);

private:
    // Starts the child with the runner's limits and watch; false (reported) when it could not be started.
    bool Start(ChildProcess* child, const ChildLaunch& launch) const;
    // The result of a child whose output closed or that was ended: reaped within its limits.
    void Conclude(ChildProcess* child, ChildRunResult* result) const;
    void Report(const QString& text, RgbValue color, bool bTime) const;

    LineFn m_report;
    RunnerTexts m_texts;
    ChildLimits m_limits = ChildLimits::WholeRun(kDefaultTimeLimitMs);
    std::shared_ptr<ServerWatch> m_watch;
};
