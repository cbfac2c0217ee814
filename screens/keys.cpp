/*
 * Translates platform keys into the run-time's key codes, maps those codes to screen commands
 * through one of two fixed key maps, and turns control identifiers into commands. A key press goes
 * through TranslateKey and then KeyMapCommand, while a control click goes straight through
 * ControlCommand; both give a command whose low byte is the command and high byte its argument.
 */
#include "screens/keys.h"

namespace tessera {

using platform::Key;

KeyCode TranslateKey(Key key, std::uint8_t mods, bool inEdit) {
    switch (key) {
        case Key::Enter: return KEY_ENTER;
        case Key::Esc: return KEY_ESC;
        // Shift+Tab outside an edit field reads as plain Tab, and plain End or Ctrl+End outside an
        // edit field gives KEY_NONE.
        case Key::Tab: return inEdit && (mods & platform::KMOD_SHIFT) ? KEY_BACKTAB : KEY_TAB;
        case Key::F1:
        case Key::F2:
        case Key::F3:
        case Key::F4:
        case Key::F5:
        case Key::F6:
        case Key::F7:
        case Key::F8:
        case Key::F9:
        case Key::F10:
        case Key::F11:
            // This relies on F1 to F11 being consecutive in the platform enum; F3 gives 11 + 2 =
            // 13.
            return static_cast<KeyCode>(KEY_F1 + (static_cast<int>(key) - static_cast<int>(Key::F1)));
        case Key::Up: return KEY_UP;
        case Key::PgUp: return KEY_PGUP;
        case Key::Down: return KEY_DOWN;
        case Key::PgDn: return KEY_PGDN;
        case Key::End: return inEdit && (mods & platform::KMOD_CTRL) ? KEY_CTRLEND : KEY_NONE;
        default: return KEY_NONE;
    }
}

namespace {

// Wraps an action number as a CMD_ACTION argument; A(ACT_PRV) is 25 | (3 << 8) = 793.
constexpr ScreenCommand A(std::uint8_t action) { return MakeCommand(CMD_ACTION, action); }

// Indexed by key code, and entries left unset are zero, meaning no command; KEY_NONE (4) therefore
// maps to nothing.
constexpr ScreenCommand kMap0[kKeyMapSize] = {
    /* 0 Enter */ CMD_NEXT, 0, 0, /* 3 Esc */ CMD_CANCEL, 0, 0, 0, 0,
    /* 8 BackTab */ CMD_PREV, /* 9 Tab */ CMD_NEXT, 0,
    /* 11 F1 */ CMD_HELP, /* 12 F2 */ CMD_RESTOREFIELD, /* 13 F3 */ A(ACT_BLS), /* 14 F4 */ A(ACT_NLS),
    /* 15 F5 */ A(ACT_PRN), /* 16 F6 */ A(ACT_FND), /* 17 F7 */ A(ACT_IMP), /* 18 F8 */ A(ACT_DEL),
    /* 19 F9 */ A(ACT_INS), /* 20 F10 */ A(ACT_DDE), /* 21 F11 */ A(ACT_DDE),
    /* 22 Up */ CMD_UP, /* 23 PgUp */ A(ACT_PRV), 0, 0, 0, 0,
    /* 28 Down */ CMD_DOWN, /* 29 PgDn */ A(ACT_NXT), 0, 0, /* 32 Ctrl+End */ CMD_PASTLINES,
};

// Differs from map 0 only at F3 and F11, which give ACT_MDE, and at F4, which has no command.
constexpr ScreenCommand kMap1[kKeyMapSize] = {
    /* 0 Enter */ CMD_NEXT, 0, 0, /* 3 Esc */ CMD_CANCEL, 0, 0, 0, 0,
    /* 8 BackTab */ CMD_PREV, /* 9 Tab */ CMD_NEXT, 0,
    /* 11 F1 */ CMD_HELP, /* 12 F2 */ CMD_RESTOREFIELD, /* 13 F3 */ A(ACT_MDE), /* 14 F4 */ 0,
    /* 15 F5 */ A(ACT_PRN), /* 16 F6 */ A(ACT_FND), /* 17 F7 */ A(ACT_IMP), /* 18 F8 */ A(ACT_DEL),
    /* 19 F9 */ A(ACT_INS), /* 20 F10 */ A(ACT_DDE), /* 21 F11 */ A(ACT_MDE),
    /* 22 Up */ CMD_UP, /* 23 PgUp */ A(ACT_PRV), 0, 0, 0, 0,
    /* 28 Down */ CMD_DOWN, /* 29 PgDn */ A(ACT_NXT), 0, 0, /* 32 Ctrl+End */ CMD_PASTLINES,
};

}  // namespace

ScreenCommand KeyMapCommand(int keymap, KeyCode code) {
    // Codes of 33 or more are beyond both tables.
    if (code >= kKeyMapSize) return 0;
    return keymap == 1 ? kMap1[code] : kMap0[code];
}

bool IsNavigationKey(int code) {
    switch (code) {
        case KEY_ENTER:
        case KEY_BACKTAB:
        case KEY_TAB:
        // Key code 19 is F9, since F1 to F11 are 11 to 21.
        case 19:
        case KEY_UP:
        case KEY_PGUP:
        case KEY_DOWN:
        case KEY_PGDN:
        case KEY_CTRLEND: return true;
        default: return false;
    }
}

// Ranges are tested in order, and the control-43 range ends just before the control-44 range
// starts. For example, 3003 gives an action with argument 3 (ACT_PRV), and 3100 gives action 100.
ScreenCommand ControlCommand(int id) {
    if (id >= ID_MENU_FIRST && id <= ID_MENU_LAST)
        return MakeCommand(CMD_MENUENTRY, static_cast<std::uint8_t>(id - ID_MENU_FIRST));
    if (id >= ID_LIST_FIRST && id <= ID_LIST_LAST)
        return MakeCommand(CMD_LISTENTRY, static_cast<std::uint8_t>(id - ID_LIST_FIRST));
    if (id >= ID_ACTION_FIRST && id <= ID_ACTION_LAST)
        return MakeCommand(CMD_ACTION, static_cast<std::uint8_t>(id - ID_ACTION_FIRST));
    if (id == ID_OK) return MakeCommand(CMD_ACTION, ACT_OK);
    if (id == ID_SECOND) return MakeCommand(CMD_ACTION, ACT_SECOND);
    if (id >= ID_C43_FIRST && id < ID_C44_FIRST)
        return MakeCommand(CMD_CONTROL43, static_cast<std::uint8_t>(id - ID_C43_FIRST));
    if (id >= ID_C44_FIRST && id <= ID_C44_LAST)
        return MakeCommand(CMD_CONTROL44, static_cast<std::uint8_t>(id - ID_C44_FIRST));
    return 0;
}

}  // namespace tessera
