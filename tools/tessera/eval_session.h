// The run-time behind `tessera eval`: one Runtime in which expressions given
// on the command line are evaluated in order, variables kept from one to the
// next, each giving one line of output.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"

namespace tessera {
struct Runtime;
}

namespace tessera::tool {

struct EvalOptions {
    std::string folder;     // -C: the application folder, empty for none
    std::string language;   // --lang: a language code ("EN", "ES" ...)
    int precision = -1;     // --precis: _PRECIS, -1 to keep the default
    bool openDataFiles = true;  // open the data files of -C for reading and writing
};

// Starts the core of a run-time and applies the options; the status of the
// first step that failed.
StatusCode EvalStart(Runtime& rt, const EvalOptions& options);

// Loads the application of a folder as start-up does: the folder becomes the
// default folder, and its data dictionary (the first *DICC.DAT names the
// prefix) is loaded with one integer variable per data file.
// With openDataFiles, every existing data file is opened shared for reading
// and writing.
StatusCode LoadEvalApplication(Runtime& rt, std::string_view folder, bool openDataFiles = true);

// Sends the data files' log lines (an index rebuilt at open, a dictionary
// that does not fit a data file) to standard error, where the user sees them.
void LogDataToStderr(Runtime& rt);

struct EvalLine {
    std::string text;  // the line to print, without its line break
    bool ok = false;   // the status was below 122
};

// '!', the status in decimal, a blank and the status's error text in UTF-8,
// its line breaks as single blanks: how the commands report a failure.
std::string StatusMessageLine(Runtime& rt, StatusCode st);

// Evaluates one expression given in UTF-8: its value as EvalText gives it
// (CR and LF written as \r and \n so that it stays one line), or, for a
// status of 122 or more, '!', the status, a blank and the status's error text.
EvalLine EvalOneLine(Runtime& rt, std::string_view utf8);

// The command: parses the arguments after "eval" and prints one line per
// expression to standard output; 0 when all succeeded, 1 when one failed,
// 2 for a usage error.
int RunEvalCommand(int argc, char** argv);

}  // namespace tessera::tool
