#include "ChildProcessRunner.h"

#include "ChildSpawn.h"
#include "OutputCapture.h"
#include "ReportColors.h"
#include "ServerWatch.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kReadChunk = 1023;
// Dump output arrives in pipe-sized pieces; reading them whole saves system calls.
constexpr int kStreamChunk = 64 * 1024;
constexpr int kStopPollMs = 100;
// A child that prints without end (a client echoing a whole dump back) must not fill
// the memory: the capture keeps this much of its beginning and of its end.
constexpr qsizetype kCaptureBytes = 256 * 1024;

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Option file carrying the password for the client program. It lives in memory only (a
// memfd): the child reads it through the inherited descriptor as /dev/fd/N, so the password
// never reaches a disk and nothing is left behind when the program is killed.
class PasswordFile
{
public:
    bool Create(const QString& password)
    {
        m_fd.Reset(ChildProcessRunner::OptionFile(password));
        return m_fd.Get() >= 0;
    }
    int Descriptor() const { return m_fd.Get(); }
    QString Path() const { return QStringLiteral("/dev/fd/%1").arg(m_fd.Get()); }

private:
    Fd m_fd;
};

int RemainingMs(const QElapsedTimer& clock, int limitMs)
{
    const qint64 left = qint64(limitMs) - clock.elapsed();
    return left > 0 ? int(left) : 0;
}

QString ShellQuote(const QString& word)
{
    static const QString safe = QStringLiteral("@%+=:,./-_");
    bool plain = !word.isEmpty();
    for (const QChar c : word) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !safe.contains(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

ChildProcessRunner::ChildProcessRunner(ReportFn report, RunnerTexts texts)
    : m_report(std::move(report)), m_texts(std::move(texts))
{
}

void ChildProcessRunner::Report(const QString& text, RgbValue color, bool bTime) const
{
    if (m_report)
        m_report(RunnerLine{color, bTime, false, text});
}

QString ChildProcessRunner::DisplayCommandLine(const QString& program, const QStringList& arguments)
{
    QStringList words{ShellQuote(program)};
    for (const QString& a : arguments)
        words << ShellQuote(a);
    return words.join(QLatin1Char(' '));
}

QString ChildProcessRunner::OptionFileValue(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    escaped.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

int ChildProcessRunner::OptionFile(const QString& password)
{
    Fd fd(::memfd_create("qm-client-options", MFD_CLOEXEC));
    // The client ignores an option file others may write.
    if (fd.Get() < 0 || ::fchmod(fd.Get(), 0600) != 0)
        return -1;
    const QByteArray bytes =
        QStringLiteral("[client]\npassword=%1\nprotocol=tcp\n").arg(OptionFileValue(password)).toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        written += n;
    }
    return fd.Release();
}

// A started child: its process id, and the read ends of its output pipes.
struct ChildProcessRunner::Spawned
{
    pid_t pid = -1;
    Fd output; // standard output, and standard error when not kept apart
    Fd errors; // standard error when kept apart
};

bool ChildProcessRunner::Spawn(const QString& program, const QStringList& arguments, const QString& password,
                               const QString& inputFile, bool errorsApart, Spawned* spawned) const
{
    Spawned& child = *spawned;
    PasswordFile options;
    const bool haveOptions = options.Create(password);
    QStringList argv = arguments;
    if (haveOptions)
        argv.prepend(QStringLiteral("--defaults-extra-file=") + options.Path());

    int outputEnds[2];
    int errorEnds[2] = {-1, -1};
    if (!haveOptions || ::pipe2(outputEnds, O_CLOEXEC) != 0) {
        Report(m_texts.pipeFailed, ReportColor::Red, true);
        return false;
    }
    child.output.Reset(outputEnds[0]);
    Fd outputWrite(outputEnds[1]);
    if (errorsApart && ::pipe2(errorEnds, O_CLOEXEC) != 0) {
        Report(m_texts.pipeFailed, ReportColor::Red, true);
        return false;
    }
    child.errors.Reset(errorEnds[0]);
    Fd errorWrite(errorEnds[1]);

    ChildStreams streams;
    if (!inputFile.isEmpty())
        streams.inputFile = QFile::encodeName(inputFile);
    // Only the write ends reach the child, as its standard output and error.
    streams.output = outputWrite.Get();
    streams.errors = errorsApart ? errorWrite.Get() : outputWrite.Get();
    streams.kept = options.Descriptor();
    SpawnFailure failure;
    child.pid = SpawnInGroup(program, argv, streams, &failure);
    if (failure == SpawnFailure::Streams) {
        Report(m_texts.duplicateFailed, ReportColor::Red, true);
        return false;
    }
    if (failure == SpawnFailure::Start) {
        Report(m_texts.startFailed + DisplayCommandLine(program, arguments), ReportColor::Red, true);
        return false;
    }
    return true;
}

ChildRunResult ChildProcessRunner::Run(const QString& program, const QStringList& arguments,
                                       const QString& password, const OutputCheck& check,
                                       const QString& inputFile) const
{
    ChildRunResult result;
    Spawned child;
    if (!Spawn(program, arguments, password, inputFile, false, &child))
        return result;
    const pid_t pid = child.pid;
    Fd& readEnd = child.output;
    QElapsedTimer clock;
    clock.start();

    OutputCapture captured(kCaptureBytes);
    QElapsedTimer quiet; // since the child last printed anything
    quiet.start();
    char buffer[kReadChunk + 1];
    for (;;) {
        // The deadline is checked before every read, so a child that never stops
        // writing is bounded too.
        const int left = RemainingMs(clock, m_nTimeLimitMs);
        if (left == 0) {
            StopChildGroup(pid);
            Report(m_texts.timedOut, ReportColor::Red, true);
            result.outcome = ChildOutcome::TimedOut;
            result.output = captured.Text();
            return result;
        }
        pollfd pfd{readEnd.Get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, PollSliceMs(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (GiveUpOnServer(pid, quiet.elapsed(), &result)) {
                result.output = captured.Text();
                return result;
            }
            continue;
        }
        const ssize_t n = ::read(readEnd.Get(), buffer, kReadChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer[n] = '\0';
        captured.Append(buffer, n);
        quiet.restart();
    }
    readEnd.Reset();
    result.output = captured.Text();

    if (check && !check(result.output)) {
        // No wait for a refused run; the child is reaped in the background.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        result.outcome = ChildOutcome::Rejected;
        return result;
    }

    WaitForEnd(pid, clock, &result);
    return result;
}

ChildRunResult ChildProcessRunner::Stream(const QString& program, const QStringList& arguments,
                                          const QString& password, const OutputSink& sink,
                                          const StopCheck& stop) const
{
    ChildRunResult result;
    Spawned child;
    if (!Spawn(program, arguments, password, QString(), true, &child))
        return result;
    QElapsedTimer quiet; // since the child last printed anything
    quiet.start();
    OutputCapture captured(kCaptureBytes);
    std::vector<char> buffer(kStreamChunk);
    bool outputOpen = true;
    bool errorsOpen = true;
    const auto stopChild = [&](ChildOutcome outcome) {
        StopChildGroup(child.pid);
        result.outcome = outcome;
        result.output = captured.Text();
        return result;
    };
    while (outputOpen || errorsOpen) {
        if (stop && stop())
            return stopChild(ChildOutcome::Rejected);
        const int left = RemainingMs(quiet, m_nTimeLimitMs);
        if (left == 0) {
            Report(m_texts.timedOut, ReportColor::Red, true);
            return stopChild(ChildOutcome::TimedOut);
        }
        pollfd pfds[2] = {{outputOpen ? child.output.Get() : -1, POLLIN, 0},
                          {errorsOpen ? child.errors.Get() : -1, POLLIN, 0}};
        // Woken now and then, so that a stop request is seen while the child is quiet.
        const int ready = ::poll(pfds, 2, qMin(left, kStopPollMs));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && GiveUpOnServer(child.pid, quiet.elapsed(), &result)) {
            result.output = captured.Text();
            return result;
        }
        if (ready <= 0)
            continue;
        if (pfds[1].revents != 0) {
            const ssize_t n = ::read(child.errors.Get(), buffer.data(), buffer.size());
            if (n > 0)
                captured.Append(buffer.data(), n);
            else if (n == 0 || errno != EINTR)
                errorsOpen = false;
            quiet.restart();
        }
        if (pfds[0].revents != 0) {
            const ssize_t n = ::read(child.output.Get(), buffer.data(), buffer.size());
            if (n > 0 && !sink(buffer.data(), n))
                return stopChild(ChildOutcome::Rejected);
            if (n == 0 || (n < 0 && errno != EINTR))
                outputOpen = false;
            quiet.restart();
        }
    }
    result.output = captured.Text();
    QElapsedTimer clock;
    clock.start();
    WaitForEnd(child.pid, clock, &result);
    return result;
}

int ChildProcessRunner::PollSliceMs(int leftMs) const
{
    return m_watch ? qMin(leftMs, m_watch->CheckIntervalMs()) : leftMs;
}

bool ChildProcessRunner::GiveUpOnServer(int pid, qint64 quietMs, ChildRunResult* result) const
{
    if (!m_watch || !m_watch->Stalled(quietMs))
        return false;
    StopChildGroup(pid);
    if (!m_texts.serverSilent.isEmpty())
        Report(m_texts.serverSilent, ReportColor::Red, true);
    result->outcome = ChildOutcome::ServerSilent;
    return true;
}

void ChildProcessRunner::WaitForEnd(int pid, const QElapsedTimer& clock, ChildRunResult* result) const
{
    ChildEnd end;
    if (!WaitForChild(pid, RemainingMs(clock, m_nTimeLimitMs), &end)) {
        StopChildGroup(pid);
        Report(m_texts.timedOut, ReportColor::Red, true);
        result->outcome = ChildOutcome::TimedOut;
        return;
    }
    result->outcome = ChildOutcome::Ended;
    result->exitStatus = end.exitStatus;
    result->exitSignal = end.exitSignal;
}
