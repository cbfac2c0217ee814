/*
 * Builds, reads, describes and removes the lock file of an exclusive open, whose text is a blank,
 * the owner's process id, a blank, the machine name and CR LF. Reading classifies the owner by
 * comparing the machine name with this one and, on this machine, by asking whether the process
 * still runs. Clearing removes the file only if its bytes are still the ones that reading saw.
 */
#include "datafile/lock_file.h"

#include <cstdlib>

#include "platform/cp1252.h"
#include "platform/files.h"

namespace tessera {

std::string LockFilePathFor(std::string_view dataPath, std::string_view name) {
    std::size_t sep = dataPath.find_last_of("/\\");
    std::string folder = sep == std::string_view::npos ? std::string() : std::string(dataPath.substr(0, sep + 1));
    return folder + std::string(name) + ".lock";
}

std::string LockOwnerText() {
    std::string text(1, ' ');
    text.append(std::to_string(platform::OsProcessId()));
    text.push_back(' ');
    text.append(platform::OsHostName());
    text.append("\r\n");
    return text;
}

LockFileInfo LockFileRead(const std::string& path) {
    LockFileInfo info;
    if (!platform::ReadSmallFile(path, &info.content, 512)) {
        // A file that exists but cannot be read counts as Unknown, not None.
        info.owner = platform::PathExists(path) ? LockOwner::Unknown : LockOwner::None;
        return info;
    }
    info.owner = LockOwner::Unknown;
    const std::string& c = info.content;
    if (c.size() < 2 || c[0] != ' ') return info;
    const char* p = c.c_str() + 1;
    char* endp = nullptr;
    long pid = std::strtol(p, &endp, 10);
    // The id must be a positive decimal that fits an int and must be followed by a blank.
    if (endp == p || pid <= 0 || pid > 0x7FFFFFFF || *endp != ' ') return info;
    std::string host(endp + 1);
    while (!host.empty() && (host.back() == '\n' || host.back() == '\r')) host.pop_back();
    info.pid = static_cast<int>(pid);
    info.host = host;
    if (host != platform::OsHostName())
        info.owner = LockOwner::Elsewhere;
    else
        info.owner = platform::OsProcessRuns(info.pid) ? LockOwner::Running : LockOwner::Gone;
    return info;
}

std::string LockFileDescribe(const std::string& path, const LockFileInfo& info) {
    std::string text = platform::Utf8ToCp1252(platform::HostPath(path)) + ": ";
    std::string who = "process " + std::to_string(info.pid) + " on " + info.host;
    switch (info.owner) {
        case LockOwner::None: return text + "no lock file";
        case LockOwner::Gone: return text + "held by " + who + ", which no longer runs";
        case LockOwner::Running: return text + "held by " + who + ", which is running";
        case LockOwner::Elsewhere: return text + "held by " + who + ", another machine";
        case LockOwner::Unknown: break;
    }
    return text + "a lock file that names no owner";
}

bool LockFileClear(const std::string& path, const LockFileInfo& info) {
    std::string again;
    if (!platform::ReadSmallFile(path, &again, 512)) return !platform::PathExists(path);
    // Different bytes mean the file has changed since it was read, so it is left alone.
    if (again != info.content) return false;
    return platform::RemoveFile(path) || !platform::PathExists(path);
}

}  // namespace tessera
