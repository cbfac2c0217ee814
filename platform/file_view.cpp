#include "platform/file_view.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tessera::platform {

namespace {

// A page of a mapping past the end of a file that another program cut short
// raises SIGBUS. While a copy from a view runs, the handler jumps back to it
// and the copy reports failure; any other SIGBUS goes to the handler that
// was there before.
sigjmp_buf* volatile g_copying = nullptr;
struct sigaction g_previous;
std::once_flag g_installed;

void OnBusError(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* back = g_copying) {
        g_copying = nullptr;
        siglongjmp(*back, 1);
    }
    // Not ours: put the earlier handling back and let the fault happen again.
    ::sigaction(SIGBUS, &g_previous, nullptr);
    (void)info;
    (void)context;
    (void)sig;
}

void InstallHandler() {
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    // SIGBUS stays unblocked in the handler, so that jumping out of it needs
    // no saved signal mask (saving one would cost a system call per copy).
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
}

// Room mapped ahead of the file's end, so that a growing file is remapped
// only now and then.
constexpr std::uint64_t kHeadroom = 16u << 20;

}  // namespace

bool OsViewCover(OsFile f, OsFileView& v, std::uint64_t need) {
    if (need <= v.valid) return true;
    if (f.fd < 0) return false;
    struct stat st;
    if (::fstat(f.fd, &st) != 0 || st.st_size < 0) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size < need) return false;
    if (size <= v.mapped) {
        v.valid = size;
        return true;
    }
    std::call_once(g_installed, InstallHandler);
    const std::uint64_t length = size + std::max<std::uint64_t>(kHeadroom, size / 4);
    void* p = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, f.fd, 0);
    if (p == MAP_FAILED) return false;
    OsViewRelease(v);
    v.base = static_cast<const char*>(p);
    v.mapped = length;
    v.valid = size;
    return true;
}

bool OsViewCopy(const OsFileView& v, std::uint64_t off, void* out, std::size_t n) {
    if (!v.base || off > v.valid || n > v.valid - off) return false;
    sigjmp_buf back;
    if (sigsetjmp(back, 0) != 0) return false;  // the file was cut short under the view
    g_copying = &back;
    std::memcpy(out, v.base + off, n);
    g_copying = nullptr;
    return true;
}

void OsViewRelease(OsFileView& v) {
    if (v.base) ::munmap(const_cast<char*>(v.base), static_cast<std::size_t>(v.mapped));
    v = OsFileView{};
}

}  // namespace tessera::platform
