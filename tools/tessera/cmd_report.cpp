// tessera report: runs a report of an application without windows, so that
// reports can be scheduled; the limits come from --limits, else every record
// is in range.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "expr/eval.h"
#include "host/runtime.h"
#include "platform/cp1252.h"
#include "print/devices.h"
#include "print/report.h"
#include "tools/tessera/commands.h"
#include "tools/tessera/eval_session.h"
#include "tools/tessera/options.h"

namespace tessera::tool {

namespace {

// The text that ReadOptions receives through spec.help for --help.
const char kReportHelp[] =
    "usage: tessera report [-C DIR] PARAMSET [--device DEVICE] [--limits LOW,HIGH]\n"
    "                      [--let ASSIGNMENT]...\n"
    "\n"
    "Runs the report described by the parameter set PARAMSET (the file PARAMSET.PPN\n"
    "of the application: DOCNAME$, DEVICE$, OPEN$, COND$, INDEX%, LIMITS$,\n"
    "DOCSETS$, COUNTER$ ...) without windows. No limits dialog is shown: the\n"
    "range is LOW to HIGH of --limits, or every record.\n"
    "\n"
    "options:\n"
    "  -C DIR             the application folder (default: the current one)\n"
    "  --device DEVICE    print there instead of DEVICE$, for example\n"
    "                     --device 'articles.txt /LP=60 /WD=80'\n"
    "  --limits LOW,HIGH  the lower and upper keys of the range\n"
    "  --let ASSIGNMENT   an assignment run before the report, for example\n"
    "                     --let _SYSCOMPAT=128 (the system's print queues)\n"
    "  --help             this text\n"
    "\n"
    "A report that needs the screen (the device CON) or an answer from the user\n"
    "fails with a message. exit status: 0 when the report was printed, the\n"
    "run-time's status (for example 164: the parameter set does not exist, 127:\n"
    "no record in range) when it failed, 2 for a usage error.\n";

// Every usage error of this command is reported under the name "report".
int UsageError(const char* what, const char* arg) { return tool::UsageError("report", what, arg); }

// Collects what BatchAsk saw during the report. It is passed to BatchAsk as its context, and
// CmdReport reads it after the run.
struct Asked {
    // Set once any box asked for a choice, which BatchAsk can only answer with Cancel.
    bool unanswered = false;
    // The text of the first such box only; later ones do not replace it.
    std::string text;
};

// Without windows an information box is a line on standard error; a box that
// asks for a choice cannot be answered.
AskButton BatchAsk(CoreLayer&, TextRef text, TextRef, std::uint8_t kind, void* context) {
    // The context is the Asked that CmdReport registered with SetAskHandler.
    auto* asked = static_cast<Asked*>(context);
    // A text that failed to build prints as an empty message rather than being read.
    std::string t = platform::Cp1252ToUtf8(text.ok() ? text.str() : std::string());
    // Only the three OK-only kinds are plain notices: they are printed and answered with Ok, so
    // the report carries on.
    if (kind == ASK_OK_INFO || kind == ASK_OK_WARNING || kind == ASK_OK_ERROR) {
        std::fprintf(stderr, "tessera report: %s\n", t.c_str());
        return AskButton::Ok;
    }
    // Only the first unanswerable question is kept, so the message names what first stopped the
    // run.
    if (!asked->unanswered) {
        asked->unanswered = true;
        asked->text = t;
    }
    // Every question that needs a choice gets Cancel.
    return AskButton::Cancel;
}

}  // namespace

// Reads the options around the parameter set and starts the run-time with the application folder.
// It installs BatchAsk, runs the --let statements and rejects a screen device. It then runs the
// report and turns an unanswered question or a status of 122 or more into a message and an exit
// code.
int CmdReport(int argc, char** argv) {
    EvalOptions options;
    ReportBatch batch;
    // The batch settings reach ReportFromParameterFile at the end. Its device stays empty and
    // hasLimits false unless the options set them.
    batch.active = true;
    std::string paramset;
    std::vector<std::string> lets;
    CommandOptions spec;
    spec.command = "report";
    spec.help = kReportHelp;
    spec.valued = {"-C", "--device", "--limits", "--let"};
    // Shared by both ReadOptions calls. With four valued options, the last branch is always
    // --limits.
    auto take = [&](std::string_view option, const char* value) {
        std::string v = value;
        if (option == "-C") {
            options.folder = v;
        } else if (option == "--device") {
            batch.device = platform::Utf8ToCp1252(v);
            // An empty device is how "no --device" is marked later, so an empty value is refused
            // rather than silently ignored.
            if (batch.device.empty()) return UsageError("an empty device:", value);
        } else if (option == "--let") {
            lets.push_back(platform::Utf8ToCp1252(v));
        } else {
            // The split is at the first comma: "100,200" gives low "100" and high "200", "A,B,C"
            // gives high "B,C", and ",200" gives an empty low.
            std::size_t comma = v.find(',');
            if (comma == std::string::npos) return UsageError("--limits needs LOW,HIGH:", value);
            batch.hasLimits = true;
            batch.low = platform::Utf8ToCp1252(v.substr(0, comma));
            batch.high = platform::Utf8ToCp1252(v.substr(comma + 1));
        }
        return 0;
    };
    // The options may come before and after the parameter set.
    int i = 0;
    if (int code = ReadOptions(argc, argv, spec, take, &i); code >= 0) return code;
    if (i < argc) paramset = platform::Utf8ToCp1252(argv[i++]);
    if (int code = ReadOptions(argc, argv, spec, take, &i); code >= 0) return code;
    // Anything left over after the second pass is a second parameter set.
    if (i < argc) return UsageError("one parameter set only:", argv[i]);
    if (paramset.empty()) return UsageError("a parameter set is needed", nullptr);
    // A name without a dot gets the parameter-set extension: "ARTICLES" becomes "ARTICLES.PPN",
    // while "ARTICLES.TXT" is kept as written.
    if (paramset.find('.') == std::string::npos) paramset += ".PPN";
    // An empty folder becomes ".", so EvalStart always loads an application; it loads one only for
    // a non-empty folder.
    if (options.folder.empty()) options.folder.assign(1, '.');

    Runtime rt;
    if (StatusCode st = EvalStart(rt, options)) {
        std::string error = rt.area.data ? StatusMessageLine(rt, st) : std::to_string(st);
        std::fprintf(stderr, "tessera report: the run-time did not start: %s\n", error.c_str());
        // A start-up status of 128 or more becomes the exit code itself; anything else gives 1.
        return st >= 128 ? st : 1;
    }
    Asked asked;
    // The handler is installed before any --let runs, so no statement or report step can reach a
    // dialog.
    SetAskHandler(rt, &BatchAsk, &asked);
    // The recorded error is reset so that a later message describes the report and not start-up.
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
    for (const std::string& let : lets) {
        // A failing assignment prints its message and returns its status as the exit code, before
        // the report starts.
        if (StatusCode st = ExecStatement(rt, TextView(let)); st >= 122) {
            std::string line = StatusMessageLine(rt, st);
            std::fprintf(stderr, "tessera report: --let %s: %s\n", platform::Cp1252ToUtf8(let).c_str(), line.c_str());
            return st;
        }
    }
    // Only a --device value is checked here; a DEVICE$ from the parameter set is not examined by
    // this code.
    if (!batch.device.empty() && (DeviceClass(rt, TextView(DeviceName(TextView(batch.device)))) & DEV_SCREEN)) {
        std::fprintf(stderr, "tessera report: the device CON is the screen, which needs windows: name a file "
                             "or a printer with --device\n");
        return 2;
    }
    // The 0 argument and the batch settings go straight to the report run; limits, when given,
    // replace the limits dialog.
    StatusCode st = ReportFromParameterFile(rt, paramset, 0, &batch);
    // An unanswered question is reported ahead of the status, because the Cancel that BatchAsk
    // gave is its cause. The exit code is the status when it is 128 or more, else ST_USERCANCELED.
    if (asked.unanswered) {
        std::fprintf(stderr, "tessera report: %s: the report needs an answer that a run without windows cannot "
                             "give: %s\n", paramset.c_str(), asked.text.c_str());
        return st >= 128 ? st : ST_USERCANCELED;
    }
    // Statuses below 122 count as a printed report and exit with 0.
    if (st >= 122) {
        std::string line = StatusMessageLine(rt, st);
        std::fprintf(stderr, "tessera report: %s: %s\n", paramset.c_str(), line.c_str());
        return st;
    }
    return 0;
}

}  // namespace tessera::tool
