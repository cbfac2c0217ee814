// Opening, writing to, positioning on, finishing and closing an output
// device (see devices.h).
#include "print/devices.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/messages.h"
#include "core/paths.h"
#include "print/runtime.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "print/device_bytes.h"
#include "print/device_paths.h"
#include "print/platform_printing.h"
#include "print/report_window.h"
#include "print/serial_port.h"

namespace tessera {

namespace {

// _DEVHIG, _DEVWID, _DEVLIN, _DEVPOS, _DEVPAG.
constexpr std::size_t kDevSlots[5] = {SYS_DEVHIG, SYS_DEVWID, SYS_DEVLIN, SYS_DEVPOS, SYS_DEVPAG};

// Statuses below 128 pass through unrecorded. Only the device's first failure is recorded and
// stored in dev.status; later failures are returned but not recorded again.
StatusCode Fail(PrintLayer& rt, PrintDevice& dev, StatusCode st, std::string_view detail) {
    if (st < 128) return st;
    if (dev.status < 128) {
        dev.status = st;
        RecordErrorText(rt, st, TextView(detail), false);
        RecordError(rt, 1, MOD_DEVICES, st, st);
    }
    return st;
}

// Reads leading decimal digits, stops at the first other character and saturates at 65535: "60x"
// gives 60, "" gives 0 and "99999" gives 65535.
std::uint16_t OptionNumber(const std::string& v) {
    std::uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(c - '0'), 65535);
    }
    return static_cast<std::uint16_t>(n);
}

bool IsPort(const PrintDevice& dev) { return (dev.cls & DEV_PORT) != 0; }
// A device is drawn when its class is DEV_ALWAYS with no other bit, which DeviceClass gives
// "WINPRN" under raw printing.
bool IsDrawn(const PrintDevice& dev) { return dev.cls == DEV_ALWAYS; }

// Sends bytes that are already in the device's form.
StatusCode SendRaw(PrintLayer& rt, PrintDevice& dev, std::string_view bytes) {
    // Once a device has failed, every later send returns the stored failure without touching the
    // device.
    if (dev.status >= 128) return dev.status;
    if (bytes.empty()) return ST_OK;
    StatusCode st = ST_OK;
    if (dev.cls & DEV_SCREEN) {
        st = ReportWindowWrite(rt, dev, bytes);
    } else if (dev.cls & DEV_SERIAL) {
        st = SerialPortWrite(rt, dev.handle, TextView(bytes));
    } else if (dev.cls & DEV_PDF) {
        return Fail(rt, dev, ST_FEATUREREMOVED, "Pdf_DevPrint");
    } else if ((dev.cls & DEV_SPOOL) || IsDrawn(dev)) {
        st = PlatformPrintWrite(rt, dev.handle, TextView(bytes));
    } else if (dev.cls & DEV_STREAM) {
        // Writes loop over short writes; a write that returns zero or less stops the loop with an
        // I/O error.
        std::size_t done = 0;
        while (done < bytes.size()) {
            std::ptrdiff_t n = platform::FileWriteBytes(dev.file, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                st = ST_DEVICEIOERROR;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // Fail passes ST_OK through and records any failure with the path, or with the name when there
    // is no path.
    return Fail(rt, dev, st, dev.path.empty() ? dev.name : dev.path);
}

// Sends text in the device's form: translated and with its control codes.
// Drawn pages get the control codes themselves, as font changes.
StatusCode Send(PrintLayer& rt, PrintDevice& dev, std::string_view text) {
    if (IsDrawn(dev)) return SendRaw(rt, dev, text);
    std::string seq[10];
    bool port = IsPort(dev);
    // Only ports load their printer's ten sequences. Other devices pass empty strings and get
    // their control codes removed.
    if (port)
        for (int f = 0; f < 10; ++f) seq[f] = PrinterParam(rt, f, dev.printer);
    return SendRaw(rt, dev, DeviceBytes(text, port, seq));
}

// The five reset sequences of a port: its printer's fields 1, 3, 5, 7 and 9.
StatusCode SendResets(PrintLayer& rt, PrintDevice& dev) {
    std::string resets;
    // The five sequences are joined and sent in one write.
    for (int f = 1; f <= 9; f += 2) resets += PrinterParam(rt, f, dev.printer);
    return SendRaw(rt, dev, resets);
}

void NextLine(PrintDevice& dev) {
    ++dev.line;
    dev.column = 1;
    if (dev.linesPerPage && dev.line > dev.linesPerPage) {
        ++dev.page;
        dev.line = 1;
    }
}

StatusCode LineEnd(PrintLayer& rt, PrintDevice& dev) {
    StatusCode st = SendRaw(rt, dev, "\r\n");
    // The line and page counters advance only when the CR LF was written.
    if (st < 128) NextLine(dev);
    return st;
}

// The bytes of a text that print its first n columns (control codes met on
// the way go with them).
std::size_t PrefixOfColumns(std::string_view s, std::size_t n) {
    // Counts bytes until n printing bytes have passed. The loop stops right after the nth one, so
    // control codes that follow it go with the rest of the text.
    std::size_t cols = 0, i = 0;
    for (; i < s.size() && cols < n; ++i)
        if (PrintedColumns(s.substr(i, 1))) ++cols;
    return i;
}

// One line's piece of text (no CR LF inside), wrapped at the width.
StatusCode WritePiece(PrintLayer& rt, PrintDevice& dev, std::string_view piece, bool lineEnd) {
    // When the column already lies past the width and the piece prints something, a line end comes
    // first. A piece made only of control codes stays on the current line.
    if (dev.width && dev.column > dev.width && PrintedColumns(piece))
        if (StatusCode st = LineEnd(rt, dev); st >= 128) return st;
    // With width 80, column 75 and a 12-column piece: room is 6, the first 6 columns are sent, the
    // line ends, and the remaining 6 fit on the new line, so the loop breaks.
    while (dev.width && dev.column <= dev.width) {
        std::size_t room = static_cast<std::size_t>(dev.width - dev.column + 1);
        if (PrintedColumns(piece) <= room) break;
        std::size_t cut = PrefixOfColumns(piece, room);
        if (StatusCode st = Send(rt, dev, piece.substr(0, cut)); st >= 128) return st;
        // Marks the line as full; this value stays only if the line end fails, since NextLine
        // resets the column to 1 otherwise.
        dev.column = static_cast<std::uint16_t>(dev.width + 1);
        if (StatusCode st = LineEnd(rt, dev); st >= 128) return st;
        piece.remove_prefix(cut);
    }
    if (StatusCode st = Send(rt, dev, piece); st >= 128) return st;
    // The column is capped at 65535 to fit its 16-bit field.
    dev.column = static_cast<std::uint16_t>(std::min<std::size_t>(dev.column + PrintedColumns(piece), 65535));
    if (lineEnd) return LineEnd(rt, dev);
    // A piece that fills the line exactly (column 81 at width 80) ends the line at once.
    if (dev.width && dev.column > dev.width) return LineEnd(rt, dev);
    return ST_OK;
}

}  // namespace

void DevicePublish(PrintLayer& rt, const PrintDevice& dev) {
    std::uint16_t v[5] = {dev.linesPerPage, dev.width, dev.line, dev.column, dev.page};
    // Values are stored as signed 16-bit numbers, so anything above 32767 reads back negative.
    for (int i = 0; i < 5; ++i) SysSlotSet(rt, kDevSlots[i], static_cast<std::int16_t>(v[i]));
}

void DeviceReset(PrintLayer& rt, PrintDevice& dev) {
    // Re-reads page length and width from the slots, keeping the current line, column and page.
    dev.linesPerPage = static_cast<std::uint16_t>(SysSlotGet(rt, kDevSlots[0]));
    dev.width = static_cast<std::uint16_t>(SysSlotGet(rt, kDevSlots[1]));
    DevicePublish(rt, dev);
}

StatusCode DeviceOpen(PrintLayer& rt, TextRef deviceString, PrintDevice* out) {
    PrintDevice& dev = *out;
    dev = PrintDevice{};
    // Keeps the caller's slot values so DeviceClose can restore them.
    for (int i = 0; i < 5; ++i) dev.saved[i] = SysSlotGet(rt, kDevSlots[i]);
    TextRef str = deviceString.ok() ? deviceString : TextEmpty();
    dev.name = DeviceName(str);
    // An empty name becomes "CON", which DeviceClass makes the screen.
    if (dev.name.empty()) dev.name = "CON";
    dev.cls = DeviceClass(rt, TextView(dev.name));
    dev.printer = PrinterNumber(TextView(dev.name));

    std::string v;
    // View is on when the value's first character appears in the first comma-separated field of
    // message "0011".
    if (DeviceOption(str, "VW", &v) && !v.empty()) {
        AreaMark m = TakeMark(rt);
        TextRef yes = ListField(MessageOf(rt, "0011"), ',', 1);
        dev.view = yes.ok() && yes.view().find(v[0]) != std::string_view::npos;
        ReleaseToMark(rt, m);
    }
    // A missing or zero ST value gives a step of 1.
    dev.step = DeviceOption(str, "ST", &v) ? std::max<std::uint16_t>(1, OptionNumber(v)) : 1;
    // linesGiven is kept so drawn pages can tell an explicit /LP from the printer's default.
    bool linesGiven = DeviceOption(str, "LP", &v);
    dev.linesPerPage = linesGiven ? OptionNumber(v) : PrinterLines(rt, dev.printer);
    dev.width = DeviceOption(str, "WD", &v) ? OptionNumber(v) : PrinterWidth(rt, dev.printer);

    StatusCode st = ST_OK;
    if (dev.cls & DEV_PDF) {
        st = Fail(rt, dev, ST_FEATUREREMOVED, "Pdf_DevInit");
    } else if (dev.cls & DEV_SCREEN) {
        AreaMark m = TakeMark(rt);
        // Screen output goes to a temporary TXT file, which DeviceClose removes.
        TextRef tmp = TempPath(rt, TextFromC("TXT"));
        dev.path = tmp.ok() ? tmp.str() : std::string();
        ReleaseToMark(rt, m);
        if (!dev.path.empty()) dev.file = platform::FileOpen(dev.path, platform::OpenKind::Write, true);
        if (dev.file == platform::kNoFile) {
            dev.path.clear();
            st = Fail(rt, dev, ST_DISKIO, dev.name);
        }
    } else if (dev.cls & DEV_STREAM) {
        bool mustExist = false;
        st = DeviceTarget(rt, dev, &dev.path, &mustExist);
        // A device node is never the application's; any other file may be.
        if (st < 128 && !mustExist) st = GuardApplicationFile(rt, dev.path);
        if (st < 128) {
            // Ports and files ending in ".log" or ".out" (in any case) are appended to; other
            // files are written over.
            std::string ext = dev.path.size() >= 4 ? dev.path.substr(dev.path.size() - 4) : std::string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            bool append = IsPort(dev) || ext == ".log" || ext == ".out";
            // A device node that must exist is never created; a missing node leaves no file and
            // fails below.
            if (mustExist && !platform::PathExists(dev.path))
                dev.file = platform::kNoFile;
            else
                dev.file = platform::FileOpen(dev.path, append ? platform::OpenKind::Append
                                                                : platform::OpenKind::Write, false);
            if (dev.file == platform::kNoFile) st = Fail(rt, dev, ST_FILENOTFOUND, dev.path);
        }
        // DeviceTarget and GuardApplicationFile refuse without touching dev.status, so the failure
        // is stored here.
        if (st >= 128) dev.status = st;
    } else if (dev.cls & DEV_SERIAL) {
        st = SerialPortOpen(rt, TextView(dev.name), &dev.handle);
        // Statuses 122 to 127 are stored too; they are below 128 yet still stop the open at the
        // check below.
        if (st > 121) dev.status = st;
    } else {
        // Raw spooling (16) or drawn pages (128 alone).
        // A cancelled print dialog (122) opens nothing either.
        st = PlatformPrintOpen(rt, TextView(dev.name), IsDrawn(dev), &dev.handle);
        if (st > 121) dev.status = st;
        // Drawn pages hold the lines their page geometry gives, unless /LP
        // says otherwise.
        if (st == ST_OK && IsDrawn(dev))
            dev.linesPerPage = PlatformPrintPageLines(rt, dev.handle, linesGiven ? dev.linesPerPage : 0);
    }
    bool platformJob = (dev.cls & DEV_SPOOL) || IsDrawn(dev);
    // A device that fails to open is left not open with class 0, so DeviceWrite and DeviceGoto
    // return ST_FILENOTINIT. For stream and screen devices only 128 and above stop the open.
    if (st >= 128 || ((dev.cls & DEV_SERIAL || platformJob) && st > 121)) {
        dev.path.clear();
        dev.cls = 0;
        return st;
    }
    dev.open = true;
    if (IsPort(dev)) {
        // SendRaw's Fail has already stored this failure, so DeviceClose skips sending the resets
        // a second time.
        if (StatusCode r = SendResets(rt, dev); r >= 128) {
            DeviceClose(rt, dev);
            dev.status = r;
            return r;
        }
    }
    DevicePublish(rt, dev);
    return ST_OK;
}

StatusCode DeviceWrite(PrintLayer& rt, PrintDevice& dev, TextRef text) {
    // The order of checks: an unopened device, then a stored failure, then the text's own status.
    if (!dev.open) return ST_FILENOTINIT;
    if (dev.status >= 128) return dev.status;
    if (!text.ok()) return TextStatus(text);
    std::string_view s = text.view();
    StatusCode st = ST_OK;
    // "AB\r\nCD" becomes "AB" with a line end and then "CD" without one. A lone CR or LF stays
    // inside its piece, and a text ending in CR LF leaves nothing more to write.
    while (!s.empty() && st < 128) {
        std::size_t br = s.find("\r\n");
        bool lineEnd = br != std::string_view::npos;
        std::string_view piece = s.substr(0, lineEnd ? br : s.size());
        st = WritePiece(rt, dev, piece, lineEnd);
        s.remove_prefix(lineEnd ? br + 2 : s.size());
    }
    DevicePublish(rt, dev);
    // Statuses below 128 are returned as ST_OK.
    return st < 128 ? ST_OK : st;
}

StatusCode DeviceGoto(PrintLayer& rt, PrintDevice& dev, int line, int column) {
    if (!dev.open) return ST_FILENOTINIT;
    if (dev.status >= 128) return dev.status;
    line = std::clamp(line, 1, 65535);
    column = std::clamp(column, 1, 65535);
    StatusCode st = ST_OK;
    if (dev.linesPerPage && line > dev.linesPerPage) {
        // On the next page, the line taken modulo the page.
        line = (line - 1) % dev.linesPerPage + 1;
        std::uint16_t page = dev.page;
        while (st < 128 && dev.page == page) st = LineEnd(rt, dev);
    } else if (dev.width && column > dev.width) {
        // On the next line, the column taken modulo the width.
        column = (column - 1) % dev.width + 1;
        st = LineEnd(rt, dev);
    }
    // Ends lines until the position is reachable without moving back: the current column must not
    // be past the target. With paging the line must match exactly, so an earlier line wraps to the
    // next page; without paging only a lower line number forces more line ends.
    auto wrong = [&] {
        if (dev.column > column) return true;
        return dev.linesPerPage ? dev.line != line : dev.line < line;
    };
    while (st < 128 && wrong()) st = LineEnd(rt, dev);
    if (st < 128 && dev.column < column) {
        // The padding is sent raw as blanks, with no translation.
        std::string blanks(static_cast<std::size_t>(column - dev.column), ' ');
        st = SendRaw(rt, dev, blanks);
        if (st < 128) dev.column = static_cast<std::uint16_t>(column);
    }
    DevicePublish(rt, dev);
    return st < 128 ? ST_OK : st;
}

StatusCode DeviceFinish(PrintLayer& rt, PrintDevice& dev) {
    // Finishing runs at most once per open, and not at all for a device that is not open.
    if (!dev.open || dev.finished) return ST_OK;
    dev.finished = true;
    if (IsPort(dev)) {
        if (dev.status >= 128) return dev.status;
        // Ports send their printer's field 1 at the end; a failed port returns its stored failure
        // instead.
        return SendRaw(rt, dev, PrinterParam(rt, 1, dev.printer));
    }
    if (dev.cls & DEV_SCREEN) {
        StatusCode st = ReportWindowShow(rt, dev);
        return st;
    }
    // A stream with view requested fails each time it finishes, recorded directly rather than
    // through Fail, and leaves dev.status as it is.
    if ((dev.cls & DEV_STREAM) && dev.view) {
        RecordErrorText(rt, ST_FEATUREREMOVED, TextFromC("ProcessChild"), false);
        return RecordError(rt, 1, MOD_DEVICES, ST_FEATUREREMOVED, ST_FEATUREREMOVED);
    }
    return ST_OK;
}

StatusCode DeviceClose(PrintLayer& rt, PrintDevice& dev) {
    if (!dev.open) return ST_OK;
    StatusCode st = ST_OK;
    // The reset sequences are sent at close only when the device has not failed.
    if (IsPort(dev) && dev.status < 128) st = SendResets(rt, dev);
    if (dev.file != platform::kNoFile) {
        platform::FileClose(dev.file);
        dev.file = platform::kNoFile;
    }
    StatusCode c = ST_OK;
    if (dev.cls & DEV_SERIAL)
        c = SerialPortClose(rt, dev.handle);
    else if ((dev.cls & DEV_SPOOL) || IsDrawn(dev))
        c = PlatformPrintClose(rt, dev.handle, dev.abandon || dev.status >= 128 || st >= 128);
    // A close failure is recorded only when nothing failed earlier in the close.
    if (st < 128 && c >= 128) st = Fail(rt, dev, c, dev.name);
    // A temporary file that cannot be removed counts as a failure only while it still exists.
    if ((dev.cls & DEV_SCREEN) && !dev.path.empty() && !platform::RemoveFile(dev.path) && st < 128 &&
        platform::PathExists(dev.path))
        st = Fail(rt, dev, ST_DISKIO, dev.path);
    // The caller's slots are restored even when the close fails.
    for (int i = 0; i < 5; ++i) SysSlotSet(rt, kDevSlots[i], dev.saved[i]);
    dev.open = false;
    dev.name.clear();
    dev.path.clear();
    // The device's first failure, even when the caller let it pass.
    if (dev.status >= 128) return dev.status;
    return st < 128 ? ST_OK : st;
}

StatusCode DeviceEnd(PrintLayer& rt, PrintDevice& dev, StatusCode runStatus) {
    // A run that failed or was cancelled prints nothing half.
    if (runStatus > 121) dev.abandon = true;
    StatusCode f = DeviceFinish(rt, dev);
    StatusCode c = DeviceClose(rt, dev);
    // Failures are reported in priority order: the run's status first, then the finish, then the
    // close.
    if (runStatus >= 128) return runStatus;
    if (f >= 128) return f;
    return c >= 128 ? c : ST_OK;
}

}  // namespace tessera
