// Print documents: a text file that says, line by line, what to print for
// the records of the current data file (fixed text, columns filled by
// expressions, conditional lines, detail blocks repeated over records, page
// breaks with repeated headers and footers, column totals), run against an
// output device.
//
//     DocumentRequest req;
//     req.device = "report.txt /LP=20 /WD=60";
//     req.document = "QVARTLST.PDC";
//     StatusCode st = PrintDocument(rt, req);
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "print/devices.h"

namespace tessera {

struct PrintLayer;

// Line markers: the first one met sets the line's kind; the same character
// twice marks a line repeated by the break walk (a page footer).
constexpr char kMarkOrdinary = 0x17;
constexpr char kMarkRelative = 0x18;
constexpr char kMarkBlock = 0x19;

enum DocLineKind : std::uint8_t {
    LINE_PLAIN = 0,      // no marker: the template printed as it stands
    LINE_ORDINARY = 1,
    LINE_RELATIVE = 4,
    LINE_BLOCK = 16,
};

// One document line, read once when the document is loaded.
struct DocLine {
    int pageLine = 0;        // columns 1-2; 0 marks a flowing, conditional line
    int column = 1;          // columns 3-5
    std::string condition;   // of a flowing line
    std::string templ;       // column pictures separated by '|'
    std::string expressions; // one per column, separated by ','
    std::string options;     // from the first " /" on
    std::uint8_t kind = LINE_PLAIN;
    bool repeat = false;
};

// `:INCLUDE` nests at most this deep; deeper stops the loading with 129.
constexpr int kIncludeDepth = 16;

// Reads a document file and expands its directives; lines are appended to
// *lines. 164 with the name when the file is missing, 0xFFFF when a
// directive's file cannot be read, 129 when includes nest too deep.
StatusCode LoadDocument(PrintLayer& rt, const std::string& name, std::vector<DocLine>* lines);
// Splits one line of a document into its parts.
DocLine ParseDocLine(const std::string& text);

// What a print run is asked to do.
struct DocumentRequest {
    std::string device;      // device string
    std::string document;    // document file name
    std::string settings;    // DOCSETS$: start, pass, repeat, extra condition
    std::string condition;   // the caller's record condition
    std::string upperKey;    // the upper key text; empty: field 1 of the current record
    std::string progress;    // "", "PROGRESS", "NONE" or an expression
    std::string copies;      // the extra-copies expression (COUNTER$)
    PrintDevice* callerDevice = nullptr;  // an open device to print on, kept open
};

// Runs a print document (see the request). 127 when the start condition is
// false (nothing printed, no device opened); results of 122 or less are 0.
StatusCode PrintDocument(PrintLayer& rt, const DocumentRequest& request);

// A text as a literal of the language that reads back as exactly that text,
// whatever quotes it holds ('O''BRIEN' cannot end the literal early).
std::string QuoteLiteral(const std::string& text);
// Conditions joined with "&&", each in parentheses; empty ones left out.
std::string JoinConditions(const std::vector<std::string>& parts);

}  // namespace tessera
