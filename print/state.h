// What the output devices keep for the whole run: the printer records of the
// printer parameter file, read once on first use.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace tessera {

constexpr int kPrinterFields = 12;
using PrinterRecord = std::array<std::string, kPrinterFields>;

struct PrintState {
    bool printersRead = false;
    // Record n - 1 is printer n; printer 0 is built in.
    std::vector<PrinterRecord> printers;
};

}  // namespace tessera
