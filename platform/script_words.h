// The words of the window scripts that both backends play: key names, box
// answers, and how a script is cut into trimmed lines.
#pragma once
#include <cstdint>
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

// ASCII comparison that ignores case.
bool SameWord(std::string_view a, std::string_view b);
// Without leading blanks and tabs and without trailing blanks, tabs and CR.
std::string_view TrimBlanks(std::string_view s);
// The lines of a text; CR LF, CR and LF all end a line.
std::vector<std::string> SplitLines(std::string_view s);

}  // namespace tessera::platform
