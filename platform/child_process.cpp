#include "platform/child_process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace tessera::platform {

int ChildStart(int (*fn)(void* arg), void* arg) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) ::_exit(fn(arg) & 0xFF);
    return static_cast<int>(pid);
}

int ChildWait(int pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(pid), &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void ChildKill(int pid) {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

bool PipeOpen(int fds[2]) { return ::pipe(fds) == 0; }

void PipeClose(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool PipeWrite(int fd, const void* p, std::size_t n) {
    auto* b = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::write(fd, b, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        b += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

long PipeRead(int fd, void* p, std::size_t n, int timeoutMs) {
    struct pollfd pfd {};
    pfd.fd = fd;
    pfd.events = POLLIN;
    int r;
    do {
        r = ::poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) return 0;
    ssize_t got;
    do {
        got = ::read(fd, p, n);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

void SleepMicros(std::int64_t us) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace tessera::platform
