#include "StreamingChild.h"

#include "ChildProcessRunner.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kTermGraceMs = 3000;

void CloseFd(int* fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

} // namespace

StreamingChild::~StreamingChild()
{
    CloseInput();
    CloseOutput();
    if (Running())
        Stop();
}

bool StreamingChild::Start(const QString& program, const QStringList& arguments, const QString& password)
{
    int options = ChildProcessRunner::OptionFile(password);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    const bool piped = options >= 0 && ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0;
    posix_spawn_file_actions_t actions;
    if (!piped || posix_spawn_file_actions_init(&actions) != 0) {
        for (int* fd : {&options, &in[0], &in[1], &out[0], &out[1]})
            CloseFd(fd);
        return false;
    }
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // A dup2 onto itself clears close-on-exec for the option file alone.
    posix_spawn_file_actions_adddup2(&actions, options, options);

    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    storage.push_back(QStringLiteral("--defaults-extra-file=/dev/fd/%1").arg(options).toUtf8());
    for (const QString& a : arguments)
        storage.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned =
        posix_spawnp(&m_pid, storage.front().constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    CloseFd(&options);
    CloseFd(&in[0]);
    CloseFd(&out[1]);
    if (spawned != 0) {
        m_pid = -1;
        CloseFd(&in[1]);
        CloseFd(&out[0]);
        return false;
    }
    m_input = in[1];
    m_output = out[0];
    ::fcntl(m_input, F_SETFL, ::fcntl(m_input, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    return true;
}

qsizetype StreamingChild::Write(const char* data, qsizetype size)
{
    if (m_input < 0)
        return -1;
    // A child that ended closes the pipe: the write fails with EPIPE instead of a SIGPIPE
    // ending the whole program, and the signal it left pending is taken away.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t n;
    do {
        n = ::write(m_input, data, size_t(size));
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (n >= 0)
        return n;
    return error == EAGAIN ? 0 : -1;
}

bool StreamingChild::BlockedOnEmptyInput() const
{
    int unread = 0;
    if (!Running() || m_input < 0 || ::ioctl(m_input, FIONREAD, &unread) != 0 || unread != 0)
        return false;
    QFile state(QStringLiteral("/proc/%1/syscall").arg(m_pid));
    if (!state.open(QIODevice::ReadOnly))
        return false;
    // "<number> <first argument> ...": read(0, ...) is the wait for more input.
    const QList<QByteArray> fields = state.readAll().simplified().split(' ');
    bool numbered = false;
    return fields.size() > 1 && fields.at(0).toLong(&numbered) == SYS_read && numbered &&
           fields.at(1).toULongLong(nullptr, 0) == 0;
}

void StreamingChild::CloseInput()
{
    CloseFd(&m_input);
}

void StreamingChild::CloseOutput()
{
    CloseFd(&m_output);
}

void StreamingChild::Reaped(int status)
{
    m_pid = -1;
    if (WIFSIGNALED(status))
        m_nExitSignal = WTERMSIG(status);
    else if (WIFEXITED(status))
        m_nExitStatus = WEXITSTATUS(status);
}

bool StreamingChild::Wait(int milliseconds)
{
    if (!Running())
        return true;
    // A pidfd turns readable the moment the child ends.
    const int pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            Reaped(status);
            ended = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            m_pid = -1;
            ended = true;
            break;
        }
        const qint64 left = milliseconds - clock.elapsed();
        if (left <= 0)
            break;
        if (pidfd >= 0) {
            pollfd pfd{pidfd, POLLIN, 0};
            ::poll(&pfd, 1, int(left));
        } else {
            ::usleep(1000);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return ended;
}

void StreamingChild::Stop()
{
    if (!Running())
        return;
    const pid_t pid = m_pid;
    ::kill(-pid, SIGTERM);
    const bool ended = Wait(kTermGraceMs);
    ::kill(-pid, SIGKILL);
    if (!ended) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        Reaped(status);
    }
}
