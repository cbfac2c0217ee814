// Where a device's output goes on this machine, and which files a device may
// never overwrite.
#pragma once
#include <string>

#include "core/status.h"
#include "print/devices.h"

namespace tessera {

// The path a stream device (a text file or a port written as a file) opens:
// - a port, or any name when the string variable of exactly that name
//   followed by '$' holds a non-empty text (LPT1$ for "LPT1"), that text;
// - every port when the command-line option MODE is PRNTOFILE, and the ports
//   "lp0" to "lp2" and "usb0" to "usb4", "unixprn.txt";
// - "LPTn": /dev/usb/lp<n-1> when it exists, else /dev/lp<n-1>; "lpN" and
//   "usbN": /dev/lpN and /dev/usb/lpN;
// - a text file: its name.
// *mustExist is set for a device node that is never created. A port name that
// maps to nothing fails with 164 and the name as the detail.
StatusCode DeviceTarget(PrintLayer& rt, const PrintDevice& dev, std::string* path, bool* mustExist);

// Refuses (175, the path as the detail) a text device, or a port redirected
// to a file, over a file of the
// application itself: an existing file in one of its folders (or below them)
// that is not a report (extensions TXT, LOG, OUT, PRN, LST), or an existing
// data, index, journal or lock file anywhere.
StatusCode GuardApplicationFile(PrintLayer& rt, const std::string& path);

}  // namespace tessera
