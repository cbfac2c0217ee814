#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

void ChildInterrupt(int pid) {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGINT);
}

int ChildStop(int pid, int timeoutMs) {
    if (pid <= 0) return -1;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    int code = ChildWaitFor(pid, timeoutMs);
    if (code != -2) return code;
    ChildKill(pid);
    return ChildWait(pid);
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

int ChildWaitFor(int pid, int timeoutMs) {
    for (int waited = 0;; waited += 10) {
        int status = 0;
        pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == static_cast<pid_t>(pid)) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (waited >= timeoutMs) return -2;
        SleepMicros(10000);
    }
}

bool ProgramFound(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
    const char* path = ::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(at, end - at);
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

namespace {

// In the child: the environment entries, then the program. Never returns.
[[noreturn]] void ExecProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    for (const std::string& e : env) {
        std::size_t eq = e.find('=');
        if (eq == std::string::npos)
            ::unsetenv(e.c_str());
        else
            ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

int ProgramStart(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& log, const std::string& dir) {
    if (args.empty()) return -1;
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
        if (!log.empty()) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd < 0) ::_exit(127);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ExecProgram(args, env);
    }
    return static_cast<int>(pid);
}

int ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* out,
               int timeoutMs) {
    if (args.empty()) return -1;
    int fds[2];
    if (!PipeOpen(fds)) return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        PipeClose(fds[0]);
        PipeClose(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        ::close(fds[1]);
        ExecProgram(args, env);
    }
    PipeClose(fds[1]);
    std::string text;
    char buf[4096];
    int waited = 0;
    for (;;) {
        struct pollfd pfd {};
        pfd.fd = fds[0];
        pfd.events = POLLIN;
        int r = ::poll(&pfd, 1, 50);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) {
            waited += 50;
            if (waited > timeoutMs) break;
            continue;
        }
        ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the end of the pipe: the program is done writing
        text.append(buf, static_cast<std::size_t>(got));
    }
    PipeClose(fds[0]);
    int code = ChildWaitFor(static_cast<int>(pid), std::max(0, timeoutMs - waited));
    if (code == -2) {
        ChildKill(static_cast<int>(pid));
        ChildWait(static_cast<int>(pid));
        return -1;
    }
    if (out) *out = text;
    return code;
}

int XvfbStart(int* display) {
    int fds[2];
    if (!PipeOpen(fds)) return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        PipeClose(fds[0]);
        PipeClose(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(null);
        }
        std::string fd = std::to_string(fds[1]);
        ExecProgram({"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {});
    }
    PipeClose(fds[1]);
    // The server writes its display number once it listens.
    std::string text;
    char buf[32];
    for (int waited = 0; waited < 20000 && text.find('\n') == std::string::npos; waited += 100) {
        long n = PipeRead(fds[0], buf, sizeof buf, 100);
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        if (n < 0) break;
        if (ChildWaitFor(static_cast<int>(pid), 0) != -2) break;
    }
    PipeClose(fds[0]);
    if (text.empty() || text.find('\n') == std::string::npos) {
        ChildKill(static_cast<int>(pid));
        ChildWait(static_cast<int>(pid));
        return -1;
    }
    *display = std::atoi(text.c_str());
    return static_cast<int>(pid);
}

void SleepMicros(std::int64_t us) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace tessera::platform
