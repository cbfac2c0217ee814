/*
 * Wraps platform file handles in a table of kStreams entries. Entries 0 to 2 are the standard
 * handles, filled in on first use and named CON, and higher entries are files opened by StreamOpen
 * and held until StreamClose. ReadCore does all reading, one line or a byte count, into a caller
 * buffer through a Sink that counts bytes past its capacity, so callers can tell an over-long line
 * from a short one. StreamReadLine reads straight into the text area's free window and then claims
 * what it read. The whole-file calls open, act and close in one step, and the line loaders push
 * matching lines of a file into a slot table.
 */
#include "core/streams.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "platform/files.h"

namespace tessera {

StreamTable::~StreamTable() {
    // Only file entries are closed; the three standard handles are not owned by the table.
    for (int s = 3; s < kStreams; ++s) {
        if (entry[s].handle >= 0) platform::FileClose(entry[s].handle);
        entry[s].handle = -1;
    }
}

namespace {

constexpr char kConsole[] = "CON";

// Fills the standard entries once per table. EntryOf and StreamOpen call it, so the table needs no
// separate start call.
void StartTable(CoreLayer& rt) {
    StreamTable& t = rt.streams;
    if (t.started) return;
    for (int s = 0; s < 3; ++s) {
        StreamEntry& e = t.entry[s];
        e.handle = platform::StdHandle(s);
        e.skipLf = false;
        std::memcpy(e.name, kConsole, sizeof kConsole);
        e.nameLen = sizeof kConsole - 1;
    }
    t.started = true;
}

StreamEntry* EntryOf(CoreLayer& rt, std::uint16_t s) {
    if (s >= kStreams) return nullptr;
    StartTable(rt);
    StreamEntry& e = rt.streams.entry[s];
    // Null for an out-of-range or closed stream.
    return e.handle >= 0 ? &e : nullptr;
}

TextRef NameOf(const StreamEntry& e) { return TextRef{e.name, e.nameLen}; }

// Records a failure of 128 or more with a name appended to the detail text.
StatusCode Fail(CoreLayer& rt, StatusCode st, TextRef name) {
    // Both the named detail text and the module error are recorded, and the code is returned, so
    // callers can fail in one step.
    RecordErrorText(rt, st, name, true);
    RecordError(rt, 1, MOD_STREAMS, st, st);
    return st;
}

// A growing line or block: keeps what fits the caller's buffer and counts
// the rest.
struct Sink {
    char* buf;
    std::size_t capacity;
    std::size_t total = 0;
    // The first byte ever added, or -1 while the sink is empty.
    int first = -1;

    void Add(const char* p, std::size_t n) {
        if (n == 0) return;
        if (total == 0) first = static_cast<unsigned char>(p[0]);
        if (total < capacity) {
            // Bytes beyond capacity are dropped but still counted, so total is always the full
            // length.
            std::size_t keep = std::min(n, capacity - total);
            std::memcpy(buf + total, p, keep);
        }
        total += n;
    }
    void Reset() {
        total = 0;
        first = -1;
    }
    // A line whose only byte is 0x1A is treated as no line at all by the readers.
    bool EndOfFileMark() const { return total == 1 && first == 0x1A; }
};

// Standard input: one byte at a time, no seeking, no size. A CR leaves an
// LF still to drop at the start of the next read.
StatusCode ReadConsoleLine(StreamEntry& e, Sink& sink) {
    while (true) {
        char c;
        if (platform::FileReadBytes(e.handle, &c, 1) <= 0) {
            // The end of the input ends the last line.
            if (sink.EndOfFileMark()) sink.Reset();
            // End of input yields a line only if bytes came before it; otherwise it is ST_DISKIO.
            return sink.total ? ST_OK : ST_DISKIO;
        }
        if (e.skipLf) {
            e.skipLf = false;
            if (c == '\n') continue;
        }
        if (c == '\r' || c == '\n') {
            e.skipLf = c == '\r';
            // A marker line is skipped, and reading goes on to the next line.
            if (sink.EndOfFileMark()) {
                sink.Reset();
                continue;
            }
            return ST_OK;
        }
        sink.Add(&c, 1);
    }
}

// Reads from stream s into buf, either one line without its terminator or up to count bytes. got
// receives the bytes found even when they exceed capacity. File streams seek to pos first unless
// it is kStreamHere, while the console ignores pos. Reading a file at or past its end fails with
// ST_DISKIO.
StatusCode ReadCore(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, bool line, std::size_t count,
                    char* buf, std::size_t capacity, std::size_t* got) {
    *got = 0;
    StreamEntry* e = EntryOf(rt, s);
    if (!e) return ST_DISKIO;
    // Without a buffer nothing is kept, but a line's length is still counted.
    if (!buf) capacity = 0;
    Sink sink{buf, capacity};
    if (s == 0) {
        if (line) {
            StatusCode st = ReadConsoleLine(*e, sink);
            *got = sink.total;
            if (st) return st;
            return sink.total > capacity ? ST_STRINGTOOLONG : ST_OK;
        }
        // A count that can't fit is rejected before anything is read.
        if (count > capacity) return ST_STRINGTOOLONG;
        while (sink.total < count) {
            char c;
            if (platform::FileReadBytes(e->handle, &c, 1) <= 0) break;
            sink.Add(&c, 1);
        }
        *got = sink.total;
        // Zero bytes for a nonzero count is a failure; a short count is a success.
        return sink.total == 0 && count != 0 ? ST_DISKIO : ST_OK;
    }
    if (pos != kStreamHere && !platform::FileSeek(e->handle, pos)) return ST_DISKIO;
    std::uint64_t size = 0, cur = 0;
    if (!platform::FileSizeOf(e->handle, &size) || !platform::FileTell(e->handle, &cur))
        return ST_DISKIO;
    if (cur >= size) return ST_DISKIO;
    char chunk[kStreamChunk];
    if (!line) {
        if (count > capacity) return ST_STRINGTOOLONG;
        while (sink.total < count && cur < size) {
            // Each read is capped by the chunk size, the bytes still wanted and what the file has
            // left.
            std::size_t want = std::min<std::uint64_t>({kStreamChunk, count - sink.total, size - cur});
            std::ptrdiff_t n = platform::FileReadBytes(e->handle, chunk, want);
            if (n <= 0) break;
            sink.Add(chunk, static_cast<std::size_t>(n));
            cur += static_cast<std::uint64_t>(n);
        }
        *got = sink.total;
        return ST_OK;
    }
    while (true) {
        if (cur >= size) break;
        std::size_t want = std::min<std::uint64_t>(kStreamChunk, size - cur);
        std::ptrdiff_t n = platform::FileReadBytes(e->handle, chunk, want);
        if (n <= 0) break;
        std::size_t have = static_cast<std::size_t>(n);
        std::size_t j = 0;
        while (j < have && chunk[j] != '\r' && chunk[j] != '\n') ++j;
        // No terminator in this chunk: keep all of it and read on.
        if (j == have) {
            sink.Add(chunk, have);
            cur += have;
            continue;
        }
        sink.Add(chunk, j);
        std::size_t skip = 1;
        // A CR followed by an LF ends the line once. When the CR is the chunk's last byte, one
        // more byte is read to check.
        if (chunk[j] == '\r') {
            if (j + 1 < have) {
                if (chunk[j + 1] == '\n') skip = 2;
            } else if (cur + have < size) {
                char next;
                if (platform::FileReadBytes(e->handle, &next, 1) == 1 && next == '\n') skip = 2;
            }
        }
        // Example: a chunk "ab\r\ncd" at cur 0 gives j 2 and skip 2, so the file is sought back to
        // 4, just past the terminator. The seek is needed because the chunk read ahead past it.
        cur += j + skip;
        if (!platform::FileSeek(e->handle, cur)) return ST_DISKIO;
        if (sink.EndOfFileMark()) {
            sink.Reset();
            continue;
        }
        *got = sink.total;
        return sink.total > capacity ? ST_STRINGTOOLONG : ST_OK;
    }
    // The end of the file ends the last line.
    if (sink.EndOfFileMark()) sink.Reset();
    *got = sink.total;
    // Nothing before the end means there is no line left.
    if (sink.total == 0) return ST_DISKIO;
    return sink.total > capacity ? ST_STRINGTOOLONG : ST_OK;
}

// Writes length bytes in chunks. File streams are placed at pos first, with kStreamEnd meaning the
// current size so the write appends, while the standard streams write where they are. put counts
// the bytes written even when a short write ends the call with ST_UNDEFINED.
StatusCode WriteCore(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, const char* bytes,
                     std::size_t length, std::size_t* put) {
    *put = 0;
    if (!bytes) return ST_BADINPUTDATA;
    StreamEntry* e = EntryOf(rt, s);
    if (!e) return ST_UNDEFINED;
    if (s > 2) {
        std::uint64_t at = pos;
        if (pos == kStreamEnd && !platform::FileSizeOf(e->handle, &at)) return ST_UNDEFINED;
        if (!platform::FileSeek(e->handle, at)) return ST_UNDEFINED;
    }
    while (*put < length) {
        std::size_t want = std::min(kStreamChunk, length - *put);
        std::ptrdiff_t n = platform::FileWriteBytes(e->handle, bytes + *put, want);
        if (n > 0) *put += static_cast<std::size_t>(n);
        if (n != static_cast<std::ptrdiff_t>(want)) return ST_UNDEFINED;
    }
    return ST_OK;
}

// Joins the lines [first, first + n) of a table with a separator (built).
TextRef JoinLines(CoreLayer& rt, int table, std::uint16_t first, std::uint16_t n, TextRef sep) {
    if (!sep.ok()) return sep;
    // Measures first, so a single area allocation holds the result. Example: lines "a" and "bc"
    // with separator "," need 1 + 2 + 1 = 4 bytes.
    std::size_t total = 0;
    for (std::uint16_t i = 0; i < n; ++i) total += SlotGet(rt, table, first + i).n;
    if (n > 1) total += std::size_t(sep.n) * (n - 1);
    // A result over kMaxText fails before anything is allocated.
    if (total > kMaxText) return FailWith(rt, true, MOD_STREAMS, ST_STRINGTOOLONG, TextEmpty());
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, total, &out)) return TextFail(st);
    char* w = AreaLastBytes(rt);
    for (std::uint16_t i = 0; i < n; ++i) {
        if (i && sep.n) {
            std::memcpy(w, sep.p, sep.n);
            w += sep.n;
        }
        TextRef line = SlotGet(rt, table, first + i);
        if (line.n) {
            std::memcpy(w, line.p, line.n);
            w += line.n;
        }
    }
    return out;
}

void DropLast(CoreLayer& rt, int table, std::uint16_t n) {
    // Deletes by last index rather than through SlotPop, so the newest entries go whichever end
    // the table pops from.
    for (std::uint16_t i = 0; i < n && SlotCount(rt, table) > 0; ++i)
        SlotDelete(rt, table, SlotCount(rt, table) - 1u);
}

struct KindLayout {
    // codeAt and codeLen locate a numeric code within a line, contentFrom is where the kept
    // content starts, and dropped is how many bytes are cut from its end.
    std::uint8_t codeAt, codeLen, contentFrom, dropped;
};

constexpr KindLayout kKinds[] = {
    {0, 0, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 1}, {0, 4, 5, 0},
    {0, 2, 2, 0}, {0, 0, 0, 0}, {0, 5, 0, 0},
};

// Kinds outside 0 to 6 use kind 0's layout.
const KindLayout& LayoutOf(int kind) { return kKinds[kind >= 0 && kind <= 6 ? kind : 0]; }

}  // namespace

// ---- Streams ---------------------------------------------------------------------

std::uint16_t StreamOpen(CoreLayer& rt, TextRef name, std::uint8_t flags) {
    // OPEN_NO_RECORD keeps failures out of the error record; the status is still returned. A text
    // status below 128 is reported as ST_BADINPUTDATA, so only error-range statuses pass through.
    bool record = !(flags & OPEN_NO_RECORD);
    if (!name.ok()) {
        StatusCode st = TextStatus(name);
        return st >= 128 ? st : ST_BADINPUTDATA;
    }
    if (name.n < 1 || name.n > kStreamNameMax)
        return record ? Fail(rt, ST_BADINPUTDATA, name) : ST_BADINPUTDATA;
    StartTable(rt);
    // The console takes no entry of its own.
    if (name.view() == kConsole) return flags == OPEN_WRITE ? 1 : 0;
    int s = 3;
    while (s < kStreams && rt.streams.entry[s].handle >= 0) ++s;
    if (s == kStreams) return record ? Fail(rt, ST_DATAOUTBOUND, name) : ST_DATAOUTBOUND;
    platform::OpenKind kind = (flags & OPEN_WRITE)    ? platform::OpenKind::Write
                              : (flags & OPEN_APPEND) ? platform::OpenKind::Append
                                                      : platform::OpenKind::Read;
    bool update = !(flags & OPEN_NO_UPDATE);
    platform::FileHandle h = platform::FileOpen(name.view(), kind, update);
    // When updating is allowed, a file that can't be opened is created empty by a write open and
    // then opened again with the requested kind.
    if (h == platform::kNoFile && update) {
        platform::FileHandle made = platform::FileOpen(name.view(), platform::OpenKind::Write, true);
        if (made != platform::kNoFile) {
            platform::FileClose(made);
            h = platform::FileOpen(name.view(), kind, update);
        }
    }
    if (h == platform::kNoFile) return record ? Fail(rt, ST_FILENOTFOUND, name) : ST_FILENOTFOUND;
    StreamEntry& e = rt.streams.entry[s];
    e.handle = h;
    e.skipLf = false;
    // The name is stored with a terminating zero after its nameLen bytes.
    std::memcpy(e.name, name.p, name.n);
    e.name[name.n] = 0;
    e.nameLen = name.n;
    return static_cast<std::uint16_t>(s);
}

void StreamClose(CoreLayer& rt, std::uint16_t s) {
    // The standard streams can't be closed. Resetting the entry marks it free for the next open.
    if (s < 3 || s >= kStreams) return;
    StreamEntry& e = rt.streams.entry[s];
    if (e.handle >= 0) platform::FileClose(e.handle);
    e = StreamEntry{};
}

std::uint64_t StreamSize(CoreLayer& rt, std::uint16_t s) {
    // The standard streams report 0xFFFF as their size, and a failed query reports 0.
    if (s < 3) return 0xFFFF;
    StreamEntry* e = EntryOf(rt, s);
    std::uint64_t size = 0;
    if (!e || !platform::FileSizeOf(e->handle, &size)) return 0;
    return size;
}

std::uint64_t StreamPos(CoreLayer& rt, std::uint16_t s) {
    if (s == 0) return 0;
    StreamEntry* e = EntryOf(rt, s);
    std::uint64_t pos = 0;
    if (!e || !platform::FileTell(e->handle, &pos)) return 0;
    return pos;
}

int StreamAtEnd(CoreLayer& rt, std::uint16_t s) {
    // The standard streams never report the end, and a failed query reports the end, so loops over
    // this call stop.
    if (s < 3) return 0;
    StreamEntry* e = EntryOf(rt, s);
    std::uint64_t pos = 0, size = 0;
    if (!e || !platform::FileTell(e->handle, &pos) || !platform::FileSizeOf(e->handle, &size))
        return 1;
    return pos >= size ? 1 : 0;
}

StatusCode StreamSeek(CoreLayer& rt, std::uint16_t s, std::uint64_t pos) {
    StreamEntry* e = EntryOf(rt, s);
    if (!e || !platform::FileSeek(e->handle, pos)) return ST_DISKIO;
    return ST_OK;
}

StatusCode StreamReadInto(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, std::uint16_t count,
                          char* buf, std::size_t capacity, std::size_t* got) {
    std::size_t dummy;
    // got may be null.
    if (!got) got = &dummy;
    // A count equal to kReadLine selects a line read, and count is otherwise unused then.
    return ReadCore(rt, s, pos, count == kReadLine, count, buf, capacity, got);
}

std::uint16_t StreamRead(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, std::uint16_t count,
                         char* buf, std::size_t capacity) {
    std::size_t got = 0;
    // Any non-OK status, an over-long line included, becomes kReadFailed.
    if (StreamReadInto(rt, s, pos, count, buf, capacity, &got) != ST_OK) return kReadFailed;
    return static_cast<std::uint16_t>(got);
}

TextRef StreamReadLine(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, std::uint16_t count) {
    // Reads into the free space past the area's last text, then claims exactly the bytes read with
    // AreaAlloc. The claim must start at the window; otherwise the text would not be where it was
    // read.
    TextRef window = AreaFreeWindow(rt);
    if (!window.ok()) return window;
    StreamEntry* e = EntryOf(rt, s);
    if (!e) return TextFail(ST_DISKIO);
    char* buf = const_cast<char*>(window.p);
    std::size_t got = 0;
    StatusCode st = ReadCore(rt, s, pos, count == kReadLine, count, buf, window.n, &got);
    if (st == ST_DISKIO) return TextFail(ST_DISKIO);
    if (st == ST_STRINGTOOLONG) {
        // A line longer than a text can be, or one the area has no room for.
        StatusCode code = count == kReadLine && got > kMaxText ? ST_STRINGTOOLONG : ST_OUTOFMEMORY;
        return TextFail(Fail(rt, code, NameOf(*e)));
    }
    if (st) return TextFail(st);
    TextRef out;
    if (AreaAlloc(rt, got, &out) != ST_OK || out.p != window.p)
        return TextFail(Fail(rt, ST_OUTOFMEMORY, NameOf(*e)));
    return out;
}

std::uint16_t StreamWrite(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, const char* bytes,
                          std::uint16_t length) {
    std::size_t put = 0;
    // Any failure gives 0xFFFF in place of a count.
    if (WriteCore(rt, s, pos, bytes, length, &put) != ST_OK) return 0xFFFF;
    return static_cast<std::uint16_t>(put);
}

StatusCode StreamWriteText(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, TextRef text) {
    if (StatusCode st = TextStatus(text)) return st;
    std::size_t put = 0;
    // A partial write counts as a failure.
    if (WriteCore(rt, s, pos, text.p, text.n, &put) != ST_OK || put != text.n) return ST_UNDEFINED;
    return ST_OK;
}

// ---- Whole files -----------------------------------------------------------------

TextRef FileReadPart(CoreLayer& rt, TextRef name, std::uint64_t offset, std::uint16_t length) {
    // Reads length bytes from offset of a named file into the area, or the rest of the file when
    // length is kToEnd; that rest must be at most kMaxText. The file is opened without being
    // created and is closed on every path. A short read is a failure.
    if (!name.ok()) return name;
    std::uint16_t s = StreamOpen(rt, name, OPEN_NO_UPDATE);
    if (!StreamOk(s)) return TextFail(ST_UNDEFINED);
    std::uint64_t size = StreamSize(rt, s);
    std::uint64_t want = length;
    if (length == kToEnd) {
        // Example: size 100 and offset 30 give want 70; an offset past the end gives 0.
        want = size > offset ? size - offset : 0;
        if (want > kMaxText) {
            StreamClose(rt, s);
            return TextFail(Fail(rt, ST_STRINGTOOLONG, name));
        }
    }
    // Room is checked before reading, so lack of space gives ST_OUTOFMEMORY rather than a read
    // failure.
    if (AreaSpaceLeft(rt) < want) {
        StreamClose(rt, s);
        return TextFail(ST_OUTOFMEMORY);
    }
    TextRef window = AreaFreeWindow(rt);
    std::size_t got = 0;
    StatusCode st = ReadCore(rt, s, offset, false, static_cast<std::size_t>(want),
                             const_cast<char*>(window.p), window.n, &got);
    StreamClose(rt, s);
    if (st != ST_OK || got != want) return TextFail(ST_UNDEFINED);
    TextRef out;
    if (AreaAlloc(rt, got, &out) != ST_OK || out.p != window.p) return TextFail(ST_OUTOFMEMORY);
    return out;
}

TextRef FileReadJoined(CoreLayer& rt, TextRef name, TextRef separator) {
    if (!separator.ok()) return separator;
    AreaMark m = TakeMark(rt);
    TextRef all = FileReadPart(rt, name, 0, kToEnd);
    // CRLF pairs are replaced before lone LFs; the other order would leave each CR in front of its
    // separator.
    all = ReplaceAll(rt, all, TextView("\r\n", 2), separator);
    all = ReplaceAll(rt, all, TextView("\n", 1), separator);
    return KeepResult(rt, m, all);
}

namespace {

StatusCode WholeWrite(CoreLayer& rt, TextRef name, std::uint64_t pos, const char* bytes,
                      std::size_t length, std::size_t* put) {
    *put = 0;
    // Failed names, null bytes and empty writes are refused without touching the file.
    if (!name.ok() || !bytes || length == 0) return ST_UNDEFINED;
    // kFileReplace deletes the file first and writes from 0, so no old bytes remain past the new
    // end. kFileAppend becomes kStreamEnd below.
    if (pos == kFileReplace) {
        FileDelete(rt, name);
        pos = 0;
    }
    // Flags 0 allow updating, so StreamOpen creates a missing file.
    std::uint16_t s = StreamOpen(rt, name, 0);
    if (!StreamOk(s)) return ST_UNDEFINED;
    StatusCode st = WriteCore(rt, s, pos == kFileAppend ? kStreamEnd : pos, bytes, length, put);
    StreamClose(rt, s);
    return st;
}

}  // namespace

std::uint16_t FileWrite(CoreLayer& rt, TextRef name, std::uint64_t pos, const char* bytes,
                        std::uint16_t length) {
    std::size_t put = 0;
    if (WholeWrite(rt, name, pos, bytes, length, &put) != ST_OK) return 0xFFFF;
    return static_cast<std::uint16_t>(put);
}

StatusCode FileWriteCheck(CoreLayer& rt, TextRef name, std::uint64_t pos, const char* bytes,
                          std::uint16_t length) {
    std::size_t put = 0;
    // Any short write also gives ST_FILEIO.
    if (WholeWrite(rt, name, pos, bytes, length, &put) != ST_OK || put != length) return ST_FILEIO;
    return ST_OK;
}

std::uint64_t FileSize(CoreLayer& rt, TextRef name) {
    // The size query neither records errors nor creates a file; a file that can't be opened has
    // size 0.
    std::uint16_t s = StreamOpen(rt, name, OPEN_NO_UPDATE | OPEN_NO_RECORD);
    if (!StreamOk(s)) return 0;
    std::uint64_t size = StreamSize(rt, s);
    StreamClose(rt, s);
    return size;
}

StatusCode FileDelete(CoreLayer& rt, TextRef name) {
    (void)rt;
    if (!name.ok() || name.n == 0) return ST_UNDEFINED;
    return platform::RemoveFile(name.view()) ? ST_OK : ST_UNDEFINED;
}

StatusCode FileRename(CoreLayer& rt, TextRef from, TextRef to) {
    (void)rt;
    if (!from.ok() || !to.ok() || from.n == 0 || to.n == 0) return ST_UNDEFINED;
    return platform::RenameFile(from.view(), to.view()) ? ST_OK : ST_UNDEFINED;
}

// ---- Text files by lines ----------------------------------------------------------

std::int16_t LineCode(TextRef line, int kind) {
    // Reads a line's code field as an integer, with spaces taken as zeros, so a padded field " 12"
    // is read as "012". A layout with no code field gives 0.
    const KindLayout& k = LayoutOf(kind);
    if (!line.ok() || k.codeLen == 0) return 0;
    TextRef field = SubText(line, k.codeAt, k.codeLen);
    char digits[8];
    for (std::size_t i = 0; i < field.n; ++i) digits[i] = field.p[i] == ' ' ? '0' : field.p[i];
    return TextToInt(TextRef{digits, field.n});
}

TextRef LineContent(TextRef line, int kind) {
    const KindLayout& k = LayoutOf(kind);
    if (!line.ok()) return line;
    // A line too short for the layout takes its content from its end, avoiding a negative length.
    if (line.n < std::size_t(k.contentFrom) + k.dropped) return SubText(line, line.n);
    return SubText(line, k.contentFrom,
                   static_cast<std::uint16_t>(line.n - k.contentFrom - k.dropped));
}

// Pushes the content of each line whose code equals selector onto table and returns how many. It
// returns 0xFFFF both for failure and when no line matches. A name with no drive or folder that
// can't be opened is searched for in the folder list held in entry 5 of slot table 0.
std::uint16_t FileLoadLines(CoreLayer& rt, TextRef name, int kind, int selector, int table) {
    if (!name.ok()) return 0xFFFF;
    AreaMark m = TakeMark(rt);
    std::uint16_t s = StreamOpen(rt, name, OPEN_NO_UPDATE | OPEN_NO_RECORD);
    if (!StreamOk(s) && PathParts(rt, name, PART_DRIVE | PART_DIR).n == 0) {
        TextRef folders = SlotGet(rt, 0, 5);
        // The search works on a copy of the folder list in the area, released with the mark once
        // the found name is opened.
        if (AreaCopy(rt, folders) == ST_OK) {
            TextRef found = FindInFolders(rt, AreaLast(rt), name);
            if (found.ok() && found.n) s = StreamOpen(rt, found, OPEN_NO_UPDATE);
        }
    }
    ReleaseToMark(rt, m);
    if (!StreamOk(s)) return 0xFFFF;
    std::uint16_t taken = 0;
    bool failed = false;
    while (true) {
        // Each line's area use is released before the next read, so only one line at a time needs
        // room.
        AreaMark each = TakeMark(rt);
        TextRef line = StreamReadLine(rt, s);
        if (!line.ok()) {
            // ST_DISKIO marks the end of the file; any other status is a failure.
            failed = TextStatus(line) != ST_DISKIO;
            break;
        }
        if (LineCode(line, kind) == selector) {
            if (SlotPush(rt, table, LineContent(line, kind)) != ST_OK) {
                failed = true;
                break;
            }
            ++taken;
        }
        ReleaseToMark(rt, each);
    }
    ReleaseToMark(rt, m);
    StreamClose(rt, s);
    if (failed) {
        // A partial load would pass for a whole one: take its lines back.
        DropLast(rt, table, taken);
        return 0xFFFF;
    }
    return taken ? taken : 0xFFFF;
}

std::uint16_t SettingsPush(CoreLayer& rt, TextRef name, char separator, bool pushEmpty) {
    // Loads a file's lines into the line queue, joins them with separator into one text, removes
    // them from the queue and pushes the text on the settings stack. It returns the line count or
    // 0xFFFF. With pushEmpty, each failure still tries to push an empty entry, so the stack gains
    // one entry either way for a later SettingsPop.
    std::uint16_t before = SlotCount(rt, kLineQueue);
    std::uint16_t n = FileLoadLines(rt, name, 0, 0, kLineQueue);
    if (n == 0xFFFF) {
        if (pushEmpty) SlotPush(rt, kSettingsStack, TextEmpty());
        return 0xFFFF;
    }
    AreaMark m = TakeMark(rt);
    // The file's lines are the newest of the queue, whatever lay there before.
    TextRef joined = JoinLines(rt, kLineQueue, before, n, TextRef{&separator, 1});
    DropLast(rt, kLineQueue, n);
    StatusCode st = joined.ok() ? SlotPush(rt, kSettingsStack, joined) : TextStatus(joined);
    ReleaseToMark(rt, m);
    if (st != ST_OK) {
        if (pushEmpty) SlotPush(rt, kSettingsStack, TextEmpty());
        return 0xFFFF;
    }
    return n;
}

StatusCode SettingsPop(CoreLayer& rt) { return SlotPop(rt, kSettingsStack); }

TextRef LinesJoin(CoreLayer& rt, std::uint16_t n, TextRef separator) {
    // Joins the first n queue entries, n capped at the queue's size, then pops n times. Nothing is
    // popped if the join fails.
    if (!separator.ok()) return separator;
    n = std::min(n, SlotCount(rt, kLineQueue));
    TextRef joined = JoinLines(rt, kLineQueue, 0, n, separator);
    if (!joined.ok()) return joined;
    for (std::uint16_t i = 0; i < n; ++i) SlotPop(rt, kLineQueue);
    return joined;
}

std::uint16_t LinesInclude(CoreLayer& rt, TextRef name, std::uint16_t n) {
    // Loads a file's lines at the end of the line queue, then moves n lines to the end after them,
    // taking each from the table's top with SlotPopCopy. n is capped at the queue size before
    // loading. On failure it returns 0xFFFF and the queue keeps only what it held before.
    n = std::min(n, SlotCount(rt, kLineQueue));
    std::uint16_t loaded = FileLoadLines(rt, name, 0, 0, kLineQueue);
    if (loaded == 0xFFFF) return loaded;
    // The set-aside lines go back after the file's lines, in their order.
    for (std::uint16_t i = 0; i < n; ++i) {
        AreaMark m = TakeMark(rt);
        // The pop and re-push go through an area copy, which the mark frees on each pass.
        TextRef line = SlotPopCopy(rt, kLineQueue);
        if (line.ok()) SlotPush(rt, kLineQueue, line);
        ReleaseToMark(rt, m);
    }
    return loaded;
}

}  // namespace tessera
