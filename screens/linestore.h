// The line store of a document window: the lines of one document held in
// memory while the user edits them, as rows of fixed-width cells.
//
// A store has columns (each an offset in the row, a width and the number of
// the main-file field it is written to, 0 for none), a fixed number of rows
// (MAXLIN%), a current row (0 before the lines, 1 to the maximum a line, -1
// after the lines) and a count of used rows. _LNUM mirrors the current row
// and _LLST the used rows whenever the store changes them. At most four
// stores exist at once; a window refers to its store by its handle (0 to 3,
// -1 for none).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ScreenLayer;

constexpr int kLineStores = 4;
constexpr int kDefaultMaxLines = 100;

struct LineColumn {
    std::uint16_t offset = 0;
    std::uint16_t width = 0;
    std::uint16_t field = 0;  // main-file field the cell is written to, 0: none
};

enum : std::uint8_t { LINES_CHANGED = 1, LINES_TO_READ = 2 };

struct LineStore {
    bool inUse = false;
    std::vector<LineColumn> columns;
    std::uint16_t rowWidth = 0;
    std::uint16_t maxRows = 0;
    std::int16_t current = 0;
    std::uint16_t used = 0;
    std::uint8_t flags = 0;
    std::uint8_t mode = 2;  // MODE$: 1 alone, 2 document, 4 navigation
    std::string rows;       // maxRows x rowWidth, blank-filled
};

struct LineStoreState {
    LineStore stores[kLineStores];
};

// Makes a store with the columns (offsets are assigned in order) and the
// maximum rows (0 or less: 100). Its handle, or -1 with *status 141 when
// four stores exist already.
int LineStoreCreate(ScreenLayer& rt, const std::vector<LineColumn>& columns, int maxRows, int mode,
                    StatusCode* status = nullptr);
// Frees a store; nothing for -1 or a free handle.
void LineStoreDelete(ScreenLayer& rt, int handle);
// The store of a handle, null when none.
LineStore* LineStoreAt(ScreenLayer& rt, int handle);

// Row -1 is the current row. A view of the cell; empty out of range.
TextRef LineCell(ScreenLayer& rt, int handle, int row, int column);
// Writes a value into a cell (cut or blank-padded to the width). A row beyond
// the used rows makes it and the rows before it used. 141 without a store,
// 168 for a row or column out of range.
StatusCode LineSetCell(ScreenLayer& rt, int handle, int row, int column, TextRef value);
bool LineRowEmpty(ScreenLayer& rt, int handle, int row);
// Opens a blank row at the current row; the rows from it down move one row
// further. A full store refuses: 126 with the message that there is no room,
// and nothing moves.
StatusCode LineInsertRow(ScreenLayer& rt, int handle);
// Removes the current row: the rows below move up and the last used row
// becomes blank. Nothing when the current row is not a used row.
StatusCode LineDeleteRow(ScreenLayer& rt, int handle);
// The current row becomes the last used row, and while it is above 1 and
// empty the used-row count goes down.
void LineDropTrailing(ScreenLayer& rt, int handle);
// Sets the current row (and _LNUM).
void LineSetCurrent(ScreenLayer& rt, int handle, int row);
// " current / used", blanks removed when longer than 7 characters (built).
TextRef LineRowIndicator(ScreenLayer& rt, int handle);
// Frees every store (the run-time's end).
void LineStoresReset(ScreenLayer& rt);

}  // namespace tessera
