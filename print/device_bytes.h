// The bytes a device receives for a text, and how many columns it prints.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tessera {

// The printer field (0 to 9) of a control code, -1 for other bytes.
int ControlCodeField(unsigned char c);
// The code a printer port knows a character by (º Ñ ñ á é í ó ú), else c.
unsigned char PortChar(unsigned char c);
// The text for a device: on a port, characters translated and each control
// code replaced by its sequence (sequences[0..9]); elsewhere control codes
// removed and everything else kept.
std::string DeviceBytes(std::string_view text, bool port, const std::string* sequences);
// The columns a text prints: control codes, CR and LF take none.
std::size_t PrintedColumns(std::string_view text);

}  // namespace tessera
