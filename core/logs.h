// The log file, the error log, appended lines, the About box and help.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

// Trace categories of log lines (the low byte of _TRACE selects them).
enum : std::uint16_t { LOG_ALWAYS = 1 };

TextRef LogPath(CoreLayer& rt);
void LogSetFile(CoreLayer& rt, TextRef name);
void LogLine(CoreLayer& rt, TextRef text, std::uint16_t flags);
// Appends the text and CR LF to a file (created when missing); 1 when a name was given.
int AppendLine(CoreLayer& rt, TextRef name, TextRef text);
TextRef InputLine(CoreLayer& rt);
void AboutBox(CoreLayer& rt, TextRef precision);
void Help(CoreLayer& rt, TextRef topic);
TextRef HelpFileFind(CoreLayer& rt, TextRef name);
StatusCode HelpText(CoreLayer& rt, TextRef fileAndNumber);
StatusCode InfoBox(CoreLayer& rt, TextRef caption, TextRef text);

}  // namespace tessera
