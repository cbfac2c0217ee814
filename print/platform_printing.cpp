// Platform printing: raw and drawn jobs for the system's print queues (see
// platform_printing.h).
#include "print/platform_printing.h"

#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/slots.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/window_system.h"
#include "print/device_paths.h"
#include "print/runtime.h"
#include "screens/serial.h"

namespace tessera {

namespace {

// There is one job slot in `rt.print.job`, so every open job has this handle.
constexpr std::uint16_t kJob = 1;
constexpr std::size_t kMaxDocument = std::size_t(1) << 30;

StatusCode Refuse(PrintLayer& rt, StatusCode st, std::string_view detail) {
    RecordErrorText(rt, st, TextView(detail), false);
    return RecordError(rt, 1, MOD_DEVICES, st, st);
}

bool EndsWithPdf(std::string_view s) {
    if (s.size() < 4) return false;
    std::string_view e = s.substr(s.size() - 4);
    // Setting bit 0x20 folds ASCII capitals, so ".PDF" and ".Pdf" match as well.
    return e[0] == '.' && (e[1] | 0x20) == 'p' && (e[2] | 0x20) == 'd' && (e[3] | 0x20) == 'f';
}

std::string DocumentName(PrintLayer& rt) {
    TextRef d = SlotGet(rt, 0, CFG_APDESCRIP);
    // The description is kept in Windows-1252 and converted for the platform; an empty one gives
    // "Tessera".
    std::string name = d.ok() ? platform::Cp1252ToUtf8(d.view()) : std::string();
    return name.empty() ? std::string("Tessera") : name;
}

// The printer a device name stands for: its variable's text, else the name;
// "WINPRN" alone stands for the default printer.
std::string PrinterOf(PrintLayer& rt, const std::string& name) {
    std::string redirected = DeviceRedirection(rt, name);
    if (!redirected.empty()) return redirected;
    return name == "WINPRN" ? std::string() : name;
}

// The default printer (Windows-1252), or 141.
StatusCode DefaultPrinter(PrintLayer& rt, std::string* printer) {
    std::string problem;
    // Names are kept in Windows-1252 here and converted at each platform call. An empty queue name
    // is refused with the platform's own explanation.
    std::string queue = platform::DefaultPrintQueue(&problem);
    if (queue.empty()) return Refuse(rt, ST_INTERNALERROR, problem);
    *printer = platform::Utf8ToCp1252(queue);
    return ST_OK;
}

StatusCode StartAtQueue(PrintLayer& rt, PlatformJob& job, const std::string& printer, const char* format) {
    std::string problem;
    if (!platform::QueueJobStart(job.queue, platform::Cp1252ToUtf8(printer), DocumentName(rt), format, &problem))
        return Refuse(rt, ST_BADINPUTDATA, printer);
    job.toQueue = true;
    return ST_OK;
}

StatusCode OpenRaw(PrintLayer& rt, PlatformJob& job, std::string printer) {
    if (printer.empty())
        if (StatusCode st = DefaultPrinter(rt, &printer); st != ST_OK) return st;
    return StartAtQueue(rt, job, printer, platform::RawFormat());
}

StatusCode OpenDrawn(PrintLayer& rt, PlatformJob& job, std::string printer) {
    platform::PrinterChoice choice;
    // A printer name ending in ".pdf" presets the dialog with a file instead of a printer.
    if (EndsWithPdf(printer))
        choice.file = platform::HostPath(printer);
    else
        choice.printer = printer;
    if (rt.ws) {
        // 0 means the dialog was cancelled. 1 takes the choice made: a chosen file empties the
        // printer so that no queue job is started. Any other result keeps the name given.
        int asked = rt.ws->ChoosePrinter(&choice);
        if (asked == 0) return ST_USERCANCELED;
        if (asked == 1) printer = choice.file.empty() ? choice.printer : std::string();
    }
    platform::PageSetup setup;
    setup.title = DocumentName(rt);
    setup.landscape = choice.landscape;
    // Drawing into a chosen file starts no queue job; the pages are written straight to that file.
    if (!choice.file.empty()) {
        setup.path = choice.file;
        job.pdf = platform::InsidePath(choice.file);
    } else {
        if (printer.empty())
            if (StatusCode st = DefaultPrinter(rt, &printer); st != ST_OK) return st;
        // The queue job is created before any page exists. Pages are sized to the printer's paper
        // and drawn into a temporary PDF, which is sent when the job closes.
        if (StatusCode st = StartAtQueue(rt, job, printer, platform::PdfFormat()); st != ST_OK) return st;
        platform::PrintQueuePaper(platform::Cp1252ToUtf8(printer), &setup.paperWidth, &setup.paperLength);
        AreaMark m = TakeMark(rt);
        TextRef tmp = TempPath(rt, TextFromC("PDF"));
        job.pdf = tmp.ok() ? tmp.str() : std::string();
        ReleaseToMark(rt, m);
        setup.path = platform::HostPath(job.pdf);
    }
    std::string problem;
    // When no temporary path could be had, `job.pdf` is empty, no pages are opened and the open is
    // refused.
    if (!job.pdf.empty()) job.pages = platform::OpenDrawnPages(setup, &problem);
    if (!job.pages) {
        platform::QueueJobCancel(job.queue);
        return Refuse(rt, ST_DEVICEIOERROR, problem.empty() ? printer : problem);
    }
    // The pen is set up from the real page size, so the geometry follows the printer's paper or
    // the chosen orientation.
    job.pen = DrawnPenOn(*job.pages);
    return ST_OK;
}

}  // namespace

bool PlatformPrinterKnown(PrintLayer&, TextRef name) {
    return name.ok() && !name.view().empty() && platform::PrintQueueExists(platform::Cp1252ToUtf8(name.view()));
}

StatusCode PlatformPrintOpen(PrintLayer& rt, TextRef name, bool drawn, std::uint16_t* handle) {
    *handle = 0xFFFF;
    PlatformJob& job = rt.print.job;
    std::string device = name.ok() ? name.str() : std::string();
    // A second open while a job is open is refused and leaves *handle at 0xFFFF.
    if (job.open) return Refuse(rt, ST_DEVICEIOERROR, device);
    job = PlatformJob{};
    job.drawn = drawn;
    std::string printer = PrinterOf(rt, device);
    StatusCode st = drawn ? OpenDrawn(rt, job, printer) : OpenRaw(rt, job, printer);
    if (st != ST_OK) {
        // A failed open clears the half-built job, so no later call sees it as open.
        job = PlatformJob{};
        return st;
    }
    job.open = true;
    *handle = kJob;
    return ST_OK;
}

std::uint16_t PlatformPrintPageLines(PrintLayer& rt, std::uint16_t handle, std::uint16_t asked) {
    PlatformJob& job = rt.print.job;
    if (handle != kJob || !job.open || !job.drawn) return asked;
    std::uint16_t holds = DrawnLinesPerPage(job.pen.geometry);
    // With a page holding 64 lines, asking 60 sets a limit of 60 and returns 60. Asking 70 sets no
    // limit, so the geometry still ends pages after 64, but 70 is returned. Asking 0 returns 64.
    job.pen.linesLimit = asked && asked < holds ? asked : 0;
    return asked ? asked : holds;
}

StatusCode PlatformPrintWrite(PrintLayer& rt, std::uint16_t handle, TextRef bytes) {
    PlatformJob& job = rt.print.job;
    if (handle != kJob || !job.open || !bytes.ok()) return ST_DEVICEIOERROR;
    if (!job.drawn) {
        // A raw job's bytes are only gathered in memory, up to 1 GiB, and are sent to the queue at
        // close.
        if (job.queue.data.size() + bytes.view().size() > kMaxDocument) return ST_DEVICEIOERROR;
        job.queue.data.append(bytes.view());
        return ST_OK;
    }
    return DrawnWrite(job.pen, *job.pages, bytes.view());
}

StatusCode PlatformPrintClose(PrintLayer& rt, std::uint16_t handle, bool cancel) {
    PlatformJob& job = rt.print.job;
    if (handle != kJob || !job.open) return ST_OK;
    StatusCode st = ST_OK;
    std::string problem;
    if (job.drawn) {
        // A page was begun only if something was written, which tells an empty document from a
        // drawn one.
        bool drew = job.pen.pageOpen;
        bool written = job.pages->Finish();
        job.pages.reset();
        if (!cancel && !written) st = Refuse(rt, ST_DEVICEIOERROR, job.pdf);
        if (job.toQueue) {
            // The PDF goes to the queue; an empty one prints nothing.
            if (!cancel && st == ST_OK && drew &&
                !platform::ReadSmallFile(job.pdf, &job.queue.data, kMaxDocument))
                st = Refuse(rt, ST_DEVICEIOERROR, job.pdf);
            platform::RemoveFile(job.pdf);
            // The temporary PDF is removed once read. The queue job is then cancelled if nothing
            // was drawn or any step failed, so the queue gets nothing.
            cancel = cancel || !drew || st != ST_OK;
        } else if (cancel && drew) {
            platform::RemoveFile(job.pdf);
        }
    } else if (job.queue.data.empty()) {
        cancel = true;  // nothing to print
    }
    // Only jobs created at a queue send or cancel there; a job that drew straight into a file has
    // nothing to send.
    if (job.toQueue) {
        if (cancel)
            platform::QueueJobCancel(job.queue);
        else if (!platform::QueueJobFinish(job.queue, &problem))
            st = Refuse(rt, ST_DEVICEIOERROR, platform::Utf8ToCp1252(job.queue.queue + ": " + problem));
    }
    // The slot is cleared, so the handle is no longer valid and a new job can open.
    job = PlatformJob{};
    return st;
}

}  // namespace tessera
