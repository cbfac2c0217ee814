// The printer parameter file "QXPRNP00.DAT" of the data folder (else of the
// application folder, where applications on Linux keep it): a header of
// 160 bytes, then one record of 96 bytes per printer (printer 1 first), each
// twelve fields of 8 bytes: ten control sequences, the width and the lines
// per page (the first byte of fields 10 and 11).
#include <cstring>
#include <string>

#include "core/paths.h"
#include "print/runtime.h"
#include "print/devices.h"

namespace tessera {

namespace {

constexpr char kPrinterFile[] = "QXPRNP00.DAT";
constexpr std::size_t kHeaderBytes = 160;
constexpr std::size_t kRecordBytes = 96;
constexpr std::size_t kFieldBytes = 8;
constexpr std::size_t kMaxPrinters = 255;
constexpr std::uint16_t kDefaultWidth = 80;
constexpr std::uint16_t kDefaultLines = 72;

void ReadPrinters(PrintLayer& rt) {
    PrintState& ps = rt.print;
    if (ps.printersRead) return;
    ps.printersRead = true;
    // The data folder's file, else the application folder's.
    platform::FileHandle h = platform::kNoFile;
    for (int kind : {FOLDER_DATA, FOLDER_DEFAULT}) {
        AreaMark m = TakeMark(rt);
        TextRef path = PathInFolder(rt, TextFromC(kPrinterFile), kind);
        std::string file = path.ok() ? path.str() : std::string();
        ReleaseToMark(rt, m);
        if (file.empty() || file == kPrinterFile) continue;
        h = platform::FileOpen(file, platform::OpenKind::Read, false);
        if (h != platform::kNoFile) break;
    }
    if (h == platform::kNoFile) return;
    std::string bytes;
    char buf[1024];
    std::size_t limit = kHeaderBytes + kRecordBytes * kMaxPrinters;
    for (;;) {
        std::ptrdiff_t got = platform::FileReadBytes(h, buf, sizeof buf);
        if (got <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(got));
        if (bytes.size() >= limit) break;
    }
    platform::FileClose(h);
    if (bytes.size() > limit) bytes.resize(limit);
    for (std::size_t at = kHeaderBytes; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
        PrinterRecord rec;
        for (int f = 0; f < kPrinterFields; ++f) {
            std::string field = bytes.substr(at + f * kFieldBytes, kFieldBytes);
            while (!field.empty() && field.back() == '\0') field.pop_back();
            rec[f] = field;
        }
        ps.printers.push_back(rec);
    }
}

const PrinterRecord* RecordOf(PrintLayer& rt, std::uint16_t printer) {
    ReadPrinters(rt);
    if (printer == 0 || printer > rt.print.printers.size()) return nullptr;
    return &rt.print.printers[printer - 1];
}

}  // namespace

std::string PrinterParam(PrintLayer& rt, int field, std::uint16_t printer) {
    if (field < 0 || field >= kPrinterFields) return std::string();
    const PrinterRecord* rec = RecordOf(rt, printer);
    if (rec) return (*rec)[field];
    if (field == 10) return std::string(1, static_cast<char>(kDefaultWidth));
    if (field == 11) return std::string(1, static_cast<char>(kDefaultLines));
    return std::string();
}

namespace {

std::uint16_t FirstByte(PrintLayer& rt, int field, std::uint16_t printer, std::uint16_t fallback) {
    std::string v = PrinterParam(rt, field, printer);
    unsigned value = v.empty() ? 0u : static_cast<unsigned char>(v[0]);
    return value ? static_cast<std::uint16_t>(value) : fallback;
}

}  // namespace

std::uint16_t PrinterWidth(PrintLayer& rt, std::uint16_t printer) {
    return FirstByte(rt, 10, printer, kDefaultWidth);
}

std::uint16_t PrinterLines(PrintLayer& rt, std::uint16_t printer) {
    return FirstByte(rt, 11, printer, kDefaultLines);
}

}  // namespace tessera
