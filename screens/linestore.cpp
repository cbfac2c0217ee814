/*
 * Keeps a fixed table of line stores in the screen layer, each a flat space-filled buffer of
 * maxRows rows of rowWidth characters, with columns at fixed offsets inside a row. A handle is the
 * table index, rows count from 1, and row -1 means the current row. Every change copies the
 * current row and the used count into the SYS_LNUM and SYS_LLST slots, so those slots follow the
 * store.
 */
#include "screens/linestore.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/messages.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "screens/runtime.h"

namespace tessera {

namespace {

bool ValidHandle(int h) { return h >= 0 && h < kLineStores; }

// Row 3 of a 20-wide store starts at offset 40.
char* RowAt(LineStore& s, int row) { return s.rows.data() + std::size_t(row - 1) * s.rowWidth; }

void Mirror(ScreenLayer& rt, const LineStore& s) {
    SysSlotSet(rt, SYS_LNUM, s.current);
    SysSlotSet(rt, SYS_LLST, static_cast<std::int16_t>(s.used));
}

// Row -1 stands for the current row.
int RowOf(const LineStore& s, int row) { return row == -1 ? s.current : row; }

}  // namespace

// Takes the first free slot; it records an internal error and returns -1 when all slots are in
// use. Column widths 5, 10 and 3 give offsets 0, 5 and 15 and a row width of 18.
int LineStoreCreate(ScreenLayer& rt, const std::vector<LineColumn>& columns, int maxRows, int mode,
                    StatusCode* status) {
    if (status) *status = ST_OK;
    for (int h = 0; h < kLineStores; ++h) {
        LineStore& s = rt.lineStores.stores[h];
        if (s.inUse) continue;
        // Resetting clears whatever the previous user of the slot left behind.
        s = LineStore{};
        s.inUse = true;
        s.columns = columns;
        std::uint32_t at = 0;
        for (LineColumn& c : s.columns) {
            c.offset = static_cast<std::uint16_t>(at);
            at += c.width;
        }
        s.rowWidth = static_cast<std::uint16_t>(std::min<std::uint32_t>(at, 0xFFFF));
        // A non-positive maxRows takes kDefaultMaxLines; any other value is capped at 0x7FFF.
        s.maxRows = static_cast<std::uint16_t>(maxRows > 0 ? std::min(maxRows, 0x7FFF) : kDefaultMaxLines);
        // Any mode other than 1 or 4 becomes 2.
        s.mode = static_cast<std::uint8_t>(mode == 1 || mode == 4 ? mode : 2);
        s.rows.assign(std::size_t(s.maxRows) * s.rowWidth, ' ');
        Mirror(rt, s);
        return h;
    }
    if (status) *status = RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    return -1;
}

void LineStoreDelete(ScreenLayer& rt, int handle) {
    if (ValidHandle(handle)) rt.lineStores.stores[handle] = LineStore{};
}

LineStore* LineStoreAt(ScreenLayer& rt, int handle) {
    if (!ValidHandle(handle) || !rt.lineStores.stores[handle].inUse) return nullptr;
    return &rt.lineStores.stores[handle];
}

// Rows past the used count but within maxRows still read as blank cells, and the text spans the
// cell's full width, trailing spaces included.
TextRef LineCell(ScreenLayer& rt, int handle, int row, int column) {
    LineStore* s = LineStoreAt(rt, handle);
    if (!s) return TextEmpty();
    row = RowOf(*s, row);
    if (row < 1 || row > s->maxRows || column < 1 || column > int(s->columns.size())) return TextEmpty();
    const LineColumn& c = s->columns[std::size_t(column) - 1];
    return TextView(RowAt(*s, row) + c.offset, c.width);
}

StatusCode LineSetCell(ScreenLayer& rt, int handle, int row, int column, TextRef value) {
    if (StatusCode st = TextStatus(value)) return st;
    LineStore* s = LineStoreAt(rt, handle);
    if (!s) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    row = RowOf(*s, row);
    if (row < 1 || row > s->maxRows || column < 1 || column > int(s->columns.size()))
        return RecordError(rt, 1, MOD_SCREENS, ST_DATAOUTBOUND, ST_DATAOUTBOUND);
    const LineColumn& c = s->columns[std::size_t(column) - 1];
    char* cell = RowAt(*s, row) + c.offset;
    // Values are cut or space-padded to the cell width: in a 5-wide cell, "abcdefg" becomes
    // "abcde" and "ab" becomes "ab   ".
    std::size_t n = std::min<std::size_t>(value.n, c.width);
    if (n) std::memcpy(cell, value.p, n);
    std::memset(cell + n, ' ', c.width - n);
    // Writing row 7 while 3 rows are used makes 7 used, and rows 4 to 6 stay blank.
    if (row > s->used) s->used = static_cast<std::uint16_t>(row);
    s->flags |= LINES_CHANGED;
    Mirror(rt, *s);
    return ST_OK;
}

// An unknown handle or a row out of range counts as empty.
bool LineRowEmpty(ScreenLayer& rt, int handle, int row) {
    LineStore* s = LineStoreAt(rt, handle);
    if (!s) return true;
    row = RowOf(*s, row);
    if (row < 1 || row > s->maxRows) return true;
    const char* r = RowAt(*s, row);
    return std::all_of(r, r + s->rowWidth, [](char ch) { return ch == ' '; });
}

StatusCode LineInsertRow(ScreenLayer& rt, int handle) {
    LineStore* s = LineStoreAt(rt, handle);
    if (!s) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    // The insert goes at the current row, or at row 1 when no row is current.
    int at = std::max<int>(s->current, 1);
    if (s->used >= s->maxRows || at > s->maxRows) {
        // A full store keeps every line: the insert is refused.
        AreaMark m = TakeMark(rt);
        TextRef text = FormatArgs(rt, 512, MessageOf(rt, "0102"), {IntToText(rt, static_cast<std::int16_t>(s->maxRows))});
        StatusCode st = RecordErrorText(rt, ST_BADUSERDATA, text.ok() ? text : MessageOf(rt, "0102"), false);
        // Releasing the mark frees the message text built for the error.
        ReleaseToMark(rt, m);
        return st;
    }
    // With 4 rows used and current row 2, rows 2 to 4 move to 3 to 5, row 2 is blanked, and 5 rows
    // are used. Past the used rows, nothing moves and the count stays.
    if (at <= s->used) {
        char* from = RowAt(*s, at);
        std::size_t moved = std::size_t(s->used - at + 1) * s->rowWidth;
        std::memmove(from + s->rowWidth, from, moved);
        std::memset(from, ' ', s->rowWidth);
        ++s->used;
    }
    s->flags |= LINES_CHANGED;
    Mirror(rt, *s);
    return ST_OK;
}

StatusCode LineDeleteRow(ScreenLayer& rt, int handle) {
    LineStore* s = LineStoreAt(rt, handle);
    if (!s) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    int at = s->current;
    // A current row outside 1 to used leaves the store unchanged.
    if (at < 1 || at > s->used) return ST_OK;
    char* row = RowAt(*s, at);
    std::size_t below = std::size_t(s->used - at) * s->rowWidth;
    std::memmove(row, row + s->rowWidth, below);
    // The last used row is blanked after the shift, so no stale copy remains.
    std::memset(RowAt(*s, s->used), ' ', s->rowWidth);
    --s->used;
    // With 4 rows left and current row 5, the current row becomes 4.
    if (s->current > std::max<int>(s->used, 1)) s->current = static_cast<std::int16_t>(std::max<int>(s->used, 1));
    s->flags |= LINES_CHANGED;
    Mirror(rt, *s);
    return ST_OK;
}

void LineDropTrailing(ScreenLayer& rt, int handle) {
    LineStore* s = LineStoreAt(rt, handle);
    if (!s) return;
    s->current = static_cast<std::int16_t>(s->used);
    while (s->used > 1 && LineRowEmpty(rt, handle, s->used)) --s->used;
    s->current = static_cast<std::int16_t>(s->used);
    Mirror(rt, *s);
}

void LineSetCurrent(ScreenLayer& rt, int handle, int row) {
    LineStore* s = LineStoreAt(rt, handle);
    if (!s) return;
    // Only the -1 to maxRows range is enforced; the used count is not checked.
    s->current = static_cast<std::int16_t>(std::clamp(row, -1, int(s->maxRows)));
    Mirror(rt, *s);
}

TextRef LineRowIndicator(ScreenLayer& rt, int handle) {
    LineStore* s = LineStoreAt(rt, handle);
    if (!s) return TextEmpty();
    std::string text = " " + std::to_string(s->current) + " / " + std::to_string(s->used);
    // " 3 / 12" fits in 7 characters and keeps its spaces, while current 12 of 120 gives "12/120".
    if (text.size() > 7) text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return AreaText(rt, text);
}

void LineStoresReset(ScreenLayer& rt) {
    for (LineStore& s : rt.lineStores.stores) s = LineStore{};
}

}  // namespace tessera
