// File streams: a table of 40 numbered streams opened by name and read by
// lines or blocks, written, positioned and closed by number; whole-file
// operations on top of them; and the loader that reads a text file's lines
// into a text slot table (the line queue, table 37, unless said otherwise).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

constexpr int kStreams = 40;
constexpr std::size_t kStreamNameMax = 383;
constexpr std::size_t kStreamChunk = 512;

// Open flags.
enum : std::uint8_t {
    OPEN_WRITE = 2,       // created empty (truncated when it exists)
    OPEN_APPEND = 4,      // writes go to the end
    OPEN_NO_UPDATE = 8,   // one direction only; a missing file is not created
    OPEN_NO_RECORD = 0x80 // a failure is not recorded as the error location
};

// Positions are 64-bit; the special positions are the all-ones values, so
// that every real offset (65535 included) can be named.
constexpr std::uint64_t kStreamHere = ~std::uint64_t{0};       // reads: the current position
constexpr std::uint64_t kStreamEnd = ~std::uint64_t{0};        // writes: the end of the file
constexpr std::uint64_t kFileReplace = ~std::uint64_t{0} - 1;  // FileWrite: delete, write from 0
constexpr std::uint64_t kFileAppend = ~std::uint64_t{0};       // FileWrite: append
constexpr std::uint16_t kReadLine = 0xFFFF;                    // StreamRead count: one line
constexpr std::uint16_t kReadFailed = 0xFFFF;
constexpr std::uint16_t kToEnd = 0xFFFF;                       // FileReadPart length
constexpr int kLineQueue = 37;
constexpr int kSettingsStack = 31;

struct StreamEntry {
    int handle = -1;                    // platform file handle, -1 when free
    bool skipLf = false;                // standard input: an LF still to drop after a CR
    std::uint16_t nameLen = 0;
    char name[kStreamNameMax + 1] = {};  // the name it was opened by, for error details
};

struct StreamTable {
    bool started = false;
    StreamEntry entry[kStreams];

    StreamTable() = default;
    StreamTable(const StreamTable&) = delete;
    StreamTable& operator=(const StreamTable&) = delete;
    // Closes what the run left open, as the end of a process would.
    ~StreamTable();
};

// Opens a stream: its number (below 128), or a status of 128 or more: 163 for
// a name of bad length, 168 when all entries are in use, 164 when the file
// cannot be opened. "CON" gives standard output (flags exactly 2) or input.
std::uint16_t StreamOpen(CoreLayer& rt, TextRef name, std::uint8_t flags);
inline bool StreamOk(std::uint16_t s) { return s < 128; }
// Closes and frees streams 3 to 39.
void StreamClose(CoreLayer& rt, std::uint16_t s);
// The size in bytes (position unchanged); 0xFFFF for the standard streams.
std::uint64_t StreamSize(CoreLayer& rt, std::uint16_t s);
std::uint64_t StreamPos(CoreLayer& rt, std::uint16_t s);
int StreamAtEnd(CoreLayer& rt, std::uint16_t s);
// 130 when the position cannot be set.
StatusCode StreamSeek(CoreLayer& rt, std::uint16_t s, std::uint64_t pos);

// Reads a block of count bytes, or one line (count kReadLine, its end not
// included), into a buffer: the count read, or kReadFailed at the end of the
// file or when the buffer is too small.
std::uint16_t StreamRead(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, std::uint16_t count,
                         char* buf, std::size_t capacity);
// The same, with the count as a full size and the reason of a failure: 130 at
// the end of the file (or a bad stream), 146 when the block or line does not
// fit the buffer (a line that does not fit is skipped; *got is then its full
// length).
StatusCode StreamReadInto(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, std::uint16_t count,
                          char* buf, std::size_t capacity, std::size_t* got);
// Reads a line or block into a new string of the area. Fails with 130 at the
// end of the file, 146 for a line longer than 65535 bytes and 145 for one that
// does not fit the area (both with the stream's name as the detail text).
TextRef StreamReadLine(CoreLayer& rt, std::uint16_t s, std::uint64_t pos = kStreamHere,
                       std::uint16_t count = kReadLine);

// Writes in chunks of at most 512 bytes: the count written, or 0xFFFF when a
// chunk was not written completely or the bytes are null.
std::uint16_t StreamWrite(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, const char* bytes,
                          std::uint16_t length);
// The text's status when it failed; 0xFFFF for a short write.
StatusCode StreamWriteText(CoreLayer& rt, std::uint16_t s, std::uint64_t pos, TextRef text);

// ---- Whole files ---------------------------------------------------------------

// length bytes from offset (kToEnd: to the end) as a new string; 145 when
// the area has no room for them, 146 past 65535 bytes, 0xFFFF when the file
// cannot be opened or the read is short.
TextRef FileReadPart(CoreLayer& rt, TextRef name, std::uint64_t offset,
                     std::uint16_t length = kToEnd);
// The whole file with each CR LF, then each LF, replaced by the separator.
TextRef FileReadJoined(CoreLayer& rt, TextRef name, TextRef separator);
// Writes at a position (kFileReplace, kFileAppend or an offset) of a file
// opened for update (created when missing): the count written, or 0xFFFF.
std::uint16_t FileWrite(CoreLayer& rt, TextRef name, std::uint64_t pos, const char* bytes,
                        std::uint16_t length);
// As FileWrite: 0 when everything was written, else 131.
[[nodiscard]] StatusCode FileWriteCheck(CoreLayer& rt, TextRef name, std::uint64_t pos, const char* bytes,
                          std::uint16_t length);
// The size, 0 when the file cannot be opened.
std::uint64_t FileSize(CoreLayer& rt, TextRef name);
// 0, or 0xFFFF when the platform refuses.
StatusCode FileDelete(CoreLayer& rt, TextRef name);
StatusCode FileRename(CoreLayer& rt, TextRef from, TextRef to);

// ---- Text files by lines ---------------------------------------------------------

// The code of a line for a line kind (0 for kinds 0 and 5).
std::int16_t LineCode(TextRef line, int kind);
// The content part of a line for a line kind (a view).
TextRef LineContent(TextRef line, int kind);
// Reads a file's lines and pushes those whose code equals the selector (with
// kinds 0 and 5 and selector 0, all) onto the target table: the count, or
// 0xFFFF when the file cannot be opened, nothing was taken, or the load
// failed (a line too long, the table full; the lines pushed are removed).
// A name without a folder is looked up in the folders of slot (0, 5) too.
std::uint16_t FileLoadLines(CoreLayer& rt, TextRef name, int kind = 0, int selector = 0,
                            int table = kLineQueue);
// Loads a file's lines, joins them with the separator and pushes the text
// on table 31: the count of lines, or 0xFFFF. When the file cannot be read,
// pushEmpty pushes an empty text instead of nothing.
std::uint16_t SettingsPush(CoreLayer& rt, TextRef name, char separator = ':',
                           bool pushEmpty = false);
StatusCode SettingsPop(CoreLayer& rt);
// Takes the first n lines off the line queue and joins them (built).
TextRef LinesJoin(CoreLayer& rt, std::uint16_t n, TextRef separator);
// Loads a file's lines so that they come before the n lines at the front of
// the line queue: FileLoadLines' result.
std::uint16_t LinesInclude(CoreLayer& rt, TextRef name, std::uint16_t n);

}  // namespace tessera
