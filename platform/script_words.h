// The words of the window scripts that both backends play: key names, box
// answers, and how a script is cut into trimmed lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_system.h"

namespace tessera::platform {

// A key step's name ("Enter", "BackTab", "CtrlEnd", "F5", ...), exactly as
// written; false for a name that is not a key.
bool ScriptKeyByName(std::string_view name, Key* key, std::uint8_t* mods);
// An answer step's word ("Yes", "ok", ...), in any case; false otherwise.
bool ScriptAnswerByName(std::string_view name, BoxAnswer* answer);

// A caption without the '&' of its keyboard mnemonic, as click steps name it.
std::string WithoutMnemonic(std::string_view s);
// ASCII comparison that ignores case.
bool SameWord(std::string_view a, std::string_view b);
// Without leading blanks and tabs and without trailing blanks, tabs and CR.
std::string_view TrimBlanks(std::string_view s);
// The lines of a text; CR LF, CR and LF all end a line.
std::vector<std::string> SplitLines(std::string_view s);

// Where a script player stands when a message box opens, and what it does
// for the steps it reads ahead.
struct ScriptBoxReading {
    const std::vector<std::string>& steps;
    std::size_t& next;               // the next step to read
    std::size_t& stepLine;           // the line notes refer to
    std::deque<BoxAnswer>& answers;  // answers given ahead of their box
    std::function<void()> dump;
    std::function<void(std::string_view)> note;
};

// The answer a box of this kind takes when it has just opened: the first
// answer given ahead; else, reading on while the steps are comments, dumps
// (run as they come) or answers, the first answer read, with a dump when
// there was neither an answer nor a dump; an answer the box has no button
// for is noted. Without an answer, the box's default. The note line is put
// back afterwards; caption is the box's caption as notes show it.
BoxAnswer ScriptAnswerForBox(const ScriptBoxReading& r, int kind, std::string_view caption);

}  // namespace tessera::platform
