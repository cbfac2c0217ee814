/*
 * Encodes and decodes the journal's header block and its entries as little-endian fields at fixed
 * offsets, each guarded by a 32-bit checksum folded from an FNV-1a hash. An entry's size follows
 * from its operation and the header's key count and record length. A reader therefore decodes the
 * header first and passes those values to each entry decode, together with the generation and the
 * next sequence number it expects.
 */
#include "datafile/journal.h"

#include <cstring>

namespace tessera {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'J', 'N', 'L', '0', '0', '1'};
// Fixed part of an entry: size at 0, checksum at 4, generation at 8, sequence at 16, operation at
// 24 and record number at 28; the key positions start at 32.
constexpr std::size_t kEntryHead = 32;

void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t Get32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t Get64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
// Xors the high half into the low half to make a 32-bit checksum from a 64-bit hash.
std::uint32_t Fold(std::uint64_t h) { return static_cast<std::uint32_t>(h ^ (h >> 32)); }

}  // namespace

std::uint64_t Fnv64(const void* p, std::size_t n, std::uint64_t h) {
    auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= b[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

void JournalHeaderEncode(const JournalHeader& h, unsigned char out[kJournalHeaderBytes]) {
    std::memset(out, 0, kJournalHeaderBytes);
    std::memcpy(out, kMagic, 8);
    Put64(out + kJournalGenerationAt, h.generation);
    Put64(out + 16, h.fingerprint);
    Put64(out + kJournalEndAt, h.end);
    Put64(out + 32, h.prevGeneration);
    Put64(out + 40, h.prevEnd);
    Put32(out + 48, h.recordLength);
    Put32(out + 52, h.keyCount);
    // The end moves without the checksum; everything else is covered.
    unsigned char copy[kJournalHeaderBytes];
    std::memcpy(copy, out, kJournalHeaderBytes);
    std::memset(copy + kJournalEndAt, 0, 8);
    // The checksum at byte 56 hashes bytes 0 to 55 of this copy with end zeroed.
    Put32(out + 56, Fold(Fnv64(copy, 56)));
}

bool JournalHeaderDecode(const unsigned char* p, std::size_t n, JournalHeader* h) {
    if (n < kJournalHeaderBytes || std::memcmp(p, kMagic, 8) != 0) return false;
    unsigned char copy[kJournalHeaderBytes];
    std::memcpy(copy, p, kJournalHeaderBytes);
    std::memset(copy + kJournalEndAt, 0, 8);
    if (Get32(p + 56) != Fold(Fnv64(copy, 56))) return false;
    h->generation = Get64(p + kJournalGenerationAt);
    h->fingerprint = Get64(p + 16);
    h->end = Get64(p + kJournalEndAt);
    h->prevGeneration = Get64(p + 32);
    h->prevEnd = Get64(p + 40);
    h->recordLength = Get32(p + 48);
    h->keyCount = Get32(p + 52);
    // A header whose end points inside the header block is refused.
    return h->end >= kJournalHeaderSize;
}

std::size_t JournalEntrySize(std::uint8_t op, std::uint32_t keyCount, std::uint32_t recordLength) {
    std::size_t n = kEntryHead + 4 * static_cast<std::size_t>(keyCount);
    if (op != JOP_DELETE) n += recordLength;
    // Rounds up to a multiple of 8: with 3 keys and 100-byte records, an insert takes 32 + 12 +
    // 100 = 144 bytes and a delete takes 44, rounded to 48.
    return (n + 7) / 8 * 8;
}

void JournalEntryEncode(const JournalEntry& e, std::uint32_t keyCount, std::uint32_t recordLength,
                        std::string* out) {
    std::size_t n = JournalEntrySize(e.op, keyCount, recordLength);
    out->assign(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out->data());
    Put32(p, static_cast<std::uint32_t>(n));
    Put64(p + 8, e.generation);
    Put64(p + 16, e.seq);
    p[24] = e.op;
    Put32(p + 28, e.rec);
    for (std::uint32_t k = 0; k < keyCount; ++k)
        Put32(p + kEntryHead + 4 * k, k < e.pos.size() ? e.pos[k] : 0xFFFFFFFFu);
    if (e.op != JOP_DELETE)
        std::memcpy(p + kEntryHead + 4 * keyCount, e.image.data(),
                    e.image.size() < recordLength ? e.image.size() : recordLength);
    Put32(p + 4, Fold(Fnv64(p + 8, n - 8)));
}

std::size_t JournalEntryDecode(const unsigned char* p, std::size_t n, std::uint32_t keyCount,
                               std::uint32_t recordLength, std::uint64_t generation,
                               std::uint64_t seq, JournalEntry* e) {
    if (n < kEntryHead) return 0;
    std::uint8_t op = p[24];
    if (op != JOP_INSERT && op != JOP_DELETE && op != JOP_REKEY) return 0;
    std::size_t size = JournalEntrySize(op, keyCount, recordLength);
    // The stored size must equal the one the header's layout gives for this operation, and the
    // whole entry must lie within the n bytes available.
    if (Get32(p) != size || size > n) return 0;
    // A leftover entry of another generation, or one out of sequence, ends the chain here.
    if (Get64(p + 8) != generation || Get64(p + 16) != seq) return 0;
    if (Get32(p + 4) != Fold(Fnv64(p + 8, size - 8))) return 0;
    e->generation = generation;
    e->seq = seq;
    e->op = op;
    e->rec = Get32(p + 28);
    e->pos.resize(keyCount);
    for (std::uint32_t k = 0; k < keyCount; ++k) e->pos[k] = Get32(p + kEntryHead + 4 * k);
    if (op != JOP_DELETE)
        e->image.assign(reinterpret_cast<const char*>(p + kEntryHead + 4 * keyCount), recordLength);
    else
        e->image.clear();
    return size;
}

}  // namespace tessera
