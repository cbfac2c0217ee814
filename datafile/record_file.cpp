/*
 * Reads and writes fixed-length records at record number times record length, and builds the
 * in-memory key cache from them. KeyCache must get its key layout through Setup before Resize or
 * Put, since both index the per-key lengths and byte arrays that Setup creates. KeyCacheLoad then
 * fills the cache from the whole data file in chunks.
 */
#include "datafile/record_file.h"

#include <cstring>

namespace tessera {

std::uint32_t KeyDescLength(const KeyDesc& k, int m) {
    // An m above the segment count also means all: with lengths 4, 2 and 6, m 2 gives 6 and m 9
    // gives 12.
    int n = (m <= 0 || m > k.count) ? k.count : m;
    std::uint32_t len = 0;
    for (int i = 0; i < n; ++i) len += k.seg[i].length;
    return len;
}

void KeyDescValue(const KeyDesc& k, const char* record, char* out) {
    for (int i = 0; i < k.count; ++i) {
        std::memcpy(out, record + k.seg[i].start, k.seg[i].length);
        out += k.seg[i].length;
    }
}

StatusCode RecordRead(platform::OsFile f, std::uint32_t recordLength, std::uint32_t rec, char* out) {
    // Multiplied in 64 bits, so a high record number times the length does not wrap.
    std::int64_t off = static_cast<std::int64_t>(rec) * recordLength;
    std::int64_t n = platform::OsReadAt(f, off, out, recordLength);
    return n == static_cast<std::int64_t>(recordLength) ? ST_OK : ST_DISKREADERROR;
}

StatusCode RecordWrite(platform::OsFile f, std::uint32_t recordLength, std::uint32_t rec,
                       const char* bytes) {
    std::int64_t off = static_cast<std::int64_t>(rec) * recordLength;
    return platform::OsWriteAt(f, off, bytes, recordLength) ? ST_OK : ST_DISKWRITERROR;
}

StatusCode RecordMarkDeleted(platform::OsFile f, std::uint32_t recordLength, std::uint32_t rec) {
    std::int64_t off = static_cast<std::int64_t>(rec) * recordLength;
    const char esc = static_cast<char>(kDeletedMark);
    return platform::OsWriteAt(f, off, &esc, 1) ? ST_OK : ST_DISKWRITERROR;
}

void KeyCache::Setup(const std::vector<KeyDesc>& k) {
    keys = k;
    length.clear();
    for (const KeyDesc& d : keys) length.push_back(KeyDescLength(d));
    bytes.assign(keys.size(), {});
    live.clear();
    records = 0;
}

void KeyCache::Resize(std::uint32_t n) {
    for (std::size_t k = 0; k < keys.size(); ++k)
        bytes[k].resize(static_cast<std::size_t>(n) * length[k], ' ');
    live.resize(n, 0);
    records = n;
}

void KeyCache::Put(std::uint32_t rec, const char* record) {
    // Records skipped over by a Put past the end stay blank and not live.
    if (rec >= records) Resize(rec + 1);
    for (std::size_t k = 0; k < keys.size(); ++k)
        KeyDescValue(keys[k], record, bytes[k].data() + static_cast<std::size_t>(rec) * length[k]);
    live[rec] = static_cast<unsigned char>(record[0]) != kDeletedMark ? 1 : 0;
}

StatusCode KeyCacheLoad(KeyCache& c, platform::OsFile f, std::uint32_t recordLength,
                        std::uint64_t* tail) {
    *tail = 0;
    c.Resize(0);
    // A data file that is not open loads as an empty cache.
    if (!f.ok()) return ST_OK;
    std::int64_t size = platform::OsSize(f);
    if (size < 0) return ST_DISKREADERROR;
    std::uint64_t whole = static_cast<std::uint64_t>(size) / recordLength;
    *tail = static_cast<std::uint64_t>(size) % recordLength;
    if (whole > kMaxRecords) return ST_DATAOUTBOUND;
    std::uint32_t n = static_cast<std::uint32_t>(whole);
    // The keys of every record, and the lists of the index (a few words per
    // record and key), must fit in memory.
    std::uint64_t perRecord = 1;
    // Example: two keys of 10 and 4 bytes give 1 + 26 + 20 = 47 bytes per record.
    for (std::uint32_t len : c.length) perRecord += len + 16;
    if (static_cast<std::uint64_t>(n) * perRecord > platform::OsMemoryBound()) return ST_OUTOFMEMORY;
    c.Resize(n);
    // About 1 MiB per read: 100-byte records give 10485 records per chunk, and records of 1 MiB or
    // more are read one at a time.
    const std::uint32_t perChunk = recordLength >= (1u << 20) ? 1 : (1u << 20) / recordLength;
    std::vector<char> buf(static_cast<std::size_t>(perChunk) * recordLength);
    for (std::uint32_t at = 0; at < n;) {
        std::uint32_t take = n - at < perChunk ? n - at : perChunk;
        std::size_t bytes = static_cast<std::size_t>(take) * recordLength;
        std::int64_t got = platform::OsReadAt(f, static_cast<std::int64_t>(at) * recordLength,
                                              buf.data(), bytes);
        // A short read stops the load with the cache already sized to n and only partly filled.
        if (got != static_cast<std::int64_t>(bytes)) return ST_DISKREADERROR;
        for (std::uint32_t i = 0; i < take; ++i)
            c.Put(at + i, buf.data() + static_cast<std::size_t>(i) * recordLength);
        at += take;
    }
    return ST_OK;
}

}  // namespace tessera
