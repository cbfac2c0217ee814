// Key codes, the two key maps, screen commands and control identifiers.
#pragma once
#include <cstdint>

#include "platform/window_system.h"

namespace tessera {

// The run-time's own key codes.
using KeyCode = std::uint8_t;
enum : KeyCode {
    KEY_ENTER = 0,
    KEY_ESC = 3,
    KEY_NONE = 4,  // Left, Right and every key not listed
    KEY_239 = 6,   // a platform key no backend of this system has
    KEY_BACKTAB = 8,
    KEY_TAB = 9,
    KEY_F1 = 11,  // F1 to F11 are 11 to 21
    KEY_F11 = 21,
    KEY_UP = 22,
    KEY_PGUP = 23,
    KEY_DOWN = 28,
    KEY_PGDN = 29,
    KEY_CTRLEND = 32,
};
constexpr int kKeyMapSize = 33;

// A screen command: the low byte is the command, the high byte its argument.
using ScreenCommand = std::uint16_t;
constexpr ScreenCommand MakeCommand(std::uint8_t cmd, std::uint8_t arg = 0) {
    return static_cast<ScreenCommand>(cmd | (arg << 8));
}
constexpr std::uint8_t CommandCode(ScreenCommand c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t CommandArg(ScreenCommand c) { return static_cast<std::uint8_t>(c >> 8); }

enum : std::uint8_t {
    CMD_NEXT = 1,
    CMD_PREV = 2,
    CMD_LISTENTRY = 15,
    CMD_MENUENTRY = 16,
    CMD_MENUCLOSE = 17,
    CMD_EXTERNAL = 18,
    CMD_HELP = 19,
    CMD_RESTOREFIELD = 20,
    CMD_CANCEL = 21,
    CMD_PASTLINES = 22,
    CMD_EXTERNALARG = 23,
    CMD_SCANNED = 24,
    CMD_ACTION = 25,
    CMD_FORMCLOSE = 28,
    CMD_CLOSE = 29,
    CMD_STAY = 30,
    CMD_DOWN = 31,
    CMD_UP = 32,
    CMD_FIELDENTERED = 38,
    CMD_CONTROL43 = 43,
    CMD_CONTROL44 = 44,
    CMD_FOCUSGAINED = 91,
    CMD_FOCUSLOST = 92,
    CMD_LISTNOTIFY = 94,
    CMD_FIRSTFIELD = 95,
};

// Action numbers: positions in "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL".
enum : std::uint8_t {
    ACT_NEW = 1,
    ACT_TOP,
    ACT_PRV,
    ACT_RLD,
    ACT_NXT,
    ACT_BOT,
    ACT_FND,
    ACT_SVE,
    ACT_INS,
    ACT_DEL,
    ACT_LST,
    ACT_NLS,
    ACT_BLS,
    ACT_IMP,
    ACT_MDE,
    ACT_DDE,
    ACT_PRN,
    ACT_TSL,
    ACT_OK = 100,      // the confirm button
    ACT_SECOND = 101,  // the second button of a window's lower bar
};
inline constexpr const char* kActionList = "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL";

// Control identifiers.
enum : int {
    ID_INFOBOX = 1480,
    ID_TITLEBOX = 1481,
    ID_MENU_FIRST = 1500,
    ID_MENU_LAST = 1699,
    ID_LIST_FIRST = 1700,
    ID_LIST_LAST = 1949,
    ID_FIELD_FIRST = 2000,  // field n has 1999 + n
    ID_FIELD_LAST = 2999,
    ID_ACTION_FIRST = 3000,  // action button k has 3000 + k
    ID_ACTION_LAST = 3020,
    ID_OK = 3100,
    ID_SECOND = 3101,
    ID_C43_FIRST = 3600,
    ID_C44_FIRST = 3650,
    ID_C44_LAST = 3905,  // the argument must fit in the command's high byte
    ID_LABEL_FIRST = 4000,
};

// The key code of a platform key. Shift+Tab and Ctrl+End have their own codes
// only in edit fields.
KeyCode TranslateKey(platform::Key key, std::uint8_t mods, bool inEdit);
// The command the key map gives for a key code, 0 for none. Maps other than
// 0 and 1 read as map 0.
ScreenCommand KeyMapCommand(int keymap, KeyCode code);
// Key codes 0, 8, 9, 19, 22, 23, 28, 29 and 32.
bool IsNavigationKey(int code);
// The command a control identifier raises, 0 for none.
ScreenCommand ControlCommand(int id);

}  // namespace tessera
