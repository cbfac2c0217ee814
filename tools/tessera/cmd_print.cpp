// tessera print: opens an output device, writes lines to it and finishes and
// closes it, as a report run does with its document's lines.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "host/runtime.h"
#include "expr/eval.h"
#include "platform/cp1252.h"
#include "print/devices.h"
#include "screens/windows.h"
#include "tools/tessera/commands.h"
#include "tools/tessera/eval_session.h"
#include "tools/tessera/options.h"

namespace tessera::tool {

namespace {

// The text that ReadOptions receives through spec.help for --help.
const char kPrintHelp[] =
    "usage: tessera print [-C DIR] [--let STATEMENT]... [--] DEVICE [LINE...]\n"
    "\n"
    "Opens the output device named by the device string DEVICE (a name and the\n"
    "options /LP=lines /WD=width /ST=step /VW=Y), writes each LINE followed by a\n"
    "line end, then finishes and closes the device. Each LINE is an expression of\n"
    "the application language whose text is written: quote plain texts, as in\n"
    "  tessera print report.txt \"'Invoice 101'\" \"'Total: '+'2.50'\"\n"
    "FN$CHRS(15) and the other printer control codes reach a printer port as its\n"
    "printer's sequences (from QXPRNP00.DAT) and are removed elsewhere.\n"
    "\n"
    "Devices: CON (or an empty string) shows the lines in the report window (the\n"
    "window system chosen by TESSERA_UI); LPT1 to LPT6 write to the path in the\n"
    "variable LPTn$, else /dev/usb/lp<n-1> or /dev/lp<n-1>; any other name is a\n"
    "text file, replaced, or appended to when it ends in .log or .out.\n"
    "\n"
    "With bit 128 of _SYSCOMPAT set (--let _SYSCOMPAT=128) the system's printers\n"
    "(CUPS) are devices too: the name of a print queue gets the lines as a raw\n"
    "job, byte for byte; WINPRN draws them on pages in a fixed-pitch font and\n"
    "sends them as a PDF to the queue named by WINPRN$, else to the default\n"
    "printer (LPDEST, PRINTER, else the print system's), or writes them to the\n"
    "PDF file WINPRN$ names when it ends in .pdf. FN$CHRS(28) starts bold text.\n"
    "\n"
    "options:\n"
    "  -C DIR          load the application in DIR: its printer parameter file\n"
    "                  and its data files are used\n"
    "  --let STATEMENT run an assignment first, for example --let 'LPT1$=\"/tmp/p\"'\n"
    "  --              ends the options\n"
    "  --help          this text\n"
    "\n"
    "exit status: 0 when everything was written, 1 when the device or a line\n"
    "failed ('!', the status and its message are printed), 2 for a usage error.\n";

// Every usage error of this command is reported under the name "print", and the shared helper's
// result is returned as the exit code.
int UsageError(const char* what, const char* arg) { return tool::UsageError("print", what, arg); }

// Reports a failed status as one line on standard output, in the form "!", the status, a blank and
// its message. It flushes the line at once and gives exit code 1.
int Failed(Runtime& rt, StatusCode st) {
    std::string line = StatusMessageLine(rt, st);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    return 1;
}

}  // namespace

// The device is opened only after the run-time has started, the --let statements have run and, for
// a screen device, the window system is up. Each remaining argument then becomes one written line,
// and DeviceEnd is reached whenever the device opened.
int CmdPrint(int argc, char** argv) {
    EvalOptions options;
    std::vector<std::string> lets;
    CommandOptions spec;
    spec.command = "print";
    spec.help = kPrintHelp;
    spec.valued = {"-C", "--let"};
    int i = 0;
    // Only -C and --let take values here, so any option other than -C that reaches the callback is
    // --let. A result of 0 or more from ReadOptions is the exit code to stop with; i receives the
    // index of the first argument that is not an option.
    int code = ReadOptions(argc, argv, spec, [&](std::string_view option, const char* value) {
        if (option == "-C")
            options.folder = value;
        else
            lets.push_back(platform::Utf8ToCp1252(value));
        return 0;
    }, &i);
    if (code >= 0) return code;
    // The device is the first argument after the options; everything after it is a line to write.
    if (i >= argc) return UsageError("a device is needed", nullptr);
    std::string device = platform::Utf8ToCp1252(argv[i++]);

    Runtime rt;
    if (StatusCode st = EvalStart(rt, options)) {
        // The message text needs the run-time's area, so when the area was never set up only the
        // status number is printed.
        std::string error = rt.area.data ? StatusMessageLine(rt, st) : std::to_string(st);
        std::fprintf(stderr, "tessera print: the run-time did not start: %s\n", error.c_str());
        return 1;
    }
    // The recorded error is reset so that a later failure's message describes that failure and not
    // something left from start-up.
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
    for (const std::string& let : lets)
        if (StatusCode st = ExecStatement(rt, TextView(let)); st >= 122) return Failed(rt, st);
    // Only a screen device, such as CON or an empty name, needs the window system, so files and
    // printer ports work without it.
    if (DeviceClass(rt, TextView(DeviceName(TextView(device)))) & DEV_SCREEN) {
        if (WindowsStart(rt) != ST_OK) {
            std::string problem = platform::WindowSystemProblem("tessera print");
            std::fputs(problem.c_str(), stderr);
            return 1;
        }
    }
    PrintDevice dev;
    // 122: the print dialog was cancelled.
    if (StatusCode st = DeviceOpen(rt, TextView(device), &dev); st >= 122) return Failed(rt, st);
    StatusCode st = ST_OK;
    // The loop stops at the first status of 128 or more. An expression ending with 122 to 127
    // writes nothing, and its status is cleared so the next line still runs.
    for (; i < argc && st < 128; ++i) {
        // The mark and its release reclaim the area space taken by each line's evaluation, so many
        // lines do not pile up in it.
        AreaMark m = TakeMark(rt);
        std::string expr = platform::Utf8ToCp1252(argv[i]);
        TextRef value = EvalText(rt, TextView(expr));
        st = TextStatus(value);
        // Each line gets CR LF appended, whatever the device.
        if (st < 122) st = DeviceWrite(rt, dev, TextView(value.str() + "\r\n"));
        else if (st < 128) st = ST_OK;
        ReleaseToMark(rt, m);
    }
    // DeviceEnd also runs after a failed write. It receives the loop's status and returns the one
    // that decides the exit code.
    st = DeviceEnd(rt, dev, st);
    // Only 128 or more counts as a failure here; a status from 122 to 127 still exits with 0.
    if (st >= 128) return Failed(rt, st);
    return 0;
}

}  // namespace tessera::tool
