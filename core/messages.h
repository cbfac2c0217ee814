// Status names and texts, the message catalogue (built-in English texts and
// the language files that replace them) and the standard message box.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

// ---- The message box ----------------------------------------------------------

// Box kinds: buttons and icon.
enum AskKind : std::uint8_t {
    ASK_OK_INFO = 0,
    ASK_OK_WARNING = 1,
    ASK_OK_CANCEL = 2,
    ASK_OK_ERROR = 3,
    ASK_RETRY_CANCEL = 4,
    ASK_YES_NO = 5,
    ASK_YES_NO_CANCEL = 6,
};

// The button that closed a box.
enum class AskButton : std::uint8_t { Ok, Cancel, Retry, Yes, No, Abort, Ignore };

// Shows a box and returns the button pressed. The window system installs one;
// tests install their own to answer boxes.
using AskHandler = AskButton (*)(CoreLayer& rt, TextRef text, TextRef caption, std::uint8_t kind,
                                 void* context);

constexpr std::size_t kAskKeptText = 4096;
constexpr std::size_t kAskKeptCaption = 256;

// The last box shown, kept for whoever needs to read it back (tests, logs).
struct AskRecord {
    std::uint32_t shown = 0;  // boxes shown so far
    std::uint8_t kind = 0;
    std::uint8_t answer = 0;
    std::uint16_t textLen = 0;
    std::uint16_t captionLen = 0;
    char text[kAskKeptText] = {};
    char caption[kAskKeptCaption] = {};
};

// ---- The catalogue ----------------------------------------------------------------

constexpr int kMessageEntries = 256;
constexpr int kMessageRanges = 5;
constexpr int kLanguageTable = 9;  // slot (9, 2) holds the loaded texts
constexpr int kLanguageEntry = 2;

struct MessageRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t index = 0;  // first entry of the end-offset table
};

enum : std::uint8_t { LANG_NOT_TRIED = 0, LANG_TRIED = 1, LANG_LOADED = 2 };

struct MessageState {
    std::uint8_t loadState = LANG_NOT_TRIED;
    std::uint16_t endCount = 0;
    std::uint16_t ends[kMessageEntries] = {};
    std::uint8_t rangeCount = 0;
    MessageRange ranges[kMessageRanges] = {};
    AskHandler askHandler = nullptr;
    void* askContext = nullptr;
    AskRecord lastAsk;
};

// ---- Status codes ------------------------------------------------------------------

// The name of a code ("Undefined" when it has none); a view of a constant.
TextRef StatusName(StatusCode code);
// The name of a module number ("" when out of range); a view of a constant.
TextRef ModuleName(std::uint16_t module);
// The short text of a code; 0xFFFF stands for the recorded code. Built.
TextRef StatusText(CoreLayer& rt, StatusCode code);
// The full text: from 128 on, message 0009, the name, the module in
// parentheses and ": " with the detail text. Built.
TextRef ErrorText(CoreLayer& rt, StatusCode code);
// Shows ErrorText in a warning box (below 128) or an error box, then empties
// the detail text.
void ShowStatus(CoreLayer& rt, StatusCode code);

// ---- Messages ----------------------------------------------------------------------

// The message of a four-digit id ("0005"). An id followed by a space and a
// default text gives that default when no language file was loaded. Built.
TextRef MessageOf(CoreLayer& rt, TextRef id);
inline TextRef MessageOf(CoreLayer& rt, const char* id) { return MessageOf(rt, TextFromC(id)); }
// The built-in English text of an id, empty when absent; a view of a constant.
TextRef MessageBuiltIn(TextRef id);
// The three built-in catalogue texts (ids below 0040, 0040 to 0089, 0090 on).
TextRef BuiltInCatalogue(int part);

// Called when no language file is found: pushes message lines onto the line
// queue (table 37) and returns how many it pushed.
using LanguageSupplier = std::uint16_t (*)(CoreLayer& rt, std::intptr_t value, int a, int b);
// Loads the language file once (a second call does nothing): the first file
// matching "QX_LANG_<code>.MSJ" (or "QX_LANG_*.MSJ" without a language code)
// in the default folder, else the supplier's lines. Returns the load state.
std::uint8_t LanguageLoad(CoreLayer& rt, LanguageSupplier supplier = nullptr,
                          std::intptr_t value = 0);
// Parses the lines [first, first + n) of the line queue into the loaded
// catalogue, one range per call, and removes them from the queue.
void LanguageParse(CoreLayer& rt, std::uint16_t first, std::uint16_t n);

// Position (from 1) of the language code (slot (0, 4)) in "EN,ES,FR,DE,IT", 0 if none.
std::uint16_t LanguageIndex(CoreLayer& rt);
constexpr std::uint16_t kCurrentLanguage = 0xFFFF;
// The name with the language suffix ("_es") put before its extension. Built.
TextRef LanguageFileName(CoreLayer& rt, TextRef name, std::uint16_t index = kCurrentLanguage);

// ---- Boxes -------------------------------------------------------------------------

// Shows a modal box and returns its answer: OK, Retry and Yes give the yes
// byte (field 1 of message 0011), No the no byte (field 2), the other
// buttons 3. Without a handler a box answers Cancel, or No, or OK when that
// is its only button.
std::uint8_t AskBox(CoreLayer& rt, TextRef text, TextRef caption, std::uint8_t kind);
// A Yes/No box with the default caption: 1 when answered yes.
int Confirm(CoreLayer& rt, TextRef text);
void SetAskHandler(CoreLayer& rt, AskHandler handler, void* context = nullptr);
// The yes and no bytes of the current language.
char YesByte(CoreLayer& rt);
char NoByte(CoreLayer& rt);

}  // namespace tessera
