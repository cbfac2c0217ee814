// Platform printing as the output devices see it: raw jobs spooled to a named
// printer and pages drawn on a printer chosen in the print dialog ("WINPRN").
// Both are used only while bit 128 of _SYSCOMPAT is set.
//
// This build has no platform printer yet: no name is a known printer, and
// opening a job answers 163 with the printer's name, as for a printer that is
// not installed. Platform printing (CUPS) fills these functions in.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct PrintLayer;

// Whether a device name is an installed platform printer.
bool PlatformPrinterKnown(PrintLayer& rt, TextRef name);
// Starts a raw job (drawn: a drawn document from the print dialog) named by
// the application's description; the job's handle in *job.
StatusCode PlatformPrintOpen(PrintLayer& rt, TextRef printer, bool drawn, std::uint16_t* job);
// Sends the bytes of a raw job, or draws the text of a drawn one; 172 when
// the platform refuses.
StatusCode PlatformPrintWrite(PrintLayer& rt, std::uint16_t job, TextRef bytes);
// Ends the page and the document and closes the printer.
StatusCode PlatformPrintClose(PrintLayer& rt, std::uint16_t job);

}  // namespace tessera
