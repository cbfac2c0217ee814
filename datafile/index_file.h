// The index file: F and N (signed 32-bit, little-endian), the free list of F
// record numbers (oldest first), then one list of N record numbers per key in
// key order. Bytes after the last list are not read. The file is replaced as
// a whole (written beside, flushed, renamed over), never patched in place.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

struct IndexImage {
    std::uint32_t live = 0;  // N
    std::vector<std::uint32_t> freeList;
    std::vector<std::vector<std::uint32_t>> lists;  // one per key, N each
};

enum class IndexRead {
    Ok,
    Missing,  // no index file: an empty index
    Bad,      // the file cannot be taken as an index (problem says why)
    IoError,
};

// Reads the index for keyCount keys. The fingerprint covers the bytes read
// (an empty or missing file counts as F = 0, N = 0). Counts are checked
// against the file's size before anything is allocated.
IndexRead IndexFileRead(std::string_view path, std::uint32_t keyCount, IndexImage* out,
                        std::uint64_t* fingerprint, std::string* problem);

// The index file's bytes.
std::string IndexFileBytes(const IndexImage& img);
std::uint64_t IndexFingerprint(const std::string& bytes);

// Writes the bytes under a new name beside path, flushes them and renames the
// new file over path. False when any step failed (path is then unchanged).
bool IndexFileReplace(std::string_view path, const std::string& bytes);

}  // namespace tessera
