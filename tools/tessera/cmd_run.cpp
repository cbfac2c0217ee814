// tessera run: runs one entry of a procedure file in a fresh run-time and
// prints the value that its END hands back.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/mem.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "platform/cp1252.h"
#include "proc/runner.h"
#include "tools/tessera/commands.h"

namespace tessera::tool {

namespace {

const char kRunHelp[] =
    "usage: tessera run [-C DIR] [--trace] FILE ENTRY [ARG...]\n"
    "\n"
    "Runs the entry point ENTRY (a DEF_FN name) of the procedure file FILE in one\n"
    "run-time and prints the value that the entry hands back at its END: the value\n"
    "of the last expression statement it ran, or an empty line.\n"
    "\n"
    "Each ARG is an expression, evaluated like an argument of CALL, and is bound by\n"
    "the entry's LOCALVARS statement: write texts in quotes, as in\n"
    "  tessera run PROCS.PRC TOTAL 12 \"'north'\"\n"
    "Variables that the run creates are discarded at its end.\n"
    "\n"
    "options:\n"
    "  -C DIR    run in the application folder DIR (FILE is looked up there)\n"
    "  --trace   append a record of every statement run to PrcLog.txt in the\n"
    "            application folder\n"
    "  --help    show this text\n"
    "\n"
    "Exit status: 0 when the entry ran; 1 after printing '!STATUS message' when\n"
    "it failed with a status of 122 or more; 2 for a wrong command line.\n";

std::string Outside(TextRef t) { return platform::Cp1252ToUtf8(t.ok() ? t.view() : ""); }

// A message for the terminal: its CR LF line breaks as LF.
std::string OutsideMessage(TextRef t) {
    std::string s = t.ok() ? t.str() : std::string();
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return platform::Cp1252ToUtf8(out);
}

int Usage() {
    std::fputs(kRunHelp, stderr);
    return 2;
}

}  // namespace

int CmdRun(int argc, char** argv) {
    std::string folder;
    bool trace = false;
    int i = 0;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kRunHelp, stdout);
            return 0;
        }
        if (!std::strcmp(a, "-C")) {
            if (i + 1 >= argc) return Usage();
            folder = argv[++i];
        } else if (!std::strcmp(a, "--trace")) {
            trace = true;
        } else if (!std::strcmp(a, "--")) {
            ++i;
            break;
        } else if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "tessera run: unknown option '%s'\n", a);
            return Usage();
        } else {
            break;
        }
    }
    if (argc - i < 2) return Usage();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::current_path(folder, ec);
        if (ec) {
            std::fprintf(stderr, "tessera run: cannot use folder '%s': %s\n", folder.c_str(),
                         ec.message().c_str());
            return 2;
        }
    }
    std::string file = platform::Utf8ToCp1252(argv[i]);
    std::string entry = platform::Utf8ToCp1252(argv[i + 1]);
    std::vector<std::string> args;
    for (int k = i + 2; k < argc; ++k) args.push_back(platform::Utf8ToCp1252(argv[k]));
    if (args.size() > kMaxCallArguments) {
        std::fprintf(stderr, "tessera run: at most %u arguments\n", unsigned(kMaxCallArguments));
        return 2;
    }

    Runtime rt;
    MemConfigure(rt, 512, 0xFFFF);
    if (StatusCode st = CoreStart(rt)) {
        std::printf("!%u %s\n", unsigned(st), OutsideMessage(StatusName(st)).c_str());
        return 1;
    }
    // The application folder is the current one.
    AreaMark m = TakeMark(rt);
    SlotSet(rt, 0, 5, CurrentDir(rt));
    ReleaseToMark(rt, m);
    // The application's data dictionary is loaded here once data files are
    // part of the run-time; procedures that name data files need it.
    if (trace) SysSlotBits(rt, kTraceSlot, kTraceBit, true);

    std::vector<TextRef> refs;
    for (const std::string& a : args) refs.push_back(TextView(a));
    StatusCode st = CallProcedure(rt, TextView(entry), TextView(file), RUN_LOCAL | RUN_RESULT,
                                  refs.data(), static_cast<std::uint16_t>(refs.size()));
    if (st >= 122) {
        std::printf("!%u %s\n", unsigned(st), OutsideMessage(ErrorText(rt, st)).c_str());
        return 1;
    }
    TextRef value = SlotPopCopy(rt, kResultStack);
    std::printf("%s\n", Outside(value).c_str());
    return 0;
}

}  // namespace tessera::tool
