// Serial printers: the output devices' side of the serial ports of
// screens/serial.h.
#include "print/serial_port.h"

#include "print/runtime.h"
#include "screens/serial.h"

namespace tessera {

StatusCode SerialPortOpen(PrintLayer& rt, TextRef name, std::uint16_t* port) {
    int slot = -1;
    StatusCode st = SerialOpen(rt, name, false, &slot);
    *port = st == ST_OK ? static_cast<std::uint16_t>(slot) : 0xFFFF;
    return st;
}

StatusCode SerialPortWrite(PrintLayer& rt, std::uint16_t port, TextRef bytes) {
    return SerialWrite(rt, port, bytes);
}

StatusCode SerialPortClose(PrintLayer& rt, std::uint16_t port) { return SerialClose(rt, port); }

}  // namespace tessera
