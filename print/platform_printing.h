// Platform printing as the output devices see it: raw jobs that send the
// report's bytes unchanged to a print queue, and pages drawn with a
// fixed-pitch font ("WINPRN") for a print queue or a PDF file. Both are used
// only while bit 128 of _SYSCOMPAT is set.
//
// The printer of a job: the text of the string variable named after the
// device followed by '$' when it is set (WINPRN$, LPT1$), else the device's
// name; "WINPRN" without WINPRN$ and an empty name mean the default printer
// (LPDEST, PRINTER, else the print system's). A drawn job whose printer ends
// in ".pdf" is drawn into that file. On the desktop a drawn job first shows
// the print dialog, preset with that printer; without a desktop it does not.
//
// A job is created at the queue when it opens and its document is sent when
// it closes: a job that fails, or whose run fails, is cancelled at the queue
// and prints nothing.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct PrintLayer;

// Whether a device name is a print queue of the system.
bool PlatformPrinterKnown(PrintLayer& rt, TextRef name);
// Starts a raw job (drawn: a drawn one) named by the application's
// description; the job's handle in *job. 163 with the name when the queue is
// not there, 141 when no default printer is known, 122 when the print dialog
// is cancelled, 172 when the pages cannot be set up.
StatusCode PlatformPrintOpen(PrintLayer& rt, TextRef printer, bool drawn, std::uint16_t* job);
// The lines per page of a job: for drawn pages those that the page holds, or
// fewer when asked (0: not asked); a page then ends after that many lines.
// For a raw job, what was asked.
std::uint16_t PlatformPrintPageLines(PrintLayer& rt, std::uint16_t job, std::uint16_t asked);
// Takes the bytes of a raw job, or draws the text of a drawn one (the font
// control codes at the start of each piece change the font); 172 when the
// platform refuses.
StatusCode PlatformPrintWrite(PrintLayer& rt, std::uint16_t job, TextRef bytes);
// Ends the document and sends it to the queue (or closes the PDF file); with
// cancel, the job is cancelled at the queue and a PDF file begun is removed.
// 172 when the queue or the file did not take the document.
StatusCode PlatformPrintClose(PrintLayer& rt, std::uint16_t job, bool cancel);

}  // namespace tessera
