// Screen definitions and their fields: the ScreenDef that a screen file
// section or an inline definition becomes, its fields, the screen-field
// variables, the binding of fields to data-file fields, computing and setting
// field values, the after-change work and the edit order.
//
// Maintenance and document windows build on these functions: load a screen
// into a window, make its controls, then read and write its fields with
// ComputeField / SetField / RefreshFields and walk them with NextEditField.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "platform/window_system.h"

namespace tessera {

struct ScreenLayer;

// A part of the screen's parameter text: offset and length.
struct TextSpan {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
};

// Field flags.
enum FieldFlag : std::uint16_t {
    FF_CLEARED = 1,       // cleared when the screen is cleared
    FF_BOUND = 2,         // bound to a data-file field
    FF_ASSIGN = 4,        // has an ASSIGN$ expression
    FF_MAINFILE = 16,     // bound to a field of the main file
    FF_PERFORM = 32,      // has a perform statement
    FF_RECOMPUTE = 64,    // has a recompute list
    FF_LOOKUP = 256,      // has an automatic lookup
    FF_EDITABLE = 512,    // edit order non-zero
    FF_ALARM = 1024,      // has an ALARM$ condition
};

// Edit order of a field that gets no control.
constexpr std::uint16_t kHiddenOrder = 81;

struct ScreenField {
    StatusCode status = 0;
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    std::uint16_t width = 0;      // display width
    std::uint16_t length = 0;     // most characters typed
    std::uint16_t editWidth = 0;  // cells of the control
    std::uint16_t editOrder = 0;  // 0: not editable; kHiddenOrder: no control
    std::uint8_t file = 0;        // bound data-file field (0: unbound)
    std::uint16_t field = 0;
    std::uint16_t flags = 0;
    TextSpan name, assign, alarm, perform, recompute, windows;
    std::uint16_t valueOffset = 0;
    char type = 'A';
    bool password = false;
    platform::WinHandle control = platform::kNoWindow;
};

struct ScreenDef {
    std::uint16_t refCount = 0;
    std::uint16_t fieldCount = 0;
    std::uint16_t linesFirst = 0;  // lines block (0: none)
    std::uint16_t linesLast = 0;
    std::uint16_t readOnlyField = 0;
    std::uint16_t relupMark = 0;
    std::uint16_t valueLength = 0;
    std::uint8_t mainFile = 0;
    std::uint8_t indexFlag = 0;
    std::uint8_t loadOptions = 0;
    std::uint8_t windowFlags = 0;
    std::uint8_t keyMap = 0;
    // One block of pool 20: field records, key text, parameter text, the
    // identifier and attribute arrays.
    char* block = nullptr;
    const char* key = nullptr;
    std::uint16_t keyLength = 0;
    const char* params = nullptr;
    std::uint16_t paramLength = 0;
    ScreenField* fields = nullptr;
    std::uint16_t setPos = 0, ik1Pos = 0, reloptPos = 0;
    std::uint16_t maxIdsAttr = 0;
    std::uint16_t* ids = nullptr;
    std::uint16_t* attrs = nullptr;
    bool inUse = false;
};

// Setting and computing flags.
enum FieldSetFlag : std::uint16_t {
    SET_AS_IS = 1,         // the value serves both as shown and as stored (with field flag 1)
    SET_READ_FILE = 2,     // compute: from the bound record; set: -
    SET_ASSIGN = 4,        // compute: from ASSIGN$
    SET_MAINFILE = 16,     // set: also into the main file's record
    SET_PERFORM = 32,      // set: run the perform statement
    SET_RECOMPUTE = 64,    // set: recompute the dependent fields
    SET_ALWAYS = 128,      // set: store even when unchanged; dependants include every bound field
    COMPUTE_SAVED = 512,   // compute: the saved value
};
constexpr std::uint16_t kUserEntryFlags = 118;  // 2 + 4 + 16 + 32 + 64

// ---- Loaded screens ---------------------------------------------------------------------

ScreenDef* ScreenAt(ScreenLayer& rt, int index);
// The current screen, null when none.
ScreenDef* ScreenCurrent(ScreenLayer& rt);
int ScreenCurrentIndex(ScreenLayer& rt);
// Field n (from 1) of the current screen, null when out of range.
ScreenField* FieldAt(ScreenLayer& rt, int n);
// A copy of field n; out of range: a record whose status is 124 (load option
// 2) or 168.
ScreenField FieldCopy(ScreenLayer& rt, int n);
// A view of a span of the current screen's parameter text.
TextRef ScreenText(ScreenLayer& rt, TextSpan span);
// The parameter text of the current screen (a view).
TextRef ScreenParams(ScreenLayer& rt);

// The fields read from a layout (or made from an inline definition) and the
// key and parameter text: builds the ScreenDef, pushes it on the table of
// screens and makes it current. Its index, or -1 with *status.
int BuildScreen(ScreenLayer& rt, const ScreenField* fields, int count, TextRef key, TextRef params,
                std::uint8_t mainFile, StatusCode* status);
// Loads (or reuses) the screen named by a reference (items: "BASE[;KEY]",
// section, width, height, main file, -, window flags, pending assignment, -,
// _WMAXROW), makes its labels in the top window, a window record for the top
// window and counts it in the screen's reference count.
StatusCode LoadScreen(ScreenLayer& rt, TextRef reference);
// Closes a window record (index, or -1 for the current one): frees its
// buffers; a screen no window shows any more is freed. 177 without a record.
StatusCode CloseScreenWindow(ScreenLayer& rt, int index = -1);
// Makes the controls of the current screen in the top window (flag 1: none,
// table 38 emptied); without a window record: the assertion failure.
StatusCode ScreenSetWin(ScreenLayer& rt, std::uint8_t flags);
// Makes the control of field n in the window of the current record (as
// ScreenSetWin does for every field outside a lines block); the document
// window makes those of the lines block's fields with it.
StatusCode MakeFieldControl(ScreenLayer& rt, int n);
// Adds a label right-aligned in a box of widthCells cells from a column.
void ScreenLabel(ScreenLayer& rt, platform::WinHandle window, int row, int column, TextRef text, int widthCells);

// ---- Field values ------------------------------------------------------------------------

// The value of field n in the current (SWB_CURRENT) or saved (SWB_SAVED)
// buffer of the current window record: a view.
TextRef ScreenFieldValue(ScreenLayer& rt, int n, int buffer = 0);
// Computes a field's value (see FieldSetFlag); built.
TextRef ComputeScreenField(ScreenLayer& rt, std::uint16_t flags, int n);
// Sets a field's value: shows it, stores it, writes the bound main-file field
// and runs the after-change work as the flags ask.
StatusCode SetScreenField(ScreenLayer& rt, std::uint16_t flags, int n, TextRef value);
// Computes field n and sets it, both with the same flags.
StatusCode RecomputeField(ScreenLayer& rt, std::uint16_t flags, int n);
// Computes and sets every field in first..last whose flags meet the mask.
StatusCode RefreshFields(ScreenLayer& rt, std::uint16_t flags, int first, int last, std::uint16_t mask);
// The after-change work of field n.
StatusCode AfterChange(ScreenLayer& rt, std::uint16_t flags, int n);
// Converts a typed text to field n's stored form and stores it with the
// user-entry flags. Text that is no valid value of the field is refused with
// 126 (detail: message 0017 with the field and the text); nothing is stored.
StatusCode StoreTyped(ScreenLayer& rt, int n, TextRef typed);
// The leaving check (ALARM$) of field n: 0 passes, 126 fails with the item's
// message as the detail, 122 or more from the evaluation is an error.
StatusCode FieldAlarmCheck(ScreenLayer& rt, int n);

// ---- Edit order and names ----------------------------------------------------------------

// The next (dir 1) or previous (dir -1) editable field in edit order; field 0
// gives the first; inside the lines block the list wraps. -1 when none.
int NextEditField(ScreenLayer& rt, int field, int dir);
// The field whose variable name is name (case-insensitive), 0 when none.
int FieldByName(ScreenLayer& rt, TextRef name);
// The field numbers of a comma (or ';') list of names, in list order; the
// count, at most max.
int FieldNumbers(ScreenLayer& rt, TextRef names, char sep, int* out, int max);
// The variable name of field n: its FD$ item (built).
TextRef ScreenFieldName(ScreenLayer& rt, int n);

// ---- Wiring --------------------------------------------------------------------------------

// Installs the screen-field variables (hook 0) and the screens' answers to
// the window code's questions.
void InstallScreens(ScreenLayer& rt);
// The pending assignment of the window that gained the focus (91).
StatusCode ApplyPendingAssignment(ScreenLayer& rt);

}  // namespace tessera
