// Report runs: a named parameter set says which print document to print, on
// which device, over which range of records of which files, under which
// condition, and which limits to ask the user for first ("Report Limits
// Capture"). The menus' Report task and the tessera report command come here.
#pragma once
#include <cstdint>
#include <string>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct PrintLayer;

// Caller flags of RunReport.
enum ReportFlags : int {
    REPORT_WINDOW_PARAMS = 1,  // parameters of the current window; LIMITS$ empty: fields 1 and 2
    REPORT_NO_DIALOG = 2,      // the limits were asked already: no dialog, no repeating
    REPORT_LIMITS_FIRST = 4,   // a menu entry: ask for the limits before the run
};

// What a run without windows takes instead of the dialog's answers.
struct ReportBatch {
    bool active = false;       // no windows: the limits come from here
    bool hasLimits = false;
    std::string low, high;     // the lower and upper keys
    std::string device;        // instead of DEVICE$ when not empty
};

// Runs the report whose parameters are the current parameter text (the top
// of text slot table 31). A user cancel (122) is reported as 0.
StatusCode RunReport(PrintLayer& rt, const std::string& device, const std::string& document,
                     const std::string& settings, const std::string& open, const std::string& extraCondition,
                     int flags, const ReportBatch* batch = nullptr);

// The device string to use: the one given when it names a device, else PRN$,
// else "reports.txt" in the current folder (the user is told so); the given
// options are kept after the name.
std::string DefaultDevice(PrintLayer& rt, const std::string& device);

// The Report task of a menu entry: "FILE.PPN,FLAGS" (a parameter set),
// five or more items (a parameter screen), or a quick report
// "DEVICE,DOCUMENT[,FILE=files]".
StatusCode ReportTask(PrintLayer& rt, TextRef rest);

// Runs a report from a parameter file (all its lines one parameter set)
// without windows. 164 with the name when the file is not there.
StatusCode ReportFromParameterFile(PrintLayer& rt, const std::string& file, int flags,
                                   const ReportBatch* batch);

struct ProcLayer;
// The REPORT statement of procedures:
//     REPORT "QVARTLST.PPN"[, flags]                 a parameter set
//     REPORT device, document[, settings[, open[, condition[, flags]]]]
// the second form with the running procedure's parameters. Registered as
// the handler of the command with SetCommandHandlerFor.
StatusCode ReportCommand(ProcLayer& rt, std::uint16_t code, std::uint16_t argc, const std::uint8_t* kinds,
                         const std::int16_t* ints, const TextRef* texts);
// Registers ReportCommand.
void InstallReportCommand(PrintLayer& rt);

// Reads a parameter file as one parameter set: its lines joined with ':',
// a leading two-digit section number and blank dropped, remarks ("99")
// left out. False when the file cannot be read.
bool ReadParameterSet(PrintLayer& rt, const std::string& file, std::string* params);

}  // namespace tessera
