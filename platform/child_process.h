// Child processes for tools and tests that exercise several processes at
// once: start a function in a forked child, pipes to hear from it, stop it;
// and other programs, started with posix_spawn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessera::platform {

// Runs fn(arg) in a new child process, which ends with fn's result as its
// exit code. The child's id, or -1 when none could be started. The child is
// a fork that runs on in our code: only for processes without threads (never
// one that runs a QApplication); other programs start with ProgramStart.
int ChildStart(int (*fn)(void* arg), void* arg);
// Waits for the child to end; its exit code, 128 + n when signal n ended it,
// -1 on failure.
int ChildWait(int pid);
// Ends the child at once (SIGKILL).
void ChildKill(int pid);
// Sends it what Ctrl+C on its terminal sends (SIGINT).
void ChildInterrupt(int pid);
// Stops the child as a debugger or Ctrl-Z would (SIGSTOP) and waits until it
// has stopped; false on failure. ChildKill still ends it.
bool ChildSuspend(int pid);
// Asks the child to end (SIGTERM), waits at most timeoutMs for it, then ends
// it at once; its exit code as ChildWait gives it.
int ChildStop(int pid, int timeoutMs);

// A pipe: fds[0] reads, fds[1] writes. False on failure.
bool PipeOpen(int fds[2]);
void PipeClose(int& fd);
// Writes all bytes; false on failure.
bool PipeWrite(int fd, const void* p, std::size_t n);
// Reads what is there within timeoutMs (0: do not wait); bytes read, 0 at the
// end of the pipe or when nothing came, -1 on failure.
long PipeRead(int fd, void* p, std::size_t n, int timeoutMs);

// Waits at most timeoutMs for the child to end: its exit code as ChildWait
// gives it, or -2 while it still runs.
int ChildWaitFor(int pid, int timeoutMs);

// Other programs, for tests that run them. They start with posix_spawn:
// nothing runs in the child before the program, so they may be started from a
// process that runs threads (a QApplication). A program name without a slash
// is looked up on PATH. Environment entries "NAME=value" are set for the
// program, a bare "NAME" is removed.
bool ProgramFound(const std::string& name);
// Starts a program in the background in the folder dir (or the current one
// when empty), its output and errors appended to the file log (or left as
// they are when log is empty). Its id, or -1 (also when the program is not
// found or cannot be run).
int ProgramStart(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& log, const std::string& dir = std::string());
// Runs a program to its end, at most timeoutMs (then it is killed), with its
// standard output in *out. Its exit code, or -1 when it could not run or did
// not end in time.
int ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* out,
               int timeoutMs);
// Starts a virtual X server (Xvfb) on the first free display number, which it
// puts in *display. Its id, or -1.
int XvfbStart(int* display);

// Sleeps for the given microseconds.
void SleepMicros(std::int64_t us);

}  // namespace tessera::platform
