// Output devices: the device string of a print run (a name and the options
// /LP= /WD= /ST= /VW=) becomes an open PrintDevice; text written to it is
// wrapped, paged, translated for the device and sent to the screen (the
// report window), a printer port, a serial port, a text file or a platform
// printer; finishing and closing end the run.
//
// This is the interface the print documents and report runs use:
//
//     PrintDevice dev;
//     StatusCode st = DeviceOpen(rt, TextFromC("LPT1 /LP=66"), &dev);
//     if (st < 128) st = DeviceWrite(rt, dev, TextFromC("Total\r\n"));
//     st = DeviceEnd(rt, dev, st);   // finish and close; the first failure
//
// The device publishes its geometry and position in _DEVHIG, _DEVWID,
// _DEVLIN, _DEVPOS and _DEVPAG after every change; opening keeps the values
// it found there and closing puts them back, so a run inside another run
// leaves the outer run's values as they were.
#pragma once
#include <cstdint>
#include <string>

#include "core/status.h"
#include "core/text.h"
#include "platform/files.h"

namespace tessera {

struct PrintLayer;

// Device class bits.
enum : std::uint8_t {
    DEV_STREAM = 1,   // written as a file stream
    DEV_SCREEN = 2,   // "CON": the report window
    DEV_LPT = 4,      // a line-printer port
    DEV_SERIAL = 8,   // a serial port written through the serial layer
    DEV_SPOOL = 16,   // raw spooling to a platform printer
    DEV_PDF = 32,     // a PDF file
    DEV_PORT = 64,    // printer control codes apply
    DEV_ALWAYS = 128, // set in every class; alone: drawn pages ("WINPRN")
};

// The open device of one print run.
struct PrintDevice {
    std::uint8_t cls = 0;
    platform::FileHandle file = platform::kNoFile;  // stream devices and the screen's file
    std::uint16_t handle = 0xFFFF;                   // the serial port's or the print job's handle
    std::uint16_t printer = 0;                       // 1 to 6 for LPT1 to LPT6, else 0
    StatusCode status = 0;                           // the first failure of the device
    std::uint16_t linesPerPage = 0;                  // /LP, 0: no paging
    std::uint16_t width = 0;                         // /WD, 0: no wrapping
    std::uint16_t step = 1;                          // /ST
    bool view = false;                               // /VW
    std::uint16_t page = 1;
    std::uint16_t line = 1;
    std::uint16_t column = 1;
    std::string name;  // the device string's name part
    std::string path;  // the file opened (the screen's temporary file)
    bool open = false;
    bool finished = false;
    bool abandon = false;  // the run failed: a print job is cancelled, not printed
    std::int16_t saved[5] = {};  // _DEVHIG .. _DEVPAG as they were at the open
};

// The name part of a device string: the text before its options, trimmed of
// blanks. The options begin at the first "/NAME=" (NAME one of LP, WD, ST,
// VW, in any case) at the start of the text or after a blank, or at the first
// ",NAME="; so "/dev/usb/lp0" and "COM1:9600,8,N,1" are whole names.
std::string DeviceName(TextRef deviceString);
// The value of an option (LP, WD, ST, VW) of a device string; false when the
// string does not give it. In the options every "/NAME=" and ",NAME=" is an
// option; its value runs to the next blank, ':', '&', '/' or comma.
bool DeviceOption(TextRef deviceString, const char* option, std::string* value);
// The class byte of a device name (see the DEV_ bits); MODE=PRNTOFILE and
// bit 128 of _SYSCOMPAT are read from the run-time.
std::uint8_t DeviceClass(PrintLayer& rt, TextRef name);
// The printer number of a port name: 1 to 6 for "LPT1" to "LPT6", else 0.
std::uint16_t PrinterNumber(TextRef name);

// Field (0 to 11) of a printer's record in the printer parameter file
// "QXPRNP00.DAT" of the data folder (else of the application folder), its
// NUL padding removed. A printer
// without a record is printer 0: empty sequences, width 80 (field 10, one
// byte) and 72 lines (field 11). The file is read once per run-time.
std::string PrinterParam(PrintLayer& rt, int field, std::uint16_t printer);
// Width and lines of a printer: the first byte of fields 10 and 11, unsigned;
// 0 means printer 0's value.
std::uint16_t PrinterWidth(PrintLayer& rt, std::uint16_t printer);
std::uint16_t PrinterLines(PrintLayer& rt, std::uint16_t printer);

// Opens the device a string names. On failure the device is left closed and
// the status (128 or more) is recorded with the name or path as its detail.
StatusCode DeviceOpen(PrintLayer& rt, TextRef deviceString, PrintDevice* dev);
// Writes text (which may hold CR LF line ends) wrapping at the width, paging
// at the lines per page, translating characters and control codes for the
// device. Nothing is written once the device has failed.
StatusCode DeviceWrite(PrintLayer& rt, PrintDevice& dev, TextRef text);
// Moves to a line and column by writing line ends and blanks. A line past the
// page is taken modulo the page on the next page, a column past the width
// modulo the width on the next line; 0 counts as 1.
StatusCode DeviceGoto(PrintLayer& rt, PrintDevice& dev, int line, int column);
// End-of-run actions: a port gets its printer's field 1; the screen shows the
// report window; a text file asked to be viewed answers 148 (ProcessChild).
StatusCode DeviceFinish(PrintLayer& rt, PrintDevice& dev);
// Sends the resets to a port, closes what the device opened, deletes the
// screen's temporary file and puts the _DEV variables back; the device's
// first failure (of any write, the finish or the close) is the result.
// Closing twice does nothing the second time.
StatusCode DeviceClose(PrintLayer& rt, PrintDevice& dev);
// Finish then close; the first failure among the run's own status (when it is
// 128 or more), the finish and the close.
StatusCode DeviceEnd(PrintLayer& rt, PrintDevice& dev, StatusCode runStatus = 0);
// Publishes the device's state in the _DEV variables.
void DevicePublish(PrintLayer& rt, const PrintDevice& dev);
// Takes lines per page and width from _DEVHIG and _DEVWID.
void DeviceReset(PrintLayer& rt, PrintDevice& dev);

}  // namespace tessera
