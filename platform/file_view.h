// A read-only view of a file, mapped and shared with every process that
// writes the file: what another process writes shows in it at once, as it
// would in a read. The view follows the file as it grows; a file cut short
// under it is noticed when a copy from it fails, never as a crash.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace tessera::platform {

struct OsFileView {
    const char* base = nullptr;
    std::uint64_t mapped = 0;  // bytes mapped (may run past the file's end)
    std::uint64_t valid = 0;   // bytes the file held when last looked at
};

// Makes the view reach `need` bytes into the file; false when the file is
// shorter than that or cannot be mapped (the view is then as it was).
bool OsViewCover(OsFile f, OsFileView& v, std::uint64_t need);
// Copies n bytes at off (inside what OsViewCover made valid); false when
// they are no longer there because the file was cut short meanwhile.
bool OsViewCopy(const OsFileView& v, std::uint64_t off, void* out, std::size_t n);
void OsViewRelease(OsFileView& v);

}  // namespace tessera::platform
