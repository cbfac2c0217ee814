// Child processes for tools and tests that exercise several processes at
// once: start a function in a forked child, pipes to hear from it, stop it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tessera::platform {

// Runs fn(arg) in a new child process, which ends with fn's result as its
// exit code. The child's id, or -1 when none could be started.
int ChildStart(int (*fn)(void* arg), void* arg);
// Waits for the child to end; its exit code, 128 + n when signal n ended it,
// -1 on failure.
int ChildWait(int pid);
// Ends the child at once (SIGKILL).
void ChildKill(int pid);

// A pipe: fds[0] reads, fds[1] writes. False on failure.
bool PipeOpen(int fds[2]);
void PipeClose(int& fd);
// Writes all bytes; false on failure.
bool PipeWrite(int fd, const void* p, std::size_t n);
// Reads what is there within timeoutMs (0: do not wait); bytes read, 0 at the
// end of the pipe or when nothing came, -1 on failure.
long PipeRead(int fd, void* p, std::size_t n, int timeoutMs);

// Sleeps for the given microseconds.
void SleepMicros(std::int64_t us);

}  // namespace tessera::platform
