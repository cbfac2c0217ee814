// Maintenance windows: a screen over one data file whose records are
// browsed in key order, searched by key or by field values, created,
// changed and deleted. The window switches between index search (mode 2:
// only the key fields of the current index take input), editing (mode 3)
// and a new record (mode 8); action buttons, function keys and the
// navigation keys drive the record operations.
//
// Document windows reuse these pieces: the open-file states, the window
// flags and modes, the record operation (a write and a movement), the key
// search, the unsaved-changes question and the status line.
#pragma once
#include <cstdint>
#include <string>

#include "core/status.h"
#include "core/text.h"
#include "platform/window_system.h"
#include "screens/keys.h"

namespace tessera {

struct ScreenLayer;

// Window flags (reference item 7).
enum : std::uint8_t {
    MW_NO_CONTROLS = 1,   // the fields get no controls
    MW_BY_MODE = 4,       // fields enabled by mode; the first record is read at opening
    MW_TEMP_LAYOUT = 8,   // the layout file is deleted once loaded
    MW_FILES = 16,        // OPEN$ is applied at opening and restored at closing
    MW_EDITING = 32,      // start in editing mode, all fields computed
    MW_AT_FOCUS = 64,     // placed at the focused field
    MW_ALWAYS_ASK = 128,  // Esc in editing always asks before dropping the record
};
constexpr std::uint16_t kMantMainFlags = 86;
constexpr std::uint16_t kMantLookupFlags = 102;

// Modes.
enum : std::uint8_t {
    MODE_HEADER = 0,
    MODE_DOCTYPE = 1,
    MODE_SEARCH = 2,
    MODE_EDIT = 3,
    MODE_LINES = 4,
    MODE_SUMMARY = 5,
    MODE_PAST_END = 6,
    MODE_NEW = 8,
};
constexpr int kKeepMode = 255;

// Further commands of the dispatcher.
enum : std::uint8_t { CMD_NEXTINDEX = 27, CMD_KEYSEARCH = 41, CMD_SAVE = 42 };

// What a maintenance window keeps beside its window record.
struct MantState {
    bool inUse = false;
    std::uint8_t flags = 0;
    std::uint8_t mainFile = 0;
    bool fileSet = false;         // an open-file state was pushed at opening
    std::uint16_t relupMark = 0;  // relational updates loaded from here on are this window's
    bool relupLoaded = false;
    int record = -1;              // the window record
    platform::WinHandle window = platform::kNoWindow;
    std::uint8_t buttonSet = 0;   // the set value the buttons were made with
    std::int8_t pastEnd = 0;      // a move ran off the end (1) or the start (-1) of the index
    std::string status;           // the status text of the last operation
};

// ---- Opening and the handlers ---------------------------------------------------------------

// Opens a maintenance window for a screen reference ("BASE[;KEY],section,
// columns,rows,main file,-,flags,pending,-,_WMAXROW"); defaultFlags count
// when item 7 is empty. 179 when the window cannot be made; a screen that
// does not load closes the window and gives its status.
StatusCode MantWindow(ScreenLayer& rt, TextRef reference, std::uint16_t defaultFlags);
// The window's action handler: 95 puts the focus on the first key field;
// 29 and 95 go to the default window action; the rest to MantAction.
StatusCode MantActionWin(ScreenLayer& rt, void* data, ScreenCommand cmd);
// The action dispatcher of maintenance and document windows.
StatusCode MantAction(ScreenLayer& rt, ScreenCommand cmd);
// The key handler: the next command after a command, or -1.
int MantKeys(ScreenLayer& rt, void* data, int modeBefore, int modeAfter, ScreenCommand cmd);
// The window procedure of a maintenance window (frees its state with it).
bool MantWindowProc(ScreenLayer& rt, platform::WinHandle window, const platform::Event& ev);

// ---- Pieces a document window reuses ------------------------------------------------------------

// The state of the current window record, null when it is no maintenance window.
MantState* MantCurrent(ScreenLayer& rt);
// Pushes and applies the file set of OPEN$ (with the main file appended
// when it is not the last item); *pushed tells whether a state was pushed.
StatusCode MantOpenFiles(ScreenLayer& rt, TextRef openList, int mainFile, bool* pushed);
// Goes back to the open-file state before ("RESTORE").
StatusCode MantRestoreFiles(ScreenLayer& rt);
// Makes the action buttons of a set value (bit 1 browse, 2 document,
// otherwise lines; 16 button 3101, 32 box 1480, 64 box 1481) along the top
// of the window and the lower bar along its bottom row.
StatusCode MantMakeButtons(ScreenLayer& rt, platform::WinHandle window, int setValue);
// Sets the mode (kKeepMode keeps it), enables the fields for it and shows
// the mode title, the status text and STATMSG$ in the lower bar.
void MantUpdateWindow(ScreenLayer& rt, int mode, TextRef status);
// The text of a positioning status (message 0023 item), empty for none.
TextRef MantStatusText(ScreenLayer& rt, StatusCode st);
// Whether the record shown has edits that would be lost: the record's
// current image differs from the saved one, or the focused field holds
// text typed but not yet taken over.
bool MantHasUnsavedEdits(ScreenLayer& rt);
// Asks "0018 Posible loss of data. Please Confirm" when there are unsaved
// edits (always with force); true when the caller may go on.
bool MantConfirmLoss(ScreenLayer& rt, bool force = false);
// Runs the leaving check of every editable field; the first failure puts
// the cursor on its field and gives 126 (the message is the error detail).
StatusCode MantCheckFields(ScreenLayer& rt);
// The record operation of an action (NEW, TOP, PRV, RLD, NXT, BOT, SVE, INS,
// DEL...): the write the action asks for, the relational updates, then the
// movement; the fields are refreshed and *mode gets the mode to take
// (kKeepMode: stay as it is). A failed write leaves record and fields as
// they were.
StatusCode MantRecordOperation(ScreenLayer& rt, int action, int* mode);
// The key search of the current index (command 41); *mode as above.
StatusCode MantKeySearch(ScreenLayer& rt, int* mode);
// The search dialog "Fields Selection" (FND); *mode as above.
StatusCode MantSearchDialog(ScreenLayer& rt, int* mode);
// Shows the main file's record in every field (bound fields, then computed ones).
StatusCode MantShowRecord(ScreenLayer& rt);
// Switches to the next index of the main file, clears the fields.
StatusCode MantNextIndex(ScreenLayer& rt);
// The zone of field n: 2 a key field of the current index, 3 another field,
// 6 no field (0 to 5 in a document window with a lines block).
int MantFieldZone(ScreenLayer& rt, int n);
// Makes field n the current one of the current screen window and gives its
// control the focus with its text selected.
void MantFocusField(ScreenLayer& rt, int n);

}  // namespace tessera
