/*
 * Wraps POSIX process control for tools and tests: fork-based children that run a function,
 * signals to end or pause them, pipe reads with poll timeouts, and posix_spawn for other programs
 * including a virtual X server. Interrupted calls (EINTR) are retried in the waits. Results share
 * one int scheme: the exit status, 128 plus the signal number for a signalled end, -1 for failure,
 * and -2 from ChildWaitFor for a child still running; ChildStop, ProgramRun and XvfbStart use that
 * -2 to decide when to kill.
 */
#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// The process's own environment, copied as the base of each spawned program's.
extern char** environ;

namespace tessera::platform {

int ChildStart(int (*fn)(void* arg), void* arg) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    // The child leaves through _exit, so atexit handlers and stdio flushes of the copied parent
    // state do not run; only the low 8 bits of fn's result survive, so 256 becomes 0.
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
    // A signalled end maps above 128: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void ChildKill(int pid) {
    // Ids of 0 or below are refused, since kill with 0 or -1 would signal a process group or every
    // process it may.
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void ChildInterrupt(int pid) {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGINT);
}

bool ChildSuspend(int pid) {
    // WUNTRACED makes waitpid report the stop; without it the wait would block until the child
    // ends.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(pid), &status, WUNTRACED);
    } while (r < 0 && errno == EINTR);
    return r == pid && WIFSTOPPED(status);
}

int ChildStop(int pid, int timeoutMs) {
    if (pid <= 0) return -1;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // -2 means it still runs after timeoutMs; then SIGKILL and a blocking wait reap it.
    int code = ChildWaitFor(pid, timeoutMs);
    if (code != -2) return code;
    ChildKill(pid);
    return ChildWait(pid);
}

bool PipeOpen(int fds[2]) { return ::pipe(fds) == 0; }

void PipeClose(int& fd) {
    // fd is set to -1 so closing it again does nothing.
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool PipeWrite(int fd, const void* p, std::size_t n) {
    auto* b = static_cast<const char*>(p);
    // write may take only part of the bytes; the loop goes on from where it stopped.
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
    // A timeout returns 0, as does a read at the end of the pipe, so callers cannot tell them
    // apart.
    if (r == 0) return 0;
    ssize_t got;
    do {
        got = ::read(fd, p, n);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

int ChildWaitFor(int pid, int timeoutMs) {
    // Polls every 10 ms with WNOHANG; waited counts loop turns, not clock time. With timeoutMs 0
    // it checks once.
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
    // A name with a slash is checked as a path from the current folder; otherwise each PATH entry
    // is tried, "/usr/bin:/bin" when PATH is unset.
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
    const char* path = ::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    // at may equal the size so a trailing colon gives a last empty entry: "/bin:" tries /bin, then
    // the current folder.
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(at, end - at);
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st {};
        // Both checks are needed because a folder also passes the X_OK test.
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

namespace {

// The environment of the process with the entries applied: "NAME=value" set,
// a bare "NAME" removed.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& edits) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    for (const std::string& edit : edits) {
        // The name keeps its '=' so removing "PATH" leaves "PATHEXT"; every entry of that name
        // goes, and only an edit with '=' adds one back.
        std::size_t eq = edit.find('=');
        std::string name = edit.substr(0, eq) + "=";
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [&](const std::string& have) { return have.compare(0, name.size(), name) == 0; }),
                  out.end());
        if (eq != std::string::npos) out.push_back(edit);
    }
    return out;
}

// The pointers point into texts, which must outlive the returned array and not change size; the
// final null ends the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Starts the program with posix_spawn: everything is made ready in this
// process, and the child runs nothing of ours before the program (no
// allocation after a fork in a process that may run threads, as Qt does).
// The file actions are carried out in the child in their order.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
          posix_spawn_file_actions_t* actions) {
    // Copies give writable data() pointers that live until posix_spawnp returns.
    std::vector<std::string> argText = args;
    std::vector<std::string> envText = EnvironmentWith(env);
    std::vector<char*> argv = Pointers(argText);
    std::vector<char*> envp = Pointers(envText);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno; any nonzero rc gives -1.
    int rc = ::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data());
    return rc == 0 ? static_cast<int>(pid) : -1;
}

// The file actions of a spawn, released at the end of the scope.
struct FileActions {
    posix_spawn_file_actions_t fa;
    // The destructor destroys the actions only when init succeeded.
    bool ok;
    FileActions() { ok = ::posix_spawn_file_actions_init(&fa) == 0; }
    ~FileActions() {
        if (ok) ::posix_spawn_file_actions_destroy(&fa);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

int ProgramStart(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& log, const std::string& dir) {
    if (args.empty()) return -1;
    FileActions fa;
    if (!fa.ok) return -1;
    if (!dir.empty() && ::posix_spawn_file_actions_addchdir_np(&fa.fa, dir.c_str()) != 0) return -1;
    if (!log.empty()) {
        // Opened after the change of folder, as the child sees the name.
        if (::posix_spawn_file_actions_addopen(&fa.fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644) != 0 ||
            ::posix_spawn_file_actions_adddup2(&fa.fa, 1, 2) != 0)
            return -1;
    }
    return Spawn(args, env, &fa.fa);
}

int ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* out,
               int timeoutMs) {
    if (args.empty()) return -1;
    int fds[2];
    if (!PipeOpen(fds)) return -1;
    int pid = -1;
    {
        FileActions fa;
        // The child closes the read end, puts the write end on its standard output and closes the
        // original, leaving fd 1 as its only writer.
        if (fa.ok && ::posix_spawn_file_actions_addclose(&fa.fa, fds[0]) == 0 &&
            ::posix_spawn_file_actions_adddup2(&fa.fa, fds[1], 1) == 0 &&
            ::posix_spawn_file_actions_addclose(&fa.fa, fds[1]) == 0)
            pid = Spawn(args, env, &fa.fa);
    }
    // The parent drops its write end; otherwise the read loop would never see the end of the pipe.
    PipeClose(fds[1]);
    if (pid < 0) {
        PipeClose(fds[0]);
        return -1;
    }
    std::string text;
    char buf[4096];
    int waited = 0;
    // Reads until end of pipe, a read error, or more than timeoutMs spent in empty 50 ms polls;
    // time spent reading data is not counted.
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
    // The exit gets what is left of the budget: timeout 1000 after 300 ms of empty polls leaves
    // 700 ms.
    int code = ChildWaitFor(pid, std::max(0, timeoutMs - waited));
    // Still running: killed and reaped, and the output gathered so far is discarded.
    if (code == -2) {
        ChildKill(pid);
        ChildWait(pid);
        return -1;
    }
    if (out) *out = text;
    return code;
}

int XvfbStart(int* display) {
    int fds[2];
    if (!PipeOpen(fds)) return -1;
    int pid = -1;
    {
        FileActions fa;
        // Xvfb's output goes to /dev/null; the write end stays open in the child because
        // -displayfd names that descriptor for the server to write its display number.
        if (fa.ok && ::posix_spawn_file_actions_addclose(&fa.fa, fds[0]) == 0 &&
            ::posix_spawn_file_actions_addopen(&fa.fa, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            ::posix_spawn_file_actions_adddup2(&fa.fa, 1, 2) == 0)
            pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                         "tcp"},
                        {}, &fa.fa);
    }
    if (pid < 0) {
        PipeClose(fds[0]);
        PipeClose(fds[1]);
        return -1;
    }
    // With the parent's write end closed, a server that ends early gives end of pipe instead of a
    // hang.
    PipeClose(fds[1]);
    // The server writes its display number once it listens.
    std::string text;
    char buf[32];
    // Up to 200 reads of 100 ms each (about 20 s) until a newline arrives; the loop ends early on
    // a read error or once the server is no longer running.
    for (int waited = 0; waited < 20000 && text.find('\n') == std::string::npos; waited += 100) {
        long n = PipeRead(fds[0], buf, sizeof buf, 100);
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        if (n < 0) break;
        if (ChildWaitFor(pid, 0) != -2) break;
    }
    PipeClose(fds[0]);
    // Without a whole line no display number is read; the server is ended and -1 returned.
    if (text.empty() || text.find('\n') == std::string::npos) {
        ChildKill(pid);
        ChildWait(pid);
        return -1;
    }
    *display = std::atoi(text.c_str());
    return pid;
}

void SleepMicros(std::int64_t us) {
    struct timespec ts;
    // Split into seconds and nanoseconds: 1500000 us is 1 s and 500000000 ns. After an
    // interruption nanosleep leaves the remainder in ts, so the loop sleeps only what is left.
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace tessera::platform
