// The lock file of an exclusive open: "<name>.lock" beside the data file,
// created in one step, holding one blank and then its owner (process id and
// machine name). Shared opens do not look at it.
#pragma once
#include <string>
#include <string_view>

namespace tessera {

enum class LockOwner {
    None,       // no lock file
    Gone,       // its owner on this machine no longer runs
    Running,    // its owner on this machine runs
    Elsewhere,  // owned by a process on another machine
    Unknown,    // no owner recorded (an empty file, or written by another system)
};

struct LockFileInfo {
    LockOwner owner = LockOwner::None;
    int pid = 0;
    std::string host;
    std::string content;
};

// The lock file's path for a data file and the file's name.
std::string LockFilePathFor(std::string_view dataPath, std::string_view name);
// What this process writes into a lock file it creates.
std::string LockOwnerText();
LockFileInfo LockFileRead(const std::string& path);
// "<linux path>: held by process 123 on host (running)" and the like.
std::string LockFileDescribe(const std::string& path, const LockFileInfo& info);
// Removes the lock file when it still holds what info read; true when it is gone.
bool LockFileClear(const std::string& path, const LockFileInfo& info);

}  // namespace tessera
