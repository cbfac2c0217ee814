// Platform printing: not in this build yet (see platform_printing.h).
#include "print/platform_printing.h"
#include "print/runtime.h"

#include "core/errors.h"

namespace tessera {

bool PlatformPrinterKnown(PrintLayer&, TextRef) { return false; }

StatusCode PlatformPrintOpen(PrintLayer& rt, TextRef printer, bool, std::uint16_t* job) {
    *job = 0xFFFF;
    RecordErrorText(rt, ST_BADINPUTDATA, printer, false);
    return RecordError(rt, 1, MOD_DEVICES, ST_BADINPUTDATA, ST_BADINPUTDATA);
}

StatusCode PlatformPrintWrite(PrintLayer&, std::uint16_t, TextRef) { return ST_DEVICEIOERROR; }

StatusCode PlatformPrintClose(PrintLayer&, std::uint16_t) { return ST_OK; }

}  // namespace tessera
