/*
 * Turns the words of script steps into values and cuts script text into lines. Linear table
 * lookups map key names, matched exactly, and answer names, matched in any ASCII case, to keys
 * with modifiers and to box answers, and small helpers trim, compare and strip mnemonics.
 * ScriptAnswerForBox works through a ScriptBoxReading whose cursor, line and answer queue are
 * references into a script player, so the steps it reads while a box is open are consumed from
 * that player's script.
 */
#include "platform/script_words.h"

namespace tessera::platform {

namespace {

struct KeyName {
    const char* name;
    Key key;
    std::uint8_t mods;
};

// Only "BackTab" (Tab with shift) and "CtrlEnd" (End with ctrl) carry modifiers; names are
// compared case-sensitively.
constexpr KeyName kKeyNames[] = {
    {"Enter", Key::Enter, 0},         {"Esc", Key::Esc, 0},
    {"Tab", Key::Tab, 0},             {"BackTab", Key::Tab, KMOD_SHIFT},
    {"Up", Key::Up, 0},               {"Down", Key::Down, 0},
    {"Left", Key::Left, 0},           {"Right", Key::Right, 0},
    {"PgUp", Key::PgUp, 0},           {"PgDn", Key::PgDn, 0},
    {"Home", Key::Home, 0},           {"End", Key::End, 0},
    {"CtrlEnd", Key::End, KMOD_CTRL}, {"Space", Key::Space, 0},
    {"Backspace", Key::Backspace, 0}, {"Delete", Key::Delete, 0},
    {"Insert", Key::Insert, 0},       {"F1", Key::F1, 0},
    {"F2", Key::F2, 0},               {"F3", Key::F3, 0},
    {"F4", Key::F4, 0},               {"F5", Key::F5, 0},
    {"F6", Key::F6, 0},               {"F7", Key::F7, 0},
    {"F8", Key::F8, 0},               {"F9", Key::F9, 0},
    {"F10", Key::F10, 0},             {"F11", Key::F11, 0},
    {"F12", Key::F12, 0},
};

struct AnswerName {
    const char* name;
    BoxAnswer answer;
};

// Looked up through SameWord, so "yes" and "YES" both give Yes.
constexpr AnswerName kAnswerNames[] = {
    {"Yes", BoxAnswer::Yes},       {"No", BoxAnswer::No},       {"Ok", BoxAnswer::Ok},
    {"Cancel", BoxAnswer::Cancel}, {"Retry", BoxAnswer::Retry}, {"Abort", BoxAnswer::Abort},
    {"Ignore", BoxAnswer::Ignore},
};

}  // namespace

bool ScriptKeyByName(std::string_view name, Key* key, std::uint8_t* mods) {
    for (const KeyName& k : kKeyNames) {
        if (name == k.name) {
            *key = k.key;
            *mods = k.mods;
            return true;
        }
    }
    return false;
}

bool ScriptAnswerByName(std::string_view name, BoxAnswer* answer) {
    for (const AnswerName& a : kAnswerNames) {
        if (SameWord(name, a.name)) {
            *answer = a.answer;
            return true;
        }
    }
    return false;
}

// Each '&' is dropped and the next character kept as is: "Save &As" gives "Save As", "a&&b" gives
// "a&b", and a lone trailing '&' stays.
std::string WithoutMnemonic(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// Only A to Z are folded; other bytes, including non-ASCII, must match exactly.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A CR is removed only at the end, where a CR LF line ending leaves it.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The last line is always pushed: "a\r\nb\n" gives "a", "b" and "", and empty input gives one
// empty line; "\n\r" counts as two line ends.
std::vector<std::string> SplitLines(std::string_view s) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    lines.push_back(cur);
    return lines;
}

BoxAnswer ScriptAnswerForBox(const ScriptBoxReading& r, int kind, std::string_view caption) {
    // Restored at the end, so later notes refer again to the step that opened the box.
    const std::size_t savedLine = r.stepLine;
    BoxAnswer answer = BoxAnswer::None;
    // Queued answers win, and no step is read.
    if (!r.answers.empty()) {
        answer = r.answers.front();
        r.answers.pop_front();
    } else {
        bool dumped = false;
        while (r.next < r.steps.size()) {
            std::string_view s = TrimBlanks(r.steps[r.next]);
            if (s.empty() || s.front() == '#') {
                ++r.next;
                continue;
            }
            std::size_t sp = s.find(' ');
            std::string_view word = s.substr(0, sp);
            if (word == "dump") {
                // The step line becomes the 1-based line of the step just read, so notes from the
                // dump or answer point at it.
                r.stepLine = ++r.next;
                r.dump();
                dumped = true;
                continue;
            }
            if (word == "answer") {
                r.stepLine = ++r.next;
                std::string_view rest = sp == std::string_view::npos ? std::string_view()
                                                                     : TrimBlanks(s.substr(sp + 1));
                // On success the cursor is already past the answer step.
                if (ScriptAnswerByName(rest, &answer)) break;
                // An unknown answer is noted and reading goes on to the next step.
                r.note("unknown answer \"" + std::string(rest) + "\"");
                continue;
            }
            // Any other step ends the reading and stays unread for RunStep.
            break;
        }
        // The box is dumped when nothing answered it and no dump step already showed it.
        if (answer == BoxAnswer::None && !dumped) r.dump();
    }
    // An answer the box kind has no button for falls back to the default with a note.
    if (answer != BoxAnswer::None && !BoxHasAnswer(kind, answer)) {
        r.note("the box \"" + std::string(caption) + "\" has no such answer; it takes its default");
        answer = BoxAnswer::None;
    }
    if (answer == BoxAnswer::None) answer = BoxDefaultAnswer(kind);
    r.stepLine = savedLine;
    return answer;
}

}  // namespace tessera::platform
