// Serial ports as the output devices see them: a device name "COMn:" with its
// settings (speed, data bits, parity letter, stop bits separated by commas,
// as in "COM1:9600,8,N,1") opens a port whose handle takes the device's
// writes.
//
// The ports themselves are those of screens/serial.h: COMn: maps to the path
// in COMn$, else /dev/ttyS<n-1>; a device that cannot be opened is 171 with
// its name.
// With the command-line option MODE=PRNTOFILE serial devices never come here:
// they are written to "unixprn.txt".
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct PrintLayer;

// Opens the port of a "COMn:settings" name; the handle in *port. A status
// above 121 is a failure (171 with the name).
StatusCode SerialPortOpen(PrintLayer& rt, TextRef name, std::uint16_t* port);
// Writes bytes: 171 when the line took nothing for a second, 172 for
// another short write.
StatusCode SerialPortWrite(PrintLayer& rt, std::uint16_t port, TextRef bytes);
StatusCode SerialPortClose(PrintLayer& rt, std::uint16_t port);

}  // namespace tessera
