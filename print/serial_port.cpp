// Serial ports: not in this build yet (see serial_port.h).
#include "print/serial_port.h"
#include "print/runtime.h"

#include "core/errors.h"

namespace tessera {

StatusCode SerialPortOpen(PrintLayer& rt, TextRef name, std::uint16_t* port) {
    *port = 0xFFFF;
    RecordErrorText(rt, ST_DEVICETIMEOUT, name, false);
    return RecordError(rt, 1, MOD_DEVICES, ST_DEVICETIMEOUT, ST_DEVICETIMEOUT);
}

StatusCode SerialPortWrite(PrintLayer&, std::uint16_t, TextRef) { return ST_DEVICEIOERROR; }

StatusCode SerialPortClose(PrintLayer&, std::uint16_t) { return ST_OK; }

}  // namespace tessera
