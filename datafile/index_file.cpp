/*
 * Reads and writes the index file image. The reader checks the two leading counts against the
 * file's size, loads the free list and one record list per key into an IndexImage, and returns an
 * Fnv64 hash of the bytes it read. IndexFileBytes turns an image back into the same little-endian
 * layout. IndexFileReplace installs those bytes by writing a sibling file, syncing it and renaming
 * it over the old one.
 */
#include "datafile/index_file.h"

#include <cstring>

#include "datafile/journal.h"
#include "platform/files.h"

namespace tessera {

namespace {

// Assembles four bytes least significant first, then reinterprets the result as signed, so a count
// with the top bit set reads as negative and the reader rejects it.
std::int32_t GetI32(const unsigned char* p) {
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                      (static_cast<std::uint32_t>(p[2]) << 16) |
                      (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

// Writes v least significant byte first into s[at..at+3]; s must already be long enough, which
// IndexFileBytes ensures by sizing it up front.
void PutU32(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    s[at + 2] = static_cast<char>((v >> 16) & 0xFF);
    s[at + 3] = static_cast<char>((v >> 24) & 0xFF);
}

// An empty or missing index is fingerprinted as these eight bytes. IndexFileBytes produces exactly
// these bytes for an image with no free entries and no live records, so both cases give the same
// fingerprint.
const unsigned char kEmptyIndex[8] = {0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

std::uint64_t IndexFingerprint(const std::string& bytes) { return Fnv64(bytes.data(), bytes.size()); }

IndexRead IndexFileRead(std::string_view path, std::uint32_t keyCount, IndexImage* out,
                        std::uint64_t* fingerprint, std::string* problem) {
    // The image is reset first, so every early return leaves an empty index with keyCount empty
    // lists.
    out->live = 0;
    out->freeList.clear();
    out->lists.assign(keyCount, {});
    *fingerprint = Fnv64(kEmptyIndex, 8);
    platform::OsFile f;
    if (!platform::OsOpen(path, platform::OsOpenHow::ReadOnly, &f)) {
        // A failed open counts as Missing only when the path does not exist; otherwise it is an
        // I/O failure.
        return platform::PathExists(path) ? IndexRead::IoError : IndexRead::Missing;
    }
    std::int64_t size = platform::OsSize(f);
    if (size < 0) {
        platform::OsClose(f);
        return IndexRead::IoError;
    }
    // A zero-length file is a valid empty index.
    if (size == 0) {
        platform::OsClose(f);
        return IndexRead::Ok;
    }
    unsigned char head[8];
    if (size < 8 || platform::OsReadAt(f, 0, head, 8) != 8) {
        platform::OsClose(f);
        *problem = "index shorter than its counts";
        return IndexRead::Bad;
    }
    std::int32_t F = GetI32(head), N = GetI32(head + 4);
    if (F < 0 || N < 0) {
        platform::OsClose(f);
        *problem = "negative counts in the index";
        return IndexRead::Bad;
    }
    // Example: F = 1, N = 3 and keyCount = 2 need 8 + 4 + 24 = 36 bytes; a longer file is accepted
    // and its tail is ignored.
    std::uint64_t need = 8 + 4ull * static_cast<std::uint64_t>(F) +
                         4ull * static_cast<std::uint64_t>(N) * keyCount;
    if (need > static_cast<std::uint64_t>(size)) {
        platform::OsClose(f);
        *problem = "index shorter than its counts say";
        return IndexRead::Bad;
    }
    // The header is read again together with the body, so the fingerprint covers the counts as
    // well.
    std::string bytes(static_cast<std::size_t>(need), '\0');
    std::int64_t got = platform::OsReadAt(f, 0, bytes.data(), bytes.size());
    platform::OsClose(f);
    if (got != static_cast<std::int64_t>(need)) return IndexRead::IoError;
    *fingerprint = IndexFingerprint(bytes);
    out->live = static_cast<std::uint32_t>(N);
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 8;
    out->freeList.resize(static_cast<std::size_t>(F));
    for (std::int32_t i = 0; i < F; ++i, p += 4)
        out->freeList[i] = static_cast<std::uint32_t>(GetI32(p));
    // The lists follow the free list back to back, key 0 first, with N entries each.
    for (std::uint32_t k = 0; k < keyCount; ++k) {
        std::vector<std::uint32_t>& l = out->lists[k];
        l.resize(static_cast<std::size_t>(N));
        for (std::int32_t i = 0; i < N; ++i, p += 4) l[i] = static_cast<std::uint32_t>(GetI32(p));
    }
    return IndexRead::Ok;
}

std::string IndexFileBytes(const IndexImage& img) {
    // The buffer size assumes every list holds live entries, which matches the layout the reader
    // expects.
    std::uint32_t F = static_cast<std::uint32_t>(img.freeList.size());
    std::uint32_t N = img.live;
    std::string s(8 + 4 * static_cast<std::size_t>(F) + 4 * static_cast<std::size_t>(N) * img.lists.size(),
                  '\0');
    PutU32(s, 0, F);
    PutU32(s, 4, N);
    std::size_t at = 8;
    for (std::uint32_t r : img.freeList) {
        PutU32(s, at, r);
        at += 4;
    }
    for (const auto& l : img.lists)
        for (std::uint32_t r : l) {
            PutU32(s, at, r);
            at += 4;
        }
    return s;
}

bool IndexFileReplace(std::string_view path, const std::string& bytes) {
    std::string fresh = std::string(path) + ".new";
    // A leftover file from an earlier failed replace is removed first, so none of its bytes can
    // survive past the end of the new content.
    platform::RemoveFile(fresh);
    platform::OsFile f;
    if (!platform::OsOpen(fresh, platform::OsOpenHow::ReadWriteCreate, &f)) return false;
    bool ok = true;
    const std::size_t piece = 32768;
    // The bytes are written in 32768-byte pieces; the first failed write stops the loop.
    for (std::size_t at = 0; ok && at < bytes.size(); at += piece) {
        std::size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
        ok = platform::OsWriteAt(f, static_cast<std::int64_t>(at), bytes.data() + at, n);
    }
    // Syncing before the rename puts the content on disk before it takes the old file's name.
    ok = ok && platform::OsSync(f);
    platform::OsClose(f);
    if (ok) ok = platform::RenameFile(fresh, path);
    if (!ok) {
        platform::RemoveFile(fresh);
        return false;
    }
    // Syncing the folder makes the rename itself durable.
    platform::SyncFolderOf(path);
    return true;
}

}  // namespace tessera
