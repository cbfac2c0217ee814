/*
 * Builds and starts a run-time for the tool's commands and turns evaluations in it into printable
 * lines. EvalStart configures the area, starts the core, applies the language and precision, and
 * only for a non-empty folder calls LoadEvalApplication. That loads the dictionary, the file
 * variables and the record buffers, and can open the data files. EvalOneLine resets the recorded
 * error, evaluates one expression within an area mark, and gives either its value on one line or
 * StatusMessageLine's "!status message" line. RunEvalCommand parses the eval options and drives
 * these for each expression.
 */
#include "tools/tessera/eval_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/paths.h"
#include "host/run.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "datafile/dictlayout.h"
#include "expr/eval.h"
#include "expr/variables.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "tools/tessera/options.h"

namespace tessera::tool {

namespace {

// The number of area units passed to MemConfigure before the core starts.
constexpr std::uint16_t kEvalAreaUnits = 512;

// CR and LF written as escapes, so that a value prints as one line.
std::string OneLine(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string ToUtf8(TextRef t) { return platform::Cp1252ToUtf8(t.view()); }

// The text that ReadOptions receives through spec.help for --help.
const char kEvalHelp[] =
    "usage: tessera eval [-C DIR] [--lang XX] [--precis N] [--] EXPR...\n"
    "\n"
    "Evaluates each EXPR in turn in one run-time; variables assigned by one\n"
    "expression keep their values for the next. For each EXPR one line is\n"
    "printed:\n"
    "  - its value: a text as it is, a number in decimal without trailing\n"
    "    zeros (so the number zero prints as an empty line); a carriage\n"
    "    return or line feed inside a value is written as \\r or \\n;\n"
    "  - or, when evaluation ends with a status of 122 or more, '!', the\n"
    "    status in decimal, a blank and the status's error text.\n"
    "Arguments are read as UTF-8 and turned into Windows-1252 (the division\n"
    "operator is written \xC3\xB7); values are written back as UTF-8.\n"
    "\n"
    "options:\n"
    "  -C DIR       load the application in DIR as start-up does: DIR becomes\n"
    "               the default folder (statement files are found there);\n"
    "               its data dictionary is loaded, and the data files of\n"
    "               the files whose lines name no folder are taken from DIR\n"
    "               and opened shared, for reading and writing\n"
    "  --lang XX    the language code (EN, ES, FR, DE, IT) of the messages\n"
    "  --precis N   the number of decimals of numbers (_PRECIS, default 2)\n"
    "  --           ends the options: '-5+2' after it is an expression\n"
    "  --help       this text\n"
    "\n"
    "exit status: 0 when every expression succeeded, 1 when one failed,\n"
    "2 for a usage error.\n";

// Every usage error of this command is reported under the name "eval".
int UsageError(const char* what, const char* arg) { return tool::UsageError("eval", what, arg); }

// Opens, shared and for reading and writing, every data file that exists,
// so that expressions reach their records; the first file becomes the
// current file. A file that cannot be opened stays closed (the data-file
// functions then answer 169 for it).
void OpenEvalDataFiles(Runtime& rt) {
    // Counts down from the last file, so the last SetCurrentFile call, and with it the current
    // file, is for the lowest-numbered file that opened. Each file's temporary texts are released
    // before the next.
    for (int f = FileCount(rt); f >= 1; --f) {
        AreaMark m = TakeMark(rt);
        TextRef data = FilePath(rt, f, PATH_DATA);
        FileLayout layout;
        // A file is opened only when it has a data path, the file exists and its layout can be
        // read. A DataOpen status below 128 counts as opened.
        if (data.ok() && FileExists(rt, data) == ST_OK && FileLayoutOf(rt, f, &layout) == ST_OK &&
            DataOpen(rt, f, layout, OPEN_CURRENT) < 128)
            SetCurrentFile(rt, f);
        ReleaseToMark(rt, m);
    }
}

}  // namespace

// The data layer's log sink: each line is written to standard error as UTF-8 with a "tessera:"
// prefix.
static void StderrDataLog(DataLayer&, std::string_view line) {
    std::fprintf(stderr, "tessera: %s\n", platform::Cp1252ToUtf8(line).c_str());
}

// Replaces the run-time's data log sink, so it must be called on the Runtime whose messages should
// reach standard error.
void LogDataToStderr(Runtime& rt) { rt.datafiles.log.sink = StderrDataLog; }

// Checks that the folder exists and makes it the data path. It then takes the application prefix
// from the first file matching *DICC.DAT, loads the dictionary and sets up file variables and
// record buffers. When no dictionary is found, or its name is shorter than two characters, only
// the data path is set and the result is still ST_OK.
StatusCode LoadEvalApplication(Runtime& rt, std::string_view folder, bool openDataFiles) {
    std::string path = platform::InsidePath(folder);
    AreaMark m = TakeMark(rt);
    TextRef dir = TextView(path);
    StatusCode st = TextStatus(dir);
    // A missing folder is recorded with the folder's text, so the error message names it.
    if (!st && FolderExists(rt, dir) != ST_OK) st = RecordErrorText(rt, ST_FILENOTFOUND, dir, false);
    if (!st) st = SlotSet(rt, 0, CFG_DATAPATH, dir);
    if (!st) {
        // The application's prefix: the first two characters of its
        // dictionary's name.
        TextRef pattern = PathJoin(rt, dir, TextFromC("*DICC.DAT"));
        // The dictionary name comes from the first entry of the NUL-separated list that FileFind
        // leaves in the area's last text. Example: "ARDICC.DAT" gives the prefix "AR".
        if (pattern.ok() && FileFind(rt, pattern) == ST_OK) {
            TextRef first = ListField(AreaLast(rt), '\0', 1);
            TextRef name = PathParts(rt, first, PART_NAME | PART_EXT);
            if (name.ok() && name.n >= 2) {
                TextRef prefix = SubText(name, 0, 2);
                st = SlotSet(rt, 0, CFG_APNAME, prefix);
                // The data dictionary, and the integer variable of each data
                // file. Files whose lines name no folder lie in DIR.
                if (!st) st = LoadDictionary(rt, dir, prefix, dir);
                if (!st) st = DefineFileVariables(rt);
                if (!st) st = InitRecordBuffers(rt);
                // A data file that fails to open does not change st; loading still succeeds.
                if (!st && openDataFiles) OpenEvalDataFiles(rt);
            }
        }
    }
    // The temporary texts of the load are released whether or not it succeeded.
    ReleaseToMark(rt, m);
    return st;
}

StatusCode EvalStart(Runtime& rt, const EvalOptions& options) {
    // The area is sized before CoreStart, which runs on it.
    MemConfigure(rt, kEvalAreaUnits, 0xFFFF);
    if (StatusCode st = CoreStart(rt)) return st;
    // An empty language keeps the run-time's default; only a code given with --lang is set.
    if (!options.language.empty()) {
        TextRef code = TextView(options.language);
        if (StatusCode st = TextStatus(code)) return st;
        if (StatusCode st = SlotSet(rt, 0, CFG_LANGUAGE, code)) return st;
    }
    // Only a precision of 0 or more is applied; a negative value leaves _PRECIS as CoreStart set
    // it.
    if (options.precision >= 0) SysSlotSet(rt, SYS_PRECIS, static_cast<std::int16_t>(options.precision));
    if (!options.folder.empty())
        if (StatusCode st = LoadEvalApplication(rt, options.folder, options.openDataFiles)) return st;
    return ST_OK;
}

// Each run of CR and LF in the error text becomes one blank, and a break right after the prefix
// adds none. Example: status 130 with text "A\r\nB" gives "!130 A B". A text ending in a break
// keeps one trailing blank.
std::string StatusMessageLine(Runtime& rt, StatusCode st) {
    std::string line = "!" + std::to_string(st) + " ";
    std::size_t start = line.size();
    for (char c : ToUtf8(ErrorText(rt, st))) {
        // The detail's line breaks become single blanks.
        if (c == '\r' || c == '\n') {
            if (line.size() > start && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

// Converts the UTF-8 expression to Windows-1252 and evaluates it within an area mark. The value or
// the status line is built before the mark is released. Statuses below 122 count as a value.
EvalLine EvalOneLine(Runtime& rt, std::string_view utf8) {
    EvalLine line;
    std::string expr = platform::Utf8ToCp1252(utf8);
    // Each expression reports its own error, not one left by the one before.
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
    AreaMark m = TakeMark(rt);
    TextRef value = EvalText(rt, TextView(expr));
    StatusCode st = TextStatus(value);
    if (st < 122) {
        line.text = OneLine(ToUtf8(value));
        line.ok = true;
    } else {
        line.text = StatusMessageLine(rt, st);
    }
    ReleaseToMark(rt, m);
    return line;
}

// Parses -C, --lang and --precis and starts one run-time. It evaluates every remaining argument in
// order in that same run-time, so assignments carry over, and prints one line for each.
int RunEvalCommand(int argc, char** argv) {
    EvalOptions options;
    CommandOptions spec;
    spec.command = "eval";
    spec.help = kEvalHelp;
    spec.valued = {"-C", "--lang", "--precis"};
    spec.unknown = "unknown option (write -- before an expression that starts with '-'):";
    int i = 0;
    int code = ReadOptions(argc, argv, spec, [&](std::string_view option, const char* v) {
        if (option == "-C") {
            options.folder = v;
        } else if (option == "--lang") {
            options.language = v;
        } else {
            // strtol must use the whole argument: "3x" and an empty value are refused, and so is
            // anything outside 0 to 18.
            char* end = nullptr;
            long p = std::strtol(v, &end, 10);
            if (!*v || *end || p < 0 || p > 18) return UsageError("--precis takes 0 to 18, not", v);
            options.precision = static_cast<int>(p);
        }
        return 0;
    }, &i);
    if (code >= 0) return code;
    if (i >= argc) return UsageError("no expression given", nullptr);

    Runtime rt;
    LogDataToStderr(rt);
    if (StatusCode st = EvalStart(rt, options)) {
        std::string error = rt.area.data ? ToUtf8(ErrorText(rt, st)) : std::string();
        std::fprintf(stderr, "tessera eval: the run-time did not start: %u %s\n", unsigned(st), error.c_str());
        return 1;
    }
    // A failed expression does not stop the ones after it; it only makes the exit code 1.
    bool allOk = true;
    for (; i < argc; ++i) {
        EvalLine line = EvalOneLine(rt, argv[i]);
        std::fwrite(line.text.data(), 1, line.text.size(), stdout);
        std::fputc('\n', stdout);
        allOk = allOk && line.ok;
    }
    std::fflush(stdout);
    return allOk ? 0 : 1;
}

}  // namespace tessera::tool
