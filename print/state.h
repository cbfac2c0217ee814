// What the output devices keep for the whole run: the printer records of the
// printer parameter file, read once on first use, and the platform print job.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drawn_pages.h"
#include "platform/print_queues.h"
#include "print/drawn_text.h"

namespace tessera {

constexpr int kPrinterFields = 12;
using PrinterRecord = std::array<std::string, kPrinterFields>;

// The one platform print job of the run (raw bytes for a queue, or drawn
// pages for a queue or a PDF file).
struct PlatformJob {
    bool open = false;
    bool drawn = false;
    bool toQueue = false;           // the job goes to a print queue (else drawn into a PDF file)
    platform::QueueJob queue;       // at the queue: the raw bytes, or the drawn PDF
    std::string pdf;                // drawn: the PDF file written (a temporary one for a queue)
    std::unique_ptr<platform::DrawnPages> pages;
    DrawnPen pen;
};

struct PrintState {
    bool printersRead = false;
    // Record n - 1 is printer n; printer 0 is built in.
    std::vector<PrinterRecord> printers;
    PlatformJob job;
    // The message pop-up and its text, 0 when none is shown.
    std::uint32_t popup = 0;
    std::uint32_t popupText = 0;
};

}  // namespace tessera
