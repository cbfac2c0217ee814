/*
 * Checks the key tables against expected values. A sweep compares every code of both key maps with
 * a list of expected commands, and any code not listed expects 0. Further tests check
 * TranslateKey's mapping from a platform key, modifiers and edit state to a key code; the set of
 * navigation codes; and ControlCommand's mapping from control identifier ranges to commands. One
 * test feeds TranslateKey's result straight into KeyMapCommand, so a change to either table shows
 * up there.
 */
#include <gtest/gtest.h>

#include "screens/keys.h"

namespace tessera {
namespace {

using platform::Key;

// Every entry of both maps; codes not listed give no command.
TEST(KeyMaps, EveryEntryOfBothMaps) {
    // One expected row: the command that map 0 and map 1 give for a code, where 0 means no
    // command.
    struct Entry {
        int code;
        ScreenCommand map0, map1;
    } entries[] = {
        {0, 1, 1},
        {3, 21, 21},
        {8, 2, 2},
        {9, 1, 1},
        {11, 19, 19},
        {12, 20, 20},
        {13, MakeCommand(25, 13), MakeCommand(25, 15)},
        {14, MakeCommand(25, 12), 0},
        {15, MakeCommand(25, 17), MakeCommand(25, 17)},
        {16, MakeCommand(25, 7), MakeCommand(25, 7)},
        {17, MakeCommand(25, 14), MakeCommand(25, 14)},
        {18, MakeCommand(25, 10), MakeCommand(25, 10)},
        {19, MakeCommand(25, 9), MakeCommand(25, 9)},
        {20, MakeCommand(25, 16), MakeCommand(25, 16)},
        {21, MakeCommand(25, 16), MakeCommand(25, 15)},
        {22, 32, 32},
        {23, MakeCommand(25, 3), MakeCommand(25, 3)},
        {28, 31, 31},
        {29, MakeCommand(25, 5), MakeCommand(25, 5)},
        {32, 22, 22},
    };
    // Both expectations start at 0 and are replaced only when the code is listed. Code 1 therefore
    // expects 0 in both maps, and code 14 expects a command in map 0 but 0 in map 1.
    for (int code = 0; code < kKeyMapSize; ++code) {
        ScreenCommand want0 = 0, want1 = 0;
        // The search is linear and keeps the last match, so a code listed twice would take its
        // later entry.
        for (const Entry& e : entries) {
            if (e.code == code) {
                want0 = e.map0;
                want1 = e.map1;
            }
        }
        EXPECT_EQ(KeyMapCommand(0, static_cast<KeyCode>(code)), want0) << "map 0, code " << code;
        EXPECT_EQ(KeyMapCommand(1, static_cast<KeyCode>(code)), want1) << "map 1, code " << code;
    }
    // These codes are checked outside the loop's range. Each must also give no command: code 33 in
    // map 0, and KEY_239 in both maps.
    EXPECT_EQ(KeyMapCommand(0, 33), 0);
    EXPECT_EQ(KeyMapCommand(0, KEY_239), 0);
    EXPECT_EQ(KeyMapCommand(1, KEY_239), 0);
}

// Same maps reached through TranslateKey and named constants. In map 1, F3 and F11 raise the same
// command and F4 raises none.
TEST(KeyMaps, MapOneMakesF3AndF11ModeAndF4Nothing) {
    EXPECT_EQ(KeyMapCommand(1, TranslateKey(Key::F3, 0, true)), MakeCommand(CMD_ACTION, ACT_MDE));
    EXPECT_EQ(KeyMapCommand(1, TranslateKey(Key::F11, 0, true)), MakeCommand(CMD_ACTION, ACT_MDE));
    EXPECT_EQ(KeyMapCommand(1, TranslateKey(Key::F4, 0, true)), 0);
    // Values other than 0 and 1 read as map 0.
    EXPECT_EQ(KeyMapCommand(7, TranslateKey(Key::F4, 0, true)), MakeCommand(CMD_ACTION, ACT_NLS));
}

// mods is a mask of platform KMOD flags. inEdit changes only Shift+Tab (8 in edit, 9 outside) and
// Ctrl+End (32 in edit, 4 outside). Keys without a code of their own, such as Left, Home, Space,
// F12 and Other, all give 4.
TEST(KeyCodes, Translation) {
    struct Case {
        Key key;
        std::uint8_t mods;
        bool inEdit;
        KeyCode code;
    } cases[] = {
        {Key::Enter, 0, true, 0},
        {Key::Esc, 0, true, 3},
        {Key::Left, 0, true, 4},
        {Key::Right, 0, true, 4},
        {Key::Home, 0, true, 4},
        {Key::Space, 0, true, 4},
        {Key::F12, 0, true, 4},
        {Key::Other, 0, true, 4},
        {Key::Tab, 0, true, 9},
        {Key::Tab, platform::KMOD_SHIFT, true, 8},
        {Key::Tab, platform::KMOD_SHIFT, false, 9},
        {Key::F1, 0, true, 11},
        {Key::F6, 0, false, 16},
        {Key::F11, 0, true, 21},
        {Key::Up, 0, true, 22},
        {Key::PgUp, 0, true, 23},
        {Key::Down, 0, true, 28},
        {Key::PgDn, 0, true, 29},
        {Key::End, 0, true, 4},
        {Key::End, platform::KMOD_CTRL, true, 32},
        {Key::End, platform::KMOD_CTRL, false, 4},
    };
    // The message carries key, modifiers and edit flag, so a failing row can be found in the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(TranslateKey(c.key, c.mods, c.inEdit), c.code)
            << "key " << int(c.key) << " mods " << int(c.mods) << " edit " << c.inEdit;
}

// Codes 0 to 39 are swept; only the nine codes listed in nav count as navigation, and every other
// code must give false.
TEST(KeyCodes, NavigationKeys) {
    for (int code = 0; code < 40; ++code) {
        bool nav = code == 0 || code == 8 || code == 9 || code == 19 || code == 22 || code == 23 ||
                   code == 28 || code == 29 || code == 32;
        EXPECT_EQ(IsNavigationKey(code), nav) << code;
    }
}

// The cases fix the ranges and their first and last members. 1500–1699 give (16, id−1500),
// 1700–1949 give (15, id−1700), 3000–3020 and 3100–3101 give (25, id−3000), 3600–3649 give (43,
// id−3600), and 3650–3905 give (44, id−3650). For example, 3905 − 3650 = 255 is the largest
// argument shown.
TEST(ControlIdentifiers, CommandsTheyRaise) {
    struct Case {
        int id;
        ScreenCommand cmd;
    } cases[] = {
        {1480, 0},
        {1481, 0},
        {1499, 0},
        {1500, MakeCommand(16, 0)},
        {1699, MakeCommand(16, 199)},
        {1700, MakeCommand(15, 0)},
        {1949, MakeCommand(15, 249)},
        {1950, 0},
        {2000, 0},
        {2999, 0},
        {3000, MakeCommand(25, 0)},
        {3008, MakeCommand(25, 8)},
        {3020, MakeCommand(25, 20)},
        {3021, 0},
        {3100, MakeCommand(25, 100)},
        {3101, MakeCommand(25, 101)},
        {3102, 0},
        {3600, MakeCommand(43, 0)},
        {3649, MakeCommand(43, 49)},
        {3650, MakeCommand(44, 0)},
        {3905, MakeCommand(44, 255)},
        {3906, 0},  // the argument would not fit in the command
        {4000, 0},
        {4321, 0},
    };
    // Each failure prints the identifier so the failing range is visible.
    for (const Case& c : cases) EXPECT_EQ(ControlCommand(c.id), c.cmd) << c.id;
}

}  // namespace
}  // namespace tessera
