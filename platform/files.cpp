/*
 * Maps the run-time's Windows-style paths onto this system's UTF-8 paths; those paths are
 * Windows-1252 with backslashes and optional drive letters. On top of that mapping it offers byte
 * streams, folder listings, entry times, environment access and the local clock. HostPath resolves
 * each level case-insensitively against what exists, so a file named in any case is found. Names
 * read back from the system go through InsidePath or Utf8ToCp1252. Writes and renames ask the
 * fault plan first.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/cp1252.h"
#include "platform/file_faults.h"

namespace tessera::platform {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// A path the host cannot name: empty, or holding a NUL byte (which would
// silently cut the name short).
bool Unusable(std::string_view path) {
    return path.empty() || path.find('\0') != std::string_view::npos;
}

bool SameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Cp1252Upper(static_cast<unsigned char>(a[i])) !=
            Cp1252Upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Orders by folded bytes, then shorter first, then raw bytes, so names equal but for case still
// get a fixed order; ListFolder and FindFolded both rely on that.
bool LessFolded(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = Cp1252Upper(static_cast<unsigned char>(a[i]));
        unsigned char y = Cp1252Upper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool HostExists(const std::string& host) {
    struct stat st;
    // lstat, so a link counts as existing even when its target is missing.
    return ::lstat(host.c_str(), &st) == 0;
}

// The entry of a folder whose name (read as Windows-1252) equals the given
// level without regard to case; the first in sorted order when there are
// several. Empty when there is none.
std::string FindFolded(const std::string& folder, std::string_view level) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return {};
    std::string best;
    std::string bestInside;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Names are compared in Windows-1252, and a UTF-8 name with no Windows-1252 form gets '?'
        // for its unmappable characters.
        std::string inside = Utf8ToCp1252(name);
        if (!SameFolded(inside, level)) continue;
        // Among several case variants the smallest by LessFolded wins, so the choice does not
        // depend on readdir order.
        if (best.empty() || LessFolded(inside, bestInside)) {
            best = name;
            bestInside = inside;
        }
    }
    ::closedir(d);
    return best;
}

}  // namespace

// ---- Paths ------------------------------------------------------------------

std::string HostPath(std::string_view path) {
    std::string host;
    std::string_view rest = path;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        // The letter is upper-cased, so c: and C: both read TESSERA_DRIVE_C. The drive prefix is
        // dropped even when that variable is unset or empty, and the rest then maps as a plain
        // path, so C:\x becomes /x.
        char letter = static_cast<char>(rest[0] & ~0x20);
        rest.remove_prefix(2);
        std::string var = std::string("TESSERA_DRIVE_") + letter;
        const char* root = std::getenv(var.c_str());
        if (root && *root) {
            // Trailing slashes of the root are trimmed and one put back, and the rest loses its
            // leading separators, so a root of /srv/c// with \Data gives /srv/c/Data.
            host = root;
            while (host.size() > 1 && host.back() == '/') host.pop_back();
            if (host != "/") host += '/';
            while (!rest.empty() && IsSep(rest.front())) rest.remove_prefix(1);
        }
    }
    // A leading separator with no mapped drive makes the path absolute, and repeated leading
    // separators collapse to one.
    if (host.empty() && !rest.empty() && IsSep(rest.front())) {
        host.assign(1, '/');
        while (!rest.empty() && IsSep(rest.front())) rest.remove_prefix(1);
    }
    // Level by level: the exact name when it exists, else a case-insensitive
    // match in the same folder; once a level is missing, the rest is kept.
    bool resolving = true;
    bool first = true;
    while (true) {
        std::size_t cut = 0;
        while (cut < rest.size() && !IsSep(rest[cut])) ++cut;
        std::string_view level = rest.substr(0, cut);
        bool last = cut >= rest.size();
        // Adds a separator between levels, except before the first one and where host already ends
        // in one. This also collapses doubled separators, since an empty level adds nothing.
        if (!first && !(host.empty() || host.back() == '/')) host += '/';
        first = false;
        std::string name = Cp1252ToUtf8(level);
        // Empty, . and .. levels pass through without lookup. Otherwise the exact name wins, and
        // failing that the folded match in the same folder replaces the level, so \Data\readme.TXT
        // can find README.txt.
        if (resolving && !level.empty() && level != "." && level != "..") {
            std::string candidate = host + name;
            if (!HostExists(candidate)) {
                std::string folder = host.empty() ? std::string(".") : host;
                std::string found = FindFolded(folder, level);
                // A missing level ends resolving: it and every later level are kept as converted,
                // as for a file about to be created.
                if (found.empty())
                    resolving = false;
                else
                    name = found;
            }
        }
        host += name;
        if (last) break;
        rest.remove_prefix(cut + 1);
        // A trailing separator in the input is kept as a trailing slash.
        if (rest.empty()) {
            host += '/';
            break;
        }
    }
    return host;
}

std::string InsidePath(std::string_view host) {
    std::string s = Utf8ToCp1252(host);
    // Only slashes become backslashes; the bytes are read as UTF-8 and unmappable characters
    // become '?'.
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// ---- Byte streams -----------------------------------------------------------

FileHandle FileOpen(std::string_view path, OpenKind kind, bool update) {
    if (Unusable(path)) return kNoFile;
    int flags = O_CLOEXEC;
    switch (kind) {
        case OpenKind::Read: flags |= update ? O_RDWR : O_RDONLY; break;
        // Write truncates, and Append creates the file and appends to it. update adds reading to
        // either of them, and adds writing to Read.
        case OpenKind::Write: flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case OpenKind::Append: flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    }
    std::string host = HostPath(path);
    int fd;
    do {
        fd = ::open(host.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoFile;
    struct stat st;
    // A folder opened for reading is refused; otherwise the handle is the descriptor itself.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

// Standard streams 0 to 2 map to their own descriptors, and FileClose never closes them.
FileHandle StdHandle(int n) { return n >= 0 && n <= 2 ? n : kNoFile; }

void FileClose(FileHandle h) {
    if (h > 2) ::close(h);
}

bool FileSizeOf(FileHandle h, std::uint64_t* size) {
    struct stat st;
    if (h < 0 || ::fstat(h, &st) != 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool FileSeek(FileHandle h, std::uint64_t pos) {
    // Positions beyond INT64_MAX would turn negative as off_t and are refused.
    if (h < 0 || pos > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(h, static_cast<off_t>(pos), SEEK_SET) >= 0;
}

bool FileTell(FileHandle h, std::uint64_t* pos) {
    if (h < 0) return false;
    off_t p = ::lseek(h, 0, SEEK_CUR);
    if (p < 0) return false;
    *pos = static_cast<std::uint64_t>(p);
    return true;
}

std::ptrdiff_t FileReadBytes(FileHandle h, void* buf, std::size_t n) {
    if (h < 0) return -1;
    ssize_t got;
    do {
        got = ::read(h, buf, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

std::ptrdiff_t FileWriteBytes(FileHandle h, const void* buf, std::size_t n) {
    if (h < 0) return -1;
    // The fault plan is asked once per call. After some bytes are written, an error returns the
    // count written so far; -1 comes back only when nothing was written.
    if (!FaultBeforeWrite()) return -1;
    std::size_t done = 0;
    const char* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t put = ::write(h, p + done, n - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<std::ptrdiff_t>(done) : -1;
        }
        // A zero-byte write ends the loop and the short count is returned.
        if (put == 0) break;
        done += static_cast<std::size_t>(put);
    }
    return static_cast<std::ptrdiff_t>(done);
}

// ---- Folders and entries ----------------------------------------------------

bool PathExists(std::string_view path) {
    if (Unusable(path)) return false;
    struct stat st;
    return ::stat(HostPath(path).c_str(), &st) == 0;
}

bool ResolvedPath(std::string_view path, std::string* host) {
    if (Unusable(path)) return false;
    std::string h = HostPath(path);
    // An existing path resolves fully. Otherwise only its folder is resolved and the last name
    // appended, so /tmp/link/new.txt with link pointing to /var/x gives /var/x/new.txt.
    if (char* r = ::realpath(h.c_str(), nullptr)) {
        *host = r;
        std::free(r);
        return true;
    }
    std::size_t slash = h.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : h.substr(0, slash);
    // A path like /name has its folder cut to empty, which here stands for the root.
    if (folder.empty()) folder.assign(1, '/');
    std::string name = slash == std::string::npos ? h : h.substr(slash + 1);
    char* r = ::realpath(folder.c_str(), nullptr);
    if (!r) return false;
    *host = r;
    std::free(r);
    if (host->empty() || host->back() != '/') *host += '/';
    *host += name;
    return true;
}

bool IsFolder(std::string_view path) {
    if (Unusable(path)) return false;
    struct stat st;
    return ::stat(HostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(std::string_view path) {
    if (Unusable(path)) return false;
    return ::mkdir(HostPath(path).c_str(), 0777) == 0;
}

bool RemoveFile(std::string_view path) {
    if (Unusable(path)) return false;
    return ::unlink(HostPath(path).c_str()) == 0;
}

bool RemoveFolder(std::string_view path) {
    if (Unusable(path)) return false;
    return ::rmdir(HostPath(path).c_str()) == 0;
}

bool RenameFile(std::string_view from, std::string_view to) {
    if (Unusable(from) || Unusable(to) || !FaultBeforeRename()) return false;
    return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

namespace {

// Wildcard match with folded case, where ? takes any one byte and * any run. On a mismatch the
// last star takes one more byte and matching restarts after it. For *.txt against a.b.txt the star
// takes nothing, then a, then a., then a.b, which succeeds.
bool MatchFrom(std::string_view p, std::string_view n) {
    std::size_t pi = 0, ni = 0;
    std::size_t star = std::string_view::npos, back = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            back = ni;
        } else if (pi < p.size() &&
                   (p[pi] == '?' || Cp1252Upper(static_cast<unsigned char>(p[pi])) ==
                                        Cp1252Upper(static_cast<unsigned char>(n[ni])))) {
            ++pi;
            ++ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++back;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool MatchPattern(std::string_view pattern, std::string_view name) {
    if (MatchFrom(pattern, name)) return true;
    // A pattern ending in .* also matches a name without any dot as the pattern minus .*, so *.*
    // matches README.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

bool ListFolder(std::string_view pattern, std::vector<std::string>* names) {
    names->clear();
    if (pattern.find('\0') != std::string_view::npos) return false;
    std::size_t cut = pattern.find_last_of("\\/");
    std::string_view folder;
    std::string_view mask = pattern;
    if (cut != std::string_view::npos) {
        // Splits at the last separator, or after a drive prefix such as C:, so that only the last
        // part is matched as the mask.
        folder = pattern.substr(0, cut + 1);
        mask = pattern.substr(cut + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        folder = pattern.substr(0, 2);
        mask = pattern.substr(2);
    }
    std::string host = folder.empty() ? std::string(".") : HostPath(folder);
    // An empty host, as from a drive prefix with no mapped root, means the current folder.
    if (host.empty()) host.assign(1, '.');
    DIR* d = ::opendir(host.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string inside = Utf8ToCp1252(name);
        // Names come back in Windows-1252, sorted by LessFolded rather than in readdir order.
        if (MatchPattern(mask, inside)) names->push_back(inside);
    }
    ::closedir(d);
    std::sort(names->begin(), names->end(), LessFolded);
    return true;
}

bool EntryTime(std::string_view path, int which, std::int64_t* seconds) {
    if (Unusable(path)) return false;
    std::string host = HostPath(path);
    // which 0 asks for the creation time, falling back to the change time when the file system
    // reports no birth time. 1 gives the access time, and any other value the modification time.
    if (which == 0) {
        struct statx sx;
        if (::statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME | STATX_CTIME, &sx) != 0) return false;
        *seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
        return true;
    }
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return false;
    *seconds = which == 1 ? st.st_atim.tv_sec : st.st_mtim.tv_sec;
    return true;
}

std::string TempFolder() {
    std::string v;
    // EnvGet yields Windows-1252, so the value is turned back to UTF-8 for InsidePath to convert
    // with backslashes.
    if (EnvGet("TMPDIR", &v) && !v.empty()) return InsidePath(Cp1252ToUtf8(v));
    if (EnvGet("TEMP", &v) && !v.empty()) return InsidePath(Cp1252ToUtf8(v));
    return "\\tmp";
}

std::string UniqueTempBase() {
    std::string host = HostPath(TempFolder());
    if (!host.empty() && host.back() != '/') host += '/';
    std::string templ = host + "tsXXXXXX";
    // mkstemp picks a name no file has and creates that file. It is closed and removed again, and
    // only the base name, such as tsAb12Cd, is returned.
    int fd = ::mkstemp(templ.data());
    if (fd < 0) return {};
    ::close(fd);
    ::unlink(templ.c_str());
    std::string base = templ.substr(templ.find_last_of('/') + 1);
    return Utf8ToCp1252(base);
}

std::string CurrentFolder() {
    char buf[4096];
    // Empty when the path does not fit the 4096-byte buffer or cannot be read.
    if (!::getcwd(buf, sizeof buf)) return {};
    return InsidePath(buf);
}

// ---- Environment and clock --------------------------------------------------

bool EnvGet(std::string_view name, std::string* value) {
    if (Unusable(name)) return false;
    // Names and values are Windows-1252 inside the run-time and UTF-8 in the environment.
    const char* v = std::getenv(Cp1252ToUtf8(name).c_str());
    if (!v) return false;
    *value = Utf8ToCp1252(v);
    return true;
}

bool EnvSet(std::string_view name, const std::string* value) {
    if (name.empty()) return false;
    std::string n = Cp1252ToUtf8(name);
    // A null value removes the variable; any other value replaces an earlier one.
    if (!value) return ::unsetenv(n.c_str()) == 0;
    return ::setenv(n.c_str(), Cp1252ToUtf8(*value).c_str(), 1) == 0;
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(::time(nullptr)); }

bool LocalTimeOf(std::int64_t seconds, LocalClock* out) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (!::localtime_r(&t, &tm)) return false;
    // struct tm counts years from 1900 and months from 0, while the result holds the calendar year
    // and months 1 to 12.
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    return true;
}

}  // namespace tessera::platform
