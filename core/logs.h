// The log file, the error log, appended lines, the About box and help.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct Runtime;

// Trace categories of log lines (the low byte of _TRACE selects them).
enum : std::uint16_t { LOG_ALWAYS = 1 };

TextRef LogPath(Runtime& rt);
void LogSetFile(Runtime& rt, TextRef name);
void LogLine(Runtime& rt, TextRef text, std::uint16_t flags);
// Appends the text and CR LF to a file (created when missing); 1 when a name was given.
int AppendLine(Runtime& rt, TextRef name, TextRef text);
StatusCode ErrorLogWrite(Runtime& rt, TextRef text, TextRef name);
TextRef InputLine(Runtime& rt);
void AboutBox(Runtime& rt, TextRef precision);
void Help(Runtime& rt, TextRef topic);
// Hands an HTML page (a path) to the window system's help window; false when
// there is no window system or it cannot show the page.
bool ShowHelpPage(Runtime& rt, TextRef page);
TextRef HelpFileFind(Runtime& rt, TextRef name);
StatusCode HelpText(Runtime& rt, TextRef fileAndNumber);
StatusCode InfoBox(Runtime& rt, TextRef caption, TextRef text);

}  // namespace tessera
