// The descriptor half of platform/files.h: random access, locks, maps.
#include "platform/files.h"

#include "platform/file_faults.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>

namespace tessera::platform {

namespace {

// An empty result marks a path the system cannot name, and every caller treats it as failure.
std::string CPath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::string();
    return HostPath(path);
}

void SleepMs(int ms) {
    // nanosleep writes the time still left back into ts, so an interrupted sleep resumes for the
    // remainder only.
    struct timespec ts {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Monotonic, so a change of the wall clock cannot stretch or cut a lock wait.
std::int64_t MonotonicMs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool OsOpen(std::string_view path, OsOpenHow how, OsFile* out) {
    out->fd = -1;
    int flags = O_CLOEXEC;
    switch (how) {
        case OsOpenHow::ReadOnly: flags |= O_RDONLY; break;
        case OsOpenHow::ReadWrite: flags |= O_RDWR; break;
        case OsOpenHow::ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    }
    std::string p = CPath(path);
    if (p.empty()) return false;
    int fd;
    do {
        fd = ::open(p.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    // Folders, devices and other non-regular files are refused, and the descriptor is closed so
    // that out keeps fd -1.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out->fd = fd;
    return true;
}

void OsClose(OsFile& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
}

std::int64_t OsSize(OsFile f) {
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t OsReadAt(OsFile f, std::int64_t off, void* buf, std::size_t n) {
    if (f.fd < 0 || off < 0) return -1;
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        // pread leaves the descriptor's position alone. A result of 0 means end of file, so fewer
        // than n bytes may come back.
        ssize_t r = ::pread(f.fd, p + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
}

bool OsWriteAt(OsFile f, std::int64_t off, const void* buf, std::size_t n) {
    if (f.fd < 0 || off < 0) return false;
    // The fault plan is asked once per call, before any byte is written. A refused write reports
    // ENOSPC through errno, as a full disk would.
    if (!FaultBeforeWrite()) {
        errno = ENOSPC;
        return false;
    }
    std::size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::pwrite(f.fd, p + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that makes no progress is a failure rather than an endless loop.
        if (r == 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool OsSync(OsFile f) { return f.fd >= 0 && FaultBeforeSync() && ::fdatasync(f.fd) == 0; }

bool OsResize(OsFile f, std::int64_t size) {
    if (f.fd < 0 || size < 0) return false;
    // Passes the current size so that the plan counts only growth as a write.
    if (!FaultBeforeResize(OsSize(f), size)) return false;
    int r;
    do {
        r = ::ftruncate(f.fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

static std::uint64_t IdentityOf(const struct stat& st) {
    return (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino) ^
           1;  // never 0
}

std::uint64_t OsIdentity(OsFile f) {
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return 0;
    return IdentityOf(st);
}

std::uint64_t OsPathIdentity(std::string_view path) {
    struct stat st;
    std::string p = CPath(path);
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0;
    return IdentityOf(st);
}

void SyncFolderOf(std::string_view path) {
    std::string p = CPath(path);
    std::size_t slash = p.rfind('/');
    // The folder is the text before the last slash: /a/b gives /a, /b gives / and b gives the
    // current folder. Failures to open or flush it are ignored.
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// True only when path is itself a symbolic link whose resolved target lies under none of the
// folders. A link whose target cannot be resolved counts as leaving them, and folders that cannot
// be resolved are skipped.
bool LinkLeavesFolders(std::string_view path, const std::vector<std::string>& folders) {
    std::string p = CPath(path);
    struct stat st;
    if (p.empty() || ::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    char* real = ::realpath(p.c_str(), nullptr);
    if (!real) return true;
    std::string target(real);
    std::free(real);
    for (const std::string& folder : folders) {
        std::string fh = CPath(folder);
        char* rf = ::realpath(fh.empty() ? "." : fh.c_str(), nullptr);
        if (!rf) continue;
        std::string root(rf);
        std::free(rf);
        // The trailing slash keeps a root of /data from matching a target in /database.
        if (root.back() != '/') root += '/';
        if (target.compare(0, root.size(), root) == 0) return false;
    }
    return true;
}

bool ReadSmallFile(std::string_view path, std::string* out, std::size_t max) {
    OsFile f;
    if (!OsOpen(path, OsOpenHow::ReadOnly, &f)) return false;
    // Reads into a buffer of max bytes and shrinks it to what was read, so a longer file yields
    // only its first max bytes.
    out->assign(max, '\0');
    std::int64_t n = OsReadAt(f, 0, out->data(), max);
    OsClose(f);
    if (n < 0) return false;
    out->resize(static_cast<std::size_t>(n));
    return true;
}

CreateResult CreateExclusive(std::string_view path, std::string_view content) {
    std::string p = CPath(path);
    if (p.empty()) return CreateResult::Failed;
    int fd;
    do {
        // O_EXCL makes the check for an existing file and the creation one step, so two processes
        // cannot both create it.
        fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    OsFile f{fd};
    bool ok = OsWriteAt(f, 0, content.data(), content.size());
    OsClose(f);
    // A file whose content could not be written is removed, so no partial file is left under the
    // name.
    if (!ok) {
        ::unlink(p.c_str());
        return CreateResult::Failed;
    }
    return CreateResult::Created;
}

namespace {

bool TryLock(int fd, struct flock fl) {
    for (;;) {
        // F_SETLK never blocks; any waiting is done by the caller's poll loop.
        if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

LockResult OsLockByte(OsFile f, std::int64_t at, bool exclusive, int waitMs, int* holder) {
    if (holder) *holder = 0;
    if (f.fd < 0) return LockResult::Failed;
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(at);
    fl.l_len = 1;
    // Polled, so that a holder that never lets go (a stopped process) ends
    // the wait; the pause grows from 1 to 20 milliseconds.
    const std::int64_t deadline = MonotonicMs() + (waitMs > 0 ? waitMs : 0);
    int pause = 1;
    for (;;) {
        if (TryLock(f.fd, fl)) return LockResult::Taken;
        // EACCES or EAGAIN means another process holds a conflicting lock; any other error ends
        // the attempt at once.
        if (errno != EACCES && errno != EAGAIN) return LockResult::Failed;
        std::int64_t now = MonotonicMs();
        if (now >= deadline) break;
        SleepMs(static_cast<int>(std::min<std::int64_t>(pause, deadline - now)));
        if (pause < 20) pause *= 2;
    }
    if (holder) {
        struct flock q = fl;
        // The holder is asked only after the wait. When the lock was let go meanwhile, F_GETLK
        // reports F_UNLCK and *holder stays 0.
        if (::fcntl(f.fd, F_GETLK, &q) == 0 && q.l_type != F_UNLCK) *holder = static_cast<int>(q.l_pid);
    }
    return LockResult::Busy;
}

void OsUnlockByte(OsFile f, std::int64_t at) {
    if (f.fd < 0) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(at);
    fl.l_len = 1;
    while (::fcntl(f.fd, F_SETLK, &fl) != 0 && errno == EINTR) {
    }
}

void* OsMapShared(OsFile f, std::size_t length, bool writable) {
    if (f.fd < 0 || length == 0) return nullptr;
    std::int64_t size = OsSize(f);
    // The mapping must lie inside the file, since touching a mapped page past its end would raise
    // SIGBUS.
    if (size < static_cast<std::int64_t>(length)) return nullptr;
    void* p = ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                     f.fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void OsUnmap(void* p, std::size_t length) {
    if (p) ::munmap(p, length);
}

int OsProcessId() { return static_cast<int>(::getpid()); }

bool OsProcessRuns(int pid) {
    if (pid <= 0) return true;  // not a process id: cannot say it is gone
    // Signal 0 only probes. EPERM means the process exists but may not be signalled by this one,
    // so only ESRCH proves it gone.
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno != ESRCH;
}

std::string OsHostName() {
    char buf[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays NUL-terminated even when
    // cut short.
    if (::gethostname(buf, sizeof buf - 1) != 0) return std::string();
    return std::string(buf);
}

std::string OsLastErrorText() {
    // Reads errno, so it must come right after the failed call, before anything else can change
    // it.
    int e = errno;
    if (e == 0) return "unknown reason";
    return std::strerror(e);
}

OsErrorKind OsLastErrorKind() {
    switch (errno) {
        case ENOENT:
        case ENOTDIR: return OsErrorKind::Missing;
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY: return OsErrorKind::Denied;
        default: return OsErrorKind::Other;
    }
}

std::uint64_t OsMemoryBound() {
    std::uint64_t bound = ~std::uint64_t{0};
    struct sysinfo info {};
    if (::sysinfo(&info) == 0 && info.mem_unit > 0)
        bound = (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
    for (int which : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit r {};
        if (::getrlimit(which, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < bound)
            bound = r.rlim_cur;
    }
    return bound;
}

}  // namespace tessera::platform
