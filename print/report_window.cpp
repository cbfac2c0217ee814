// The report window (see report_window.h).
#include "print/report_window.h"

#include <algorithm>
#include <string>

#include "core/errors.h"
#include "core/layout.h"
#include "core/messages.h"
#include "print/runtime.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// Collects what a print run writes to the screen device in the device's temporary file, then reads
// it back and shows it in a modal captioned window with a row of buttons above a read-only
// multiline text area. ReportWindowWrite appends bytes during the run, and ReportWindowShow is
// called at its end. ReportWindowShow closes the file and clears dev.file before it builds any
// window, so the file is closed even when no window can be made. The message pop-up keeps its two
// handles in rt.print, which lets a second show replace only the text.
constexpr int kTextAreaId = 100;

// The button captions: the configured button labels, else "Cancel".
std::vector<std::string> ButtonCaptions(PrintLayer& rt) {
    std::vector<std::string> out;
    // The mark lets ReleaseToMark free the texts that SlotGet and MessageOf take. Each caption is
    // first copied into a std::string, so the list outlives the release.
    AreaMark m = TakeMark(rt);
    TextRef labels = SlotGet(rt, 0, 9);
    if (labels.ok() && labels.n) {
        // Each comma-separated field of slot 9 of table 0 becomes one button. For example,
        // "Close,Print" gives buttons 0 and 1.
        std::uint16_t n = ListCount(labels, ',');
        for (int i = 1; i <= n; ++i) out.push_back(ListField(labels, ',', i).str());
    }
    // With no labels, or an empty label text, there is a single caption: message 0020 when it
    // reads, else the literal.
    if (out.empty()) {
        TextRef cancel = MessageOf(rt, "0020");
        out.push_back(cancel.ok() ? cancel.str() : std::string("Cancel"));
    }
    ReleaseToMark(rt, m);
    return out;
}

bool ReportWindowProc(ScreenLayer& rt, WinHandle window, const platform::Event& ev) {
    switch (ev.type) {
        case platform::EventType::Key:
            // Only Esc closes the window; any other key returns false.
            if (ev.key != platform::Key::Esc) return false;
            CloseWindow(rt, window);
            return true;
        case platform::EventType::CloseRequest: CloseWindow(rt, window); return true;
        case platform::EventType::Command:
            // Only identifiers from kReportButtonBase up to 99 above it are buttons. For example,
            // id 3002 stores 2 in _CUREDFLD before the close; other commands return false.
            if (ev.id < kReportButtonBase || ev.id >= kReportButtonBase + 100) return false;
            SysSlotSet(rt, SYS_CUREDFLD, static_cast<std::int16_t>(ev.id - kReportButtonBase));
            CloseWindow(rt, window);
            return true;
        default: return false;
    }
}

// The temporary file's whole text.
StatusCode ReadReport(PrintDevice& dev, std::string* text) {
    std::uint64_t size = 0;
    // Above kReportMaxBytes nothing is read. The seek is needed because the writes left the
    // position past the last byte.
    if (!platform::FileSizeOf(dev.file, &size)) return ST_DISKIO;
    if (size > kReportMaxBytes) return ST_STRINGTOOLONG;
    if (!platform::FileSeek(dev.file, 0)) return ST_DISKIO;
    text->clear();
    text->reserve(static_cast<std::size_t>(size));
    char buf[1024];
    // Reads 1 KB pieces until size bytes are in; a file that ends early gives the shorter text
    // without error.
    while (text->size() < size) {
        std::ptrdiff_t got = platform::FileReadBytes(dev.file, buf, sizeof buf);
        if (got < 0) return ST_DISKIO;
        if (got == 0) break;
        text->append(buf, static_cast<std::size_t>(got));
    }
    return ST_OK;
}

}  // namespace

StatusCode ReportWindowWrite(PrintLayer&, PrintDevice& dev, std::string_view bytes) {
    // Partial writes are repeated. A write returning zero or less stops with the device error, and
    // the bytes already written stay.
    if (dev.file == platform::kNoFile) return ST_DEVICEIOERROR;
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::ptrdiff_t n = platform::FileWriteBytes(dev.file, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return ST_DEVICEIOERROR;
        done += static_cast<std::size_t>(n);
    }
    return ST_OK;
}

StatusCode ReportWindowShow(PrintLayer& rt, PrintDevice& dev) {
    std::string text;
    // The file is closed and marked closed whatever the read gave, so no error return leaves it
    // open.
    StatusCode st = dev.file == platform::kNoFile ? ST_DISKIO : ReadReport(dev, &text);
    platform::FileClose(dev.file);
    dev.file = platform::kNoFile;
    if (st) return RecordError(rt, 1, MOD_DEVICES, st, st);
    if (!rt.ws) return RecordError(rt, 1, MOD_DEVICES, ST_WINDOWSCONTROLERROR, ST_WINDOWSCONTROLERROR);
    platform::WindowSystem& ws = *rt.ws;

    // The default size is the work area's; a narrow or short report asks for less.
    CellMetrics cell = CellSize(rt);
    platform::Rect area = ws.WorkArea();
    if (area.width <= 0 || area.height <= 0) area = platform::Rect{0, 0, 640, 480};
    platform::Size extra = ws.FrameExtra(platform::WindowStyle::Captioned);
    // The button row is one and a half cells high; for example, 16-pixel cells give 24.
    int buttonRow = cell.height * 3 / 2;
    int width = area.width, height = area.height;
    // Width is the report's columns plus five cells, plus 24 pixels and the frame. For example, 80
    // columns in 8-pixel cells with a 10-pixel frame gives 85*8+24+10=714, capped at the work
    // area.
    if (dev.width) width = std::min(width, (dev.width + 5) * cell.width + 24 + extra.width);
    if (dev.linesPerPage)
        height = std::min(height, dev.linesPerPage * cell.height + 48 + buttonRow + extra.height);

    platform::WindowSpec spec;
    spec.className = "Report";
    spec.title = "ReportWin";
    spec.style = platform::WindowStyle::Captioned;
    spec.owner = TopWindow(rt);
    spec.frame = platform::Rect{area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width,
                                height};
    spec.kind = kReportWindowKind;
    spec.grid = platform::CellGrid{cell.width, cell.height * 100};
    WinHandle w = ws.CreateTopWindow(spec);
    if (!w) return RecordError(rt, 1, MOD_DEVICES, ST_WINDOWSCONTROLERROR, ST_WINDOWSCONTROLERROR);
    if (StatusCode t = WindowTrack(rt, w, ReportWindowProc, true)) {
        // The window is not tracked yet, so it is destroyed directly; after tracking, CloseWindow
        // is used instead.
        ws.Destroy(w);
        return RecordError(rt, 1, MOD_DEVICES, t, t);
    }
    SetWindowFont(rt, w, 2);
    platform::Size client = ws.ClientSize(w);
    std::vector<std::string> captions = ButtonCaptions(rt);
    int x = 1;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        // Each button is its caption plus four cells wide, with a one-cell gap. For example,
        // "Cancel" in 8-pixel cells is 80 wide, and the next button starts at 89.
        int bw = (static_cast<int>(captions[i].size()) + 4) * cell.width;
        platform::ControlSpec b;
        b.cls = platform::ControlClass::Button;
        b.parent = w;
        b.id = kReportButtonBase + static_cast<int>(i);
        b.rect = platform::Rect{x, 1, bw, buttonRow - 2};
        b.text = captions[i];
        ws.CreateControl(b);
        x += bw + cell.width;
    }
    platform::ControlSpec area2;
    area2.cls = platform::ControlClass::Edit;
    area2.parent = w;
    area2.id = kTextAreaId;
    // The text area fills the client area below the button row, and is never smaller than 1 by 1.
    area2.rect = platform::Rect{0, buttonRow + 1, std::max(1, client.width), std::max(1, client.height - buttonRow - 1)};
    area2.text = text;
    area2.flags = platform::CTL_MULTILINE | platform::CTL_READONLY | platform::CTL_BORDER;
    WinHandle edit = ws.CreateControl(area2);
    if (!edit) {
        CloseWindow(rt, w);
        return RecordError(rt, 1, MOD_DEVICES, ST_WINDOWSCONTROLERROR, ST_WINDOWSCONTROLERROR);
    }
    ws.Show(w, platform::ShowMode::Normal);
    ws.Activate(w);
    ws.SetFocus(edit);
    RunModal(rt, w);
    // If the window is still on the window stack after the modal loop, it is closed here so it
    // does not outlive the call.
    if (StackSlot(rt.windows.stack, w)) CloseWindow(rt, w);
    return ST_OK;
}

void MessagePopupShow(PrintLayer& rt, TextRef text) {
    if (!rt.ws || !text.ok()) return;
    platform::WindowSystem& ws = *rt.ws;
    // An existing pop-up whose text handle is still a static control only gets the new text; its
    // size is not recomputed.
    if (rt.print.popup && ws.ClassOf(rt.print.popupText) == platform::ControlClass::Static) {
        ws.SetText(rt.print.popupText, text.view());
        return;
    }
    std::string_view t = text.view();
    // Lines are counted by newline, and CR is not counted in a line's length. For example,
    // "ab\r\ncde" gives 2 lines with the longest 3.
    int lines = 1, longest = 0, run = 0;
    for (char c : t) {
        if (c == '\n') {
            ++lines;
            run = 0;
        } else if (c != '\r') {
            longest = std::max(longest, ++run);
        }
    }
    CellMetrics cell = CellSize(rt);
    platform::Rect area = ws.WorkArea();
    if (area.width <= 0 || area.height <= 0) area = platform::Rect{0, 0, 640, 480};
    // Width is the longest line plus two cells, capped at the work area less 10. Height is the
    // lines plus three cells.
    int width = std::min(std::max(1, longest) * cell.width + 2 * cell.width, std::max(1, area.width - 10));
    int height = (lines + 3) * cell.height;
    platform::WindowSpec spec;
    spec.className = "MsgPopup";
    spec.title = "";
    spec.style = platform::WindowStyle::Plain;
    spec.owner = TopWindow(rt);
    spec.frame = platform::Rect{area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
    spec.kind = kMessagePopupKind;
    spec.grid = platform::CellGrid{cell.width, cell.height * 100};
    WinHandle w = ws.CreateTopWindow(spec);
    // When the window cannot be made nothing is stored, so a later show tries again.
    if (!w) return;
    platform::ControlSpec label;
    label.cls = platform::ControlClass::Static;
    label.parent = w;
    label.id = 1;
    label.rect = platform::Rect{cell.width, cell.height, width - 2 * cell.width, lines * cell.height};
    label.text = t;
    WinHandle l = ws.CreateControl(label);
    rt.print.popup = w;
    rt.print.popupText = l;
    ws.Show(w, platform::ShowMode::Normal);
}

void MessagePopupClose(PrintLayer& rt) {
    // The handles are reset even without a window system.
    if (rt.ws && rt.print.popup) rt.ws->Destroy(rt.print.popup);
    rt.print.popup = 0;
    rt.print.popupText = 0;
}

}  // namespace tessera
