// Screen files: the numbered sections of a layout file (.PAN) and a
// parameter file (.PPN), loading a screen into the top window, its labels and
// controls, and closing a screen window.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/layout.h"
#include "core/logs.h"
#include "format/errorlog.h"
#include "core/paths.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "datafile/dictionary.h"
#include "expr/eval.h"
#include "core/sysvars.h"
#include "expr/variables.h"
#include "format/masks.h"
#include "proc/params.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// Turns a screen reference into a loaded screen and a window record. LoadScreen parses the
// reference and reads the numbered PAN section through ReadSection and ReadLayout, which put
// labels into the top window and collect field records. The PPN section is read through
// SectionParams into one parameter text. A screen already loaded under the same key is made
// current and only its labels are made again; otherwise BuildScreen makes a new one. Each window
// record counts one reference on its screen, which CloseScreenWindow gives back, and ScreenSetWin
// and MakeFieldControl then create the controls for the fields of the current screen in the
// current window record.
constexpr int kPendingTable = 34;  // pending assignments
constexpr int kMenuLabelsTable = 38;
constexpr std::size_t kWMaxRow = 40;  // _WMAXROW

struct SectionLine {
    int number = 0;  // line number in the file, from 1
    std::string text;
};

// A failed TextRef becomes an empty string, so callers treat a missing item and an empty item
// alike.
std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// A two-character number where blanks count as zeros; -1 when it holds
// anything but digits and blanks.
int TwoDigits(std::string_view s, std::size_t at) {
    // A line too short for both characters gives -1 instead of reading past its end; at offset 1
    // the line needs at least 3 characters.
    if (s.size() < at + 2) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
        char c = s[i];
        // So " 7" reads 7 and "  " reads 0: a blank section number counts as section 0.
        if (c == ' ') c = '0';
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Opens a kind file of a base name: the application's folder, then as named,
// then the folders of the configuration.
std::uint16_t OpenKindFile(ScreenLayer& rt, TextRef base, int kind, std::string* shownName) {
    AreaMark m = TakeMark(rt);
    TextRef path = KindFilePath(rt, base, kind);
    // An empty or failed path opens nothing and leaves 0xFFFF in s, so the plain name and then the
    // folder search below are tried next.
    std::uint16_t s = path.ok() && path.n ? StreamOpen(rt, path, OPEN_NO_UPDATE | OPEN_NO_RECORD) : 0xFFFF;
    TextRef name = KindFileName(rt, base, kind);
    *shownName = Str(name);
    if (!StreamOk(s)) s = StreamOpen(rt, name, OPEN_NO_UPDATE | OPEN_NO_RECORD);
    // The folder search is tried only when copying the value of slot 0,5 succeeds; AreaLast then
    // hands that copy to FindInFolders.
    if (!StreamOk(s) && AreaCopy(rt, SlotGet(rt, 0, 5)) == ST_OK) {
        TextRef found = FindInFolders(rt, AreaLast(rt), name);
        if (found.ok() && found.n) s = StreamOpen(rt, found, OPEN_NO_UPDATE | OPEN_NO_RECORD);
    }
    // Releasing to the mark frees every text built here; only the returned stream number outlives
    // it.
    ReleaseToMark(rt, m);
    return s;
}

// The lines of one section: for PPN (kind 1) the content after columns 1-3,
// for PAN (kind 2) the content from column 4 up to the last character.
// False when the file cannot be read.
bool ReadSection(ScreenLayer& rt, TextRef base, int kind, int section, std::vector<SectionLine>* out,
                 std::string* fileName) {
    std::uint16_t s = OpenKindFile(rt, base, kind, fileName);
    if (!StreamOk(s)) return false;
    // number counts every line read, matching or not, so SectionLine.number is the line's position
    // in the whole file for error details.
    int number = 0;
    while (true) {
        AreaMark m = TakeMark(rt);
        TextRef line = StreamReadLine(rt, s);
        if (!line.ok()) {
            ReleaseToMark(rt, m);
            break;
        }
        ++number;
        std::string l = line.str();
        // The text is copied out before the mark is released, so the area does not grow with the
        // length of the file.
        ReleaseToMark(rt, m);
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
        if (kind == 1) {
            // PPN lines carry the section in columns 1-2 and column 3 is skipped, e.g. "05 X=1"
            // belongs to section 5 with text "X=1".
            if (TwoDigits(l, 0) != section) continue;
            out->push_back(SectionLine{number, l.size() > 3 ? l.substr(3) : std::string()});
        } else {
            // PAN lines skip column 1 and carry the section in columns 2-3.
            if (l.size() < 3 || TwoDigits(l, 1) != section) continue;
            // substr(3, size - 4) drops the first three characters and the very last one, e.g. a
            // 10-character line keeps the 6 characters of columns 4 to 9.
            out->push_back(SectionLine{number, l.size() > 4 ? l.substr(3, l.size() - 4) : std::string()});
        }
    }
    // False is returned only when the file does not open; a file with no line of the section still
    // gives true with nothing added.
    StreamClose(rt, s);
    return true;
}

// Logs st under the screens module with detail as its text and hands st back, so callers can write
// return Refuse(...).
StatusCode Refuse(ScreenLayer& rt, StatusCode st, const std::string& detail) {
    AreaMark m = TakeMark(rt);
    RecordError(rt, 1, MOD_SCREENS, st, st);
    RecordErrorText(rt, st, AreaText(rt, detail), false);
    ReleaseToMark(rt, m);
    return st;
}

void MakeLabel(ScreenLayer& rt, WinHandle window, int row, int column, std::string_view text, int widthCells,
               std::uint32_t align) {
    if (!rt.ws || !window) return;
    ScreenLayout l = LayoutInForce(rt);
    // Each label gets an id from its cell, e.g. with 80 columns the label at row 2, column 5 gets
    // ID_LABEL_FIRST + 165; max keeps a zero-column layout from reusing ids across rows.
    int id = ID_LABEL_FIRST + row * std::max<int>(1, l.columns) + column;
    // An earlier label in the same cell is destroyed first, so loading a layout again replaces
    // labels rather than stacking them.
    if (WinHandle old = rt.ws->ControlById(window, id)) rt.ws->Destroy(old);
    CellMetrics c = CellSize(rt);
    platform::ControlSpec spec;
    spec.cls = platform::ControlClass::Static;
    spec.parent = window;
    spec.id = id;
    // The box is widthCells cells wide, at least one, and one cell high.
    spec.rect = platform::Rect{CellToPixel(rt, CellAxis::X, static_cast<std::uint16_t>(column)),
                               CellToPixel(rt, CellAxis::Y, static_cast<std::uint16_t>(row)),
                               CellToPixel(rt, CellAxis::Width, static_cast<std::uint16_t>(std::max(1, widthCells))),
                               c.height};
    spec.text = text;
    spec.flags = align;
    rt.ws->CreateControl(spec);
}

// Reads the PAN lines: fields into out, labels into the top window (unless
// labelsOnly is false and no window), the title line.
StatusCode ReadLayout(ScreenLayer& rt, const std::vector<SectionLine>& lines, const std::string& file,
                      std::vector<ScreenField>* out) {
    // A null top window is passed on as it is: MakeLabel then makes nothing, and the title is not
    // set.
    WinHandle top = TopWindow(rt);
    ScreenLayout layout = LayoutInForce(rt);
    for (const SectionLine& line : lines) {
        const std::string& c = line.text;
        if (c.empty()) continue;
        std::string where = file + " line " + std::to_string(line.number) + ": " + c;
        // A '0' line is a label: row in columns 2-3, column in 4-5, text from column 6.
        if (c[0] == '0') {
            int row = TwoDigits(c, 1), col = TwoDigits(c, 3);
            if (row < 0 || col < 0) return Refuse(rt, ST_BADINPUTDATA, where);
            std::string text = c.size() > 5 ? c.substr(5) : std::string();
            // A label at row 1, column 1 whose text starts with '<' is the title: its first three
            // characters are dropped and the rest, through StatusLineText, becomes the top
            // window's caption instead of a label.
            if (row == 1 && col == 1 && !text.empty() && text[0] == '<') {
                AreaMark m = TakeMark(rt);
                TextRef title = StatusLineText(rt, AreaText(rt, text.size() > 3 ? text.substr(3) : std::string()));
                if (top && title.ok()) WindowTitleSet(rt, top, title);
                ReleaseToMark(rt, m);
                continue;
            }
            // The label box is exactly as wide as its text, with the text right-aligned.
            MakeLabel(rt, top, row, col, text, static_cast<int>(text.size()), platform::CTL_RIGHT);
            continue;
        }
        if (c[0] != '1') continue;
        // Without an output vector, as when a loaded screen is reused, field lines are skipped
        // without being checked.
        if (!out) continue;
        // A field line is '1', then row, column, file, field and width as two-digit items, then
        // the type letter at index 11; e.g. "10510010208A" gives row 5, column 10, file 1, field
        // 2, width 8, type A.
        if (c.size() < 12) return Refuse(rt, ST_BADINPUTDATA, where);
        int row = TwoDigits(c, 1), col = TwoDigits(c, 3), file1 = TwoDigits(c, 5), fld = TwoDigits(c, 7),
            width = TwoDigits(c, 9);
        if (row < 0 || col < 0 || file1 < 0 || fld < 0 || width <= 0) return Refuse(rt, ST_BADINPUTDATA, where);
        ScreenField f;
        f.row = static_cast<std::uint16_t>(row);
        f.column = static_cast<std::uint16_t>(col);
        f.type = c[11];
        f.width = f.length = static_cast<std::uint16_t>(width);
        // File 0 leaves the field unbound and its field number unused; otherwise the two numbers
        // must name an existing data-file field.
        if (file1) {
            if (file1 > FileCount(rt) || fld < 1 || fld > FieldCount(rt, file1))
                return Refuse(rt, ST_BADINPUTDATA, where);
            f.file = static_cast<std::uint8_t>(file1);
            f.field = static_cast<std::uint16_t>(fld);
        }
        // A field that starts at or past columns minus hMargin is only written to the error log,
        // so the screen still loads.
        if (col >= int(layout.columns) - int(layout.hMargin)) {
            AreaMark m = TakeMark(rt);
            ErrorLogWrite(rt, AreaText(rt, "the field lies past the right edge of the layout: " + where), TextEmpty());
            ReleaseToMark(rt, m);
        }
        out->push_back(f);
    }
    return ST_OK;
}

}  // namespace

// The type letter and widths of a field as loading fixes them.
void SettleFieldType(ScreenLayer& rt, ScreenField& f) {
    // P becomes an alphanumeric field whose control masks what is typed.
    if (f.type == 'P') {
        f.type = 'A';
        f.password = true;
    }
    // V takes the type and width that VarFieldType gives for the field's width, unless bit 1024 of
    // SYS_COMPAT is set; a failing or typeless answer leaves the field as V.
    if (f.type == 'V' && !SysSlotTest(rt, SYS_COMPAT, 1024)) {
        VarFieldFormat v = VarFieldType(rt, f.width);
        if (v.status == 0 && v.type) {
            f.type = v.type;
            f.width = f.length = static_cast<std::uint16_t>(std::max<int>(1, v.width));
        }
    }
    if (SysSlotTest(rt, SYS_COMPAT, 64)) f.width = f.length = static_cast<std::uint16_t>(StorageWidth(rt, f.type, f.width));
    // editWidth comes from length, which the D clamp below leaves alone, so a D field of width 10
    // shows 8 cells but gets a control of 10 cells.
    f.editWidth = f.length;
    if (f.type == 'D' && f.width > 8) f.width = 8;
}

// A file that cannot be read leaves no lines, so the result is empty while *fileName still names
// the file tried; lines "A=1" and "B=2" join to "A=1:B=2".
std::string SectionParams(ScreenLayer& rt, TextRef base, int section, std::string* fileName) {
    std::vector<SectionLine> lines;
    std::string name;
    ReadSection(rt, base, 1, section, &lines, &name);
    if (fileName) *fileName = name;
    std::string params;
    for (const SectionLine& l : lines) {
        if (!params.empty()) params += ':';
        params += l.text;
    }
    return params;
}

StatusCode LoadScreen(ScreenLayer& rt, TextRef reference) {
    if (StatusCode st = TextStatus(reference)) return st;
    // Bits 8 to 128 of SYS_SCRSTAT are cleared on entry; bits 1 to 4 hold the load options, read
    // once here, and done clears them on every later return, so options serve one load only.
    SysSlotBits(rt, SYS_SCRSTAT, 8 | 16 | 32 | 64 | 128, false);
    std::uint8_t options = static_cast<std::uint8_t>(SysSlotGet(rt, SYS_SCRSTAT) & 7);
    auto done = [&](StatusCode st) {
        SysSlotBits(rt, SYS_SCRSTAT, 7, false);
        return st;
    };
    std::string ref = Str(reference);
    TextRef r = TextView(ref);
    std::string first = Str(TrimText(ListField(r, ',', 1)));
    // Item 1 gives the base up to ';' and the key after it; without ';' the key is base plus
    // section text, e.g. "STOCK,3" has key "STOCK3" and "STOCK;K,3" has key "K".
    std::string base = first.substr(0, first.find(';'));
    std::string sectionText = Str(TrimText(ListField(r, ',', 2)));
    std::string key = first.find(';') != std::string::npos ? first.substr(first.find(';') + 1) : base + sectionText;
    int section = TextToInt(TextView(sectionText));
    int mainFile = TextToInt(TrimText(ListField(r, ',', 5)));
    // An out-of-range main-file number becomes 0, which means no main file.
    if (mainFile < 0 || mainFile > FileCount(rt)) mainFile = 0;
    std::string pending = Str(TrimText(ListField(r, ',', 8)));
    std::string wmax = Str(TrimText(ListField(r, ',', 10)));
    if (base.empty()) return done(Refuse(rt, ST_BADINPUTDATA, ref));
    if (section < 0 || section > 99) return done(Refuse(rt, ST_BADINPUTDATA, ref));
    WinHandle top = TopWindow(rt);
    // Without a top window there is nothing to hold the labels or the window record.
    if (!top) return done(RaiseAssertion(rt, "ScreenSetWin"));

    AreaMark m = TakeMark(rt);
    TextRef baseText = AreaText(rt, base);
    int index = FindScreenByKey(rt, TextView(key));
    std::vector<SectionLine> panLines;
    std::string panName;
    // The PAN section is read before deciding on reuse, because both paths make the labels from
    // it.
    bool panRead = ReadSection(rt, baseText, 2, section, &panLines, &panName);
    if (index >= 0) {
        // The screen is loaded already: only its labels are made again.
        ScreenMakeCurrent(rt, index);
        // nullptr keeps the loaded screen's field records as they are and only makes the labels
        // again.
        if (StatusCode st = ReadLayout(rt, panLines, panName, nullptr)) {
            ReleaseToMark(rt, m);
            return done(st);
        }
    } else {
        std::string ppnName;
        std::string params = SectionParams(rt, baseText, section, &ppnName);
        // The parameter text is refused past 60000 characters, which keeps it within the 16-bit
        // paramLength of ScreenDef.
        if (params.size() > 60000) {
            ReleaseToMark(rt, m);
            return done(Refuse(rt, ST_STRINGTOOLONG, ppnName));
        }
        // The parameter text stays on kParamTextStack while SCREENSIZE$ and BuildScreen are
        // handled, and it is popped whether the build succeeds or fails.
        SlotPush(rt, kParamTextStack, AreaText(rt, params));
        // The layout from SCREENSIZE$.
        {
            TextRef p = TextView(params);
            std::string size = ParamWhole(rt, p, PARAM_SCREENSIZE);
            TextRef sz = TextView(size);
            int w = TextToInt(TrimText(ListField(sz, ',', 1)));
            int h = TextToInt(TrimText(ListField(sz, ',', 2)));
            // A zero SCREENSIZE$ width or height falls back to reference items 3 and 4, and a
            // value that is still zero keeps the current layout's size; SCREENSIZE$ ",25" with
            // reference width 80 gives 80 by 25.
            if (!w) w = TextToInt(TrimText(ListField(r, ',', 3)));
            if (!h) h = TextToInt(TrimText(ListField(r, ',', 4)));
            if (w > 0 || h > 0) {
                ScreenLayout cur = LayoutInForce(rt);
                LayoutSet(rt, static_cast<std::uint16_t>(w > 0 ? w : cur.columns),
                          static_cast<std::uint16_t>(h > 0 ? h : cur.rows), false);
            }
            // Items 3 to 6 set the margins, the extra rows and the spacing, and an empty item
            // keeps the current value; "80,25,,2" changes only the vertical margin.
            if (ListCount(sz, ',') > 2) {
                ScreenLayout cur = LayoutInForce(rt);
                auto item = [&](int k, std::uint16_t keep) {
                    TextRef t = TrimText(ListField(sz, ',', k));
                    return t.n ? static_cast<std::uint16_t>(TextToInt(t)) : keep;
                };
                LayoutMargins(rt, item(3, cur.hMargin), item(4, cur.vMargin), item(5, cur.extraRows),
                              item(6, cur.spacing));
            }
        }
        std::vector<ScreenField> fields;
        StatusCode st = ST_OK;
        // A missing or empty PAN section is refused unless load option 2 is set, in which case the
        // screen is built with no fields.
        if (!panRead || panLines.empty()) {
            if (!(options & 2)) st = Refuse(rt, ST_FILENOTFOUND, panName + " (" + std::to_string(section) + ")");
        } else {
            st = ReadLayout(rt, panLines, panName, &fields);
        }
        for (ScreenField& f : fields) SettleFieldType(rt, f);
        if (st == ST_OK) {
            StatusCode bs = ST_OK;
            index = BuildScreen(rt, fields.data(), static_cast<int>(fields.size()), TextView(key), TextView(params),
                                static_cast<std::uint8_t>(mainFile), &bs);
            st = bs;
        }
        SlotPop(rt, kParamTextStack);
        if (st != ST_OK) {
            ReleaseToMark(rt, m);
            return done(st);
        }
    }
    ScreenDef* s = ScreenAt(rt, index);
    StatusCode st = ST_OK;
    // A screen without a main file gets record length 0.
    std::uint16_t recordLength = s->mainFile ? static_cast<std::uint16_t>(RecordLength(rt, s->mainFile)) : 0;
    int rec = ScreenWindowMake(rt, index, s->mainFile, s->valueLength, recordLength, &st);
    if (rec < 0) {
        ReleaseToMark(rt, m);
        // If the window record cannot be made, a screen that no window references yet is released,
        // so a screen built just above does not stay behind.
        if (s->refCount == 0) ScreenRelease(rt, index);
        return done(st);
    }
    s = ScreenAt(rt, index);
    // One reference per window record; CloseScreenWindow gives it back through ScreenRelease.
    ++s->refCount;
    ScreenWindow* sw = ScreenWindowAt(rt, rec);
    int idx = ParamNumber(rt, TextRef{s->params, s->paramLength}, PARAM_INDEX);
    // A missing or non-positive INDEX parameter gives index number 1.
    sw->indexNumber = static_cast<std::uint16_t>(idx > 0 ? idx : 1);
    // The pending assignment (item 8) and _WMAXROW (item 10) are set only once the window record
    // exists, so a failed load leaves both untouched.
    if (!pending.empty()) SlotPush(rt, kPendingTable, AreaText(rt, pending));
    if (!wmax.empty()) SysSlotSet(rt, kWMaxRow, TextToInt(TextView(wmax)));
    ReleaseToMark(rt, m);
    return done(ST_OK);
}

StatusCode CloseScreenWindow(ScreenLayer& rt, int index) {
    // The screen number is read before ScreenWindowFree, since the record is no longer available
    // after it.
    if (index < 0) index = ScreenWindowCurrentIndex(rt);
    ScreenWindow* sw = ScreenWindowAt(rt, index);
    if (!sw) return ST_SCREENSTRUCTERR;
    int screen = sw->screen;
    if (StatusCode st = ScreenWindowFree(rt, index)) return st;
    ScreenRelease(rt, screen);
    // When no window record is current after the close, currentScreen becomes -1, so no screen
    // stays current without a window.
    if (!ScreenWindowCurrent(rt)) rt.windows.currentScreen = -1;
    return ST_OK;
}

void ScreenLabel(ScreenLayer& rt, WinHandle window, int row, int column, TextRef text, int widthCells) {
    MakeLabel(rt, window, row, column, text.view(), widthCells, platform::CTL_RIGHT);
}

StatusCode MakeFieldControl(ScreenLayer& rt, int n) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    ScreenDef* s = ScreenCurrent(rt);
    if (!sw || !s) return RaiseAssertion(rt, "ScreenSetWin");
    if (!rt.ws) return ST_WINDOWSCONTROLERROR;
    if (n < 1 || n > s->fieldCount) return ST_DATAOUTBOUND;
    ScreenField& f = s->fields[n - 1];
    // A hidden field gets no control, and that counts as success.
    if (f.editOrder == kHiddenOrder) return ST_OK;
    CellMetrics c = CellSize(rt);
    // Field n gets control id ID_FIELD_FIRST + n - 1, and an earlier control with that id is
    // destroyed first, as with labels.
    int id = ID_FIELD_FIRST - 1 + n;
    if (WinHandle old = rt.ws->ControlById(sw->window, id)) rt.ws->Destroy(old);
    platform::ControlSpec spec;
    spec.parent = sw->window;
    spec.id = id;
    int x = CellToPixel(rt, CellAxis::X, f.column);
    int y = CellToPixel(rt, CellAxis::Y, f.row);
    // Every type except A, B, C, D and F counts as numeric and is right-aligned.
    bool numeric = std::strchr("ABCDF", f.type) == nullptr;
    // L fields become check boxes four cells wide only with bit 16 of SYS_AUXSTAT; otherwise they
    // are edit controls like the rest.
    if (f.type == 'L' && SysSlotTest(rt, SYS_AUXSTAT, 16)) {
        spec.cls = platform::ControlClass::CheckBox;
        spec.rect = platform::Rect{x, y, CellToPixel(rt, CellAxis::Width, 4), c.height};
    } else {
        spec.cls = platform::ControlClass::Edit;
        spec.flags = platform::CTL_BORDER;
        if (numeric) spec.flags |= platform::CTL_RIGHT;
        // A field is read-only when it has no edit order or when it is the screen's readOnlyField.
        if (!(f.flags & FF_EDITABLE) || (s->readOnlyField && n == s->readOnlyField))
            spec.flags |= platform::CTL_READONLY;
        if (f.password) spec.flags |= platform::CTL_PASSWORD;
        int w = std::max(15, CellToPixel(rt, CellAxis::Width, f.editWidth));
        // The edit box is at least 15 pixels wide and starts a quarter cell left of the field's
        // column.
        spec.rect = platform::Rect{x - c.width / 4, y, w, c.height};
    }
    WinHandle h = rt.ws->CreateControl(spec);
    if (!h) return ST_WINDOWSCONTROLERROR;
    f.control = h;
    // Only edit controls get a text limit, and length sets it.
    if (spec.cls == platform::ControlClass::Edit) rt.ws->SetTextLimit(h, f.length);
    InstallKeyFilter(rt, h);
    return ST_OK;
}

StatusCode ScreenSetWin(ScreenLayer& rt, std::uint8_t flags) {
    ScreenWindow* sw = ScreenWindowCurrent(rt);
    ScreenDef* s = ScreenCurrent(rt);
    if (!sw || !s) return RaiseAssertion(rt, "ScreenSetWin");
    s->windowFlags = flags;
    // Flag 1 makes no controls and needs no window system, so it returns before the rt.ws check.
    if (flags & 1) {
        SlotTruncate(rt, kMenuLabelsTable, 0);
        return ST_OK;
    }
    if (!rt.ws) return ST_WINDOWSCONTROLERROR;
    // Controls are made in field order, and the first failure stops the loop with earlier controls
    // left in place; fields from linesFirst to linesLast are skipped when a lines block exists.
    for (int n = 1; n <= s->fieldCount; ++n) {
        if (s->linesFirst && n >= s->linesFirst && n <= s->linesLast) continue;
        if (StatusCode st = MakeFieldControl(rt, n)) return st;
    }
    return ST_OK;
}

}  // namespace tessera
