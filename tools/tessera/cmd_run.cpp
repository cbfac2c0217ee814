// tessera run: runs one entry of a procedure file in a fresh run-time and
// prints the value that its END hands back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "platform/cp1252.h"
#include "platform/interrupt.h"
#include "proc/runner.h"
#include "tools/tessera/commands.h"
#include "tools/tessera/eval_session.h"
#include "tools/tessera/options.h"

namespace tessera::tool {

namespace {

// The text that ReadOptions receives through spec.help for --help.
const char kRunHelp[] =
    "usage: tessera run [-C DIR] [--trace] [--] FILE ENTRY [ARG...]\n"
    "\n"
    "Runs the entry point ENTRY (a DEF_FN name) of the procedure file FILE in one\n"
    "run-time and prints the value that the entry hands back at its END: the value\n"
    "of the last expression statement it ran (a number written in decimal), or an\n"
    "empty line; a carriage return or line feed inside it is written as \\r or \\n.\n"
    "When the run fails with a status of 122 or more, '!', the status in decimal,\n"
    "a blank and the status's error text (with the failing line) are printed\n"
    "instead.\n"
    "\n"
    "Each ARG is an expression, evaluated like an argument of CALL, and is bound by\n"
    "the entry's LOCALVARS statement; write texts in quotes, as in\n"
    "  tessera run PROCS.PRC TOTAL 12 \"'north'\"\n"
    "Variables that the run creates are discarded at its end. Arguments are read\n"
    "as UTF-8 and turned into Windows-1252; the value is written back as UTF-8.\n"
    "\n"
    "options:\n"
    "  -C DIR    load the application in DIR as start-up does: DIR becomes the\n"
    "            default folder, in which FILE is found\n"
    "  --trace   append a record of every statement run (line number, keyword,\n"
    "            statement) to PrcLog.txt in the current folder\n"
    "  --        ends the options\n"
    "  --help    this text\n"
    "\n"
    "Ctrl+C stops a run that does not end (a loop that never ends, a label that\n"
    "jumps to itself): '!122 User Canceled' names the procedure and the line.\n"
    "\n"
    "exit status: 0 when the entry ran, 1 when it failed, 122 when it was stopped\n"
    "with Ctrl+C, 2 for a usage error.\n";

// A text that failed to build becomes empty rather than being read.
std::string ToUtf8(TextRef t) { return platform::Cp1252ToUtf8(t.ok() ? t.view() : ""); }

// A value on one line: CR and LF written as escapes.
std::string ValueLine(TextRef t) {
    // For example, a value of A, CR, LF, B is written as A\r\nB, with a literal backslash in each
    // escape.
    std::string out;
    for (char c : ToUtf8(t)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Every usage error of this command is reported under the name "run".
int UsageError(const char* what, const char* arg) { return tool::UsageError("run", what, arg); }

}  // namespace

// Reads the options, the file, the entry and up to kMaxCallArguments expression arguments. It
// starts a run-time, calls the entry with interrupts caught, and prints either the value popped
// from kResultStack or the status line.
int CmdRun(int argc, char** argv) {
    EvalOptions options;
    bool trace = false;
    CommandOptions spec;
    spec.command = "run";
    spec.help = kRunHelp;
    spec.valued = {"-C"};
    spec.flags = {"--trace"};
    int i = 0;
    // -C is the only valued option and --trace the only flag, so every other option that reaches
    // the callback is --trace.
    int code = ReadOptions(argc, argv, spec, [&](std::string_view option, const char* value) {
        if (option == "-C")
            options.folder = value;
        else
            trace = true;
        return 0;
    }, &i);
    if (code >= 0) return code;
    // argc - i counts the arguments after the options. The first two are the file and the entry;
    // the rest are the call's arguments.
    if (argc - i < 2) return UsageError("a procedure file and an entry are needed", nullptr);
    // The count is checked here, which also keeps the uint16_t cast of the argument count at the
    // call exact.
    if (argc - i - 2 > kMaxCallArguments) return UsageError("at most 16 arguments", nullptr);
    std::string file = platform::Utf8ToCp1252(argv[i]);
    std::string entry = platform::Utf8ToCp1252(argv[i + 1]);
    std::vector<std::string> args;
    for (int k = i + 2; k < argc; ++k) args.push_back(platform::Utf8ToCp1252(argv[k]));

    Runtime rt;
    // The log is redirected before EvalStart, so messages logged while the application loads also
    // reach standard error.
    LogDataToStderr(rt);
    if (StatusCode st = EvalStart(rt, options)) {
        // The error text needs the run-time's area; without it only the number is printed.
        std::string error = rt.area.data ? ToUtf8(ErrorText(rt, st)) : std::string();
        std::fprintf(stderr, "tessera run: the run-time did not start: %u %s\n", unsigned(st),
                     error.c_str());
        return 1;
    }
    // The trace bit is set in the run-time's SYS_TRACE slot after start-up, so tracing covers only
    // the procedure call.
    if (trace) SysSlotBits(rt, SYS_TRACE, kTraceBit, true);
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);

    // Ctrl+C stops the procedure at its next statement, not the process.
    platform::CatchInterrupt();
    // The views point into args, which is not changed again, so they stay valid through the call.
    std::vector<TextRef> refs;
    for (const std::string& a : args) refs.push_back(TextView(a));
    // RUN_LOCAL and RUN_RESULT go to CallProcedure with the entry, the file and the argument
    // views, and the entry's result is expected on kResultStack afterwards.
    StatusCode st = CallProcedure(rt, TextView(entry), TextView(file), RUN_LOCAL | RUN_RESULT,
                                  refs.data(), static_cast<std::uint16_t>(refs.size()));
    // Exactly one line is printed either way: the failure's status line, or the value popped from
    // kResultStack written on one line.
    std::string line = st >= 122 ? StatusMessageLine(rt, st) : ValueLine(SlotPopCopy(rt, kResultStack));
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // A Ctrl+C stop keeps its own status as the exit code (ST_USERCANCELED); every other failure
    // of 122 or more exits with 1.
    if (st == ST_USERCANCELED) return ST_USERCANCELED;
    return st >= 122 ? 1 : 0;
}

}  // namespace tessera::tool
