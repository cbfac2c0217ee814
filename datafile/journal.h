// The journal beside an index file: the changes made to the index since its
// last checkpoint, so that every process sharing the file sees the others'
// inserts, deletes and re-keys without reloading the whole index, and so that
// a change interrupted by a crash can be completed.
//
// Layout: a header block of kJournalHeaderSize bytes, then entries. Every
// entry carries the generation of the journal it belongs to and a sequence
// number, and a checksum over itself; the chain of valid entries after the
// header is the journal. An entry is written before the data file is changed
// and holds the record's new bytes, so the change can be redone. The header's
// `end` is moved past an entry only once its data write is done: an entry past
// `end` is an interrupted change.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessera {

constexpr std::size_t kJournalHeaderSize = 4096;
constexpr std::size_t kJournalHeaderBytes = 64;

struct JournalHeader {
    std::uint64_t generation = 0;
    // Fingerprint of the index checkpoint the entries follow.
    std::uint64_t fingerprint = 0;
    // Offset past the last completed entry.
    std::uint64_t end = kJournalHeaderSize;
    // The journal this one continues: a process that had applied exactly
    // prevEnd bytes of generation prevGeneration holds the new checkpoint
    // already. prevEnd 0 means the checkpoint must be reloaded.
    std::uint64_t prevGeneration = 0;
    std::uint64_t prevEnd = 0;
    std::uint32_t recordLength = 0;
    std::uint32_t keyCount = 0;
};

// Offsets of the header fields that running processes read and move.
constexpr std::size_t kJournalGenerationAt = 8;
constexpr std::size_t kJournalEndAt = 24;
// Outside the checksummed header: the offset of an entry whose change is
// under way, 0 when none. A writer that stops in the middle leaves it set.
constexpr std::size_t kJournalPendingAt = 64;

void JournalHeaderEncode(const JournalHeader& h, unsigned char out[kJournalHeaderBytes]);
// False when the bytes are not a journal header.
bool JournalHeaderDecode(const unsigned char* p, std::size_t n, JournalHeader* h);

enum JournalOp : std::uint8_t {
    JOP_INSERT = 1,  // a new record: taken from the free list or appended
    JOP_DELETE = 2,  // a record deleted: out of every list, onto the free list
    JOP_REKEY = 3,   // a record rewritten: moved in the lists whose key changed
};

struct JournalEntry {
    std::uint64_t generation = 0;
    std::uint64_t seq = 0;
    std::uint8_t op = 0;
    std::uint32_t rec = 0;
    // Per key: the position the record takes in that key's list once it is
    // out of it; 0xFFFFFFFF when the list is not touched.
    std::vector<std::uint32_t> pos;
    // The record's bytes (insert and re-key).
    std::string image;
};

std::size_t JournalEntrySize(std::uint8_t op, std::uint32_t keyCount, std::uint32_t recordLength);
void JournalEntryEncode(const JournalEntry& e, std::uint32_t keyCount, std::uint32_t recordLength,
                        std::string* out);
// Decodes the entry at p, which must belong to the given generation and have
// the given sequence number; its size, or 0 when no such valid entry is there.
std::size_t JournalEntryDecode(const unsigned char* p, std::size_t n, std::uint32_t keyCount,
                               std::uint32_t recordLength, std::uint64_t generation,
                               std::uint64_t seq, JournalEntry* e);

// 64-bit FNV-1a, for fingerprints and checksums.
std::uint64_t Fnv64(const void* p, std::size_t n, std::uint64_t h = 0xcbf29ce484222325ull);

}  // namespace tessera
