// The data file: fixed-length records numbered from 0, no header. A record
// whose first byte is ESC is deleted. Also the key layout of a file and the
// in-memory cache of every record's key values, read once from the data file
// and kept current by every change this process makes or learns of.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/files.h"

namespace tessera {

constexpr unsigned char kDeletedMark = 27;  // ESC
constexpr std::uint32_t kMaxRecords = 0x7FFFFFFFu;
constexpr int kMaxSegments = 5;

struct KeySegment {
    std::uint16_t start = 0;  // byte offset in the record, from 0
    std::uint16_t length = 0;
};

struct KeyDesc {
    std::uint8_t count = 0;
    KeySegment seg[kMaxSegments];
};

// Sum of the lengths of the first m segments (m 0 or negative: all).
std::uint32_t KeyDescLength(const KeyDesc& k, int m = 0);
// The key value of a record: the bytes of every segment, in segment order.
void KeyDescValue(const KeyDesc& k, const char* record, char* out);

// Reads record rec into out; 136 when the file does not hold it whole.
StatusCode RecordRead(platform::OsFile f, std::uint32_t recordLength, std::uint32_t rec, char* out);
// Writes record rec; 137 when it was not written whole.
[[nodiscard]] StatusCode RecordWrite(platform::OsFile f, std::uint32_t recordLength, std::uint32_t rec,
                       const char* bytes);
// Marks record rec deleted by writing ESC over its first byte; 137 on failure.
[[nodiscard]] StatusCode RecordMarkDeleted(platform::OsFile f, std::uint32_t recordLength, std::uint32_t rec);

struct KeyCache {
    std::vector<KeyDesc> keys;
    std::vector<std::uint32_t> length;       // per key
    std::vector<std::vector<char>> bytes;    // per key: record number x length
    std::vector<std::uint8_t> live;          // per record: 1 unless deleted
    std::uint32_t records = 0;

    void Setup(const std::vector<KeyDesc>& k);
    void Resize(std::uint32_t n);
    // Takes the keys and the deleted mark of a record's bytes.
    void Put(std::uint32_t rec, const char* record);
    void MarkDeleted(std::uint32_t rec) { live[rec] = 0; }
    const char* Key(std::size_t k, std::uint32_t rec) const {
        return bytes[k].data() + static_cast<std::size_t>(rec) * length[k];
    }
};

// Reads every whole record of the data file into the cache. tail receives the
// number of bytes after the last whole record. 136 on a read error, 168 when
// the file holds more records than an index can number, 145 when their keys
// and lists would need more memory than the process can have.
StatusCode KeyCacheLoad(KeyCache& c, platform::OsFile f, std::uint32_t recordLength,
                        std::uint64_t* tail);

}  // namespace tessera
