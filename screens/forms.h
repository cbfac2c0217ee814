// Data-entry forms: inline forms (task Accept), parameter screens (task
// AcceptRun), the form action handler, confirm and cancel, the results and
// limits conditions, remembered answers, field lookups and the two built-in
// applets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/text.h"
#include "screens/keys.h"

namespace tessera {

struct ScreenLayer;

// What an inline form hands back.
struct FormResult {
    KeyCode lastKey = KEY_NONE;
    std::string values;  // each value quoted, separated by ","
    std::string limits;  // terms "FIELD{FILE}>=value" joined with "&&"
    StatusCode status = 0;
};

// A process hook of a parameter screen (hooks 4 to 7, or ACCEPT_PRC%). An
// inline parameter screen calls it once confirmed, with its result and the
// confirm command; a file-defined one calls it with no result from the form's
// action handler on confirm (25 with 100) and cancel (21, 28), while its
// window and fields are current. Its result replaces the handler's (24 closes
// the window).
using FormHook = StatusCode (*)(ScreenLayer& rt, const FormResult* result, ScreenCommand cmd);
// The form's help hook (22): called with the current field's screen position.
using FormHelpHook = StatusCode (*)(ScreenLayer& rt, int field, int row, int column);
constexpr int kHookFormHelp = 22;

// Text slot table 9: the key text of the last inline form shown (6), the
// values (7) and the limits condition (1) of its last confirmation.
constexpr int kFormMemoryTable = 9;
constexpr int kFormMemoryKey = 6;
constexpr int kFormMemoryValues = 7;
constexpr int kFormMemoryLimits = 1;

// One item of an inline definition.
struct FormItem {
    std::string label;     // the label shown
    char type = 'A';
    int width = 10;
    std::string receiver;  // part 3 without /ROW and /COL, or part 1
    std::string initial;   // part 4
    std::string target;    // part 5
    int row = 0;           // 0: the item's number
    int column = 0;        // 0: after the longest label
    int labelRow = 0, labelColumn = 0;
    bool password = false;
    int file = 0, field = 0;  // the data-file field a label or receiver names
};

// Splits an inline definition (with or without a leading "Accept") into its
// items and its parameter text. 163 with the item as the detail when a part
// cannot be read.
StatusCode ParseInlineDefinition(ScreenLayer& rt, TextRef definition, std::vector<FormItem>* items, std::string* params);

// Runs an inline form in a modal window of kind 5 and collects its result.
FormResult RunInlineForm(ScreenLayer& rt, TextRef title, TextRef definition);
// The task Accept: an inline form whose title is WINNAME$ of its parameters,
// else "Data Capture".
StatusCode AcceptTask(ScreenLayer& rt, TextRef definition);
// The task AcceptRun: a parameter screen; windowFlags 0 takes reference item 7;
// hook 255 chooses the hook from the screen's parameters.
StatusCode RunParameterScreen(ScreenLayer& rt, TextRef reference, std::uint16_t windowFlags, int hook);
StatusCode AcceptRunTask(ScreenLayer& rt, TextRef reference);

// The form action handler: data is the form's state.
StatusCode FormAction(ScreenLayer& rt, void* data, ScreenCommand cmd);

// F1 in a field: its lookup windows, help, applets.
StatusCode FieldLookup(ScreenLayer& rt);
// The automatic lookup of a field (external event, Enter in an empty field):
// 0 when it ran or there is none, 126 when its condition failed.
StatusCode AutomaticLookup(ScreenLayer& rt, int field);
// A modal pop-up list of choices at the focused field: the chosen entry
// (from 0), or -1 when the list was cancelled.
int ChooseFromList(ScreenLayer& rt, TextRef title, const std::vector<std::string>& entries);
// The definition of a built-in applet ("Calculator", "Add_Applet"); a failed
// TextRef for other names.
TextRef AppletText(TextRef name);

// Quotes a value for a values list or a condition: apostrophes, or double
// quotes when it holds an apostrophe; false when it holds both.
bool QuoteValue(const std::string& value, std::string* out);

// The hooks of the forms that a host registers: process hooks by number (4
// to 7, or ACCEPT_PRC%) and the help hook (22).
constexpr int kFormHooks = 25;
void FormProcessHookSet(ScreenLayer& rt, int number, FormHook hook);
void FormHelpHookSet(ScreenLayer& rt, FormHelpHook hook);
FormHook FormProcessHook(ScreenLayer& rt, int number);

}  // namespace tessera
