// What the output devices keep for the whole run: the printer records of the
// printer parameter file, read once on first use.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessera {

constexpr int kPrinterFields = 12;
using PrinterRecord = std::array<std::string, kPrinterFields>;

struct PrintState {
    bool printersRead = false;
    // Record n - 1 is printer n; printer 0 is built in.
    std::vector<PrinterRecord> printers;
    // The message pop-up and its text, 0 when none is shown.
    std::uint32_t popup = 0;
    std::uint32_t popupText = 0;
};

}  // namespace tessera
