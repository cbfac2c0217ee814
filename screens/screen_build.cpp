// Building a screen: FD$ completion, the per-field parameters, binding to
// data-file fields, the edit order; the table of screens and its reference
// counts.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/mem.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "datafile/dictionary.h"
#include "expr/eval.h"
#include "core/sysvars.h"
#include "expr/variables.h"
#include "format/masks.h"
#include "proc/params.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"

namespace tessera {

namespace {

constexpr int kScreenTable = 4;  // run-time array of the loaded screens
// ScreenMakeCurrent and BuildScreen copy the screen's key-map value into this slot.
constexpr int kKeyMapSlot = 29;  // _KEYMAP

std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// The position of a name in a comma list of names, 0 when absent.
int NamePosition(TextRef list, TextRef name) {
    // Matching is case-insensitive through SameName. Blank items never match, but they keep their
    // position in the count.
    std::uint16_t count = ListCount(list, ',');
    for (int i = 1; i <= count; ++i) {
        TextRef item = TrimText(ListField(list, ',', i));
        if (item.n && SameName(item, name)) return i;
    }
    return 0;
}

}  // namespace

// ---- Parameter views -----------------------------------------------------------------------

bool SameName(TextRef a, TextRef b) {
    // Only ASCII a-z are folded to upper case and lengths must be equal, so "abc" matches "ABC"
    // but not "ABC ". A failed ref never matches.
    if (!a.ok() || !b.ok() || a.n != b.n) return false;
    for (std::size_t i = 0; i < a.n; ++i) {
        unsigned char x = a.at(i), y = b.at(i);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The parameter's name is looked up as a key in params. When that fails and _AUX is nonzero, the
// part of the name after its first dot is tried instead.
TextRef ParamView(ScreenLayer& rt, TextRef params, int n) {
    AreaMark m = TakeMark(rt);
    TextRef name = ParamName(rt, n);
    KeySpan s = name.ok() && name.n ? TextKeyFind(params, name) : KeySpan{};
    if (s.pos == kNotFound && name.ok() && SysSlotGet(rt, SYS_AUX) != 0) {
        std::uint16_t dot = FindChar(name, '.');
        if (dot != kNotFound) s = TextKeyFind(params, SubText(name, dot + 1));
    }
    // The mark only covers the name. The returned view points into params itself, so it lives as
    // long as params does.
    ReleaseToMark(rt, m);
    if (s.pos == kNotFound) return TextFail(ST_UNDEFWARNING);
    TextRef v{params.p + s.pos, s.len};
    // One pair of matching outer quotes is stripped, so "\"A,B\"" gives A,B. Mismatched or lone
    // quotes are kept.
    if (v.n >= 2 && (v.p[0] == '"' || v.p[0] == '\'') && v.p[v.n - 1] == v.p[0]) v = TextRef{v.p + 1, static_cast<std::uint16_t>(v.n - 2)};
    return v;
}

// This works like ParamView for a literal key name, without the parameter-number lookup or the dot
// fallback.
TextRef ParamNamedView(ScreenLayer&, TextRef params, TextRef name) {
    KeySpan s = TextKeyFind(params, name);
    if (s.pos == kNotFound) return TextFail(ST_UNDEFWARNING);
    TextRef v{params.p + s.pos, s.len};
    if (v.n >= 2 && (v.p[0] == '"' || v.p[0] == '\'') && v.p[v.n - 1] == v.p[0]) v = TextRef{v.p + 1, static_cast<std::uint16_t>(v.n - 2)};
    return v;
}

TextSpan SpanOf(TextRef whole, TextRef part) {
    // Turns a view into an offset and length within whole, so it survives when the text is copied
    // elsewhere. A failed, empty or outside part gives an empty span.
    if (!whole.ok() || !part.ok() || part.n == 0 || part.p < whole.p || part.p > whole.p + whole.n) return TextSpan{};
    return TextSpan{static_cast<std::uint16_t>(part.p - whole.p), part.n};
}

std::string ParamWhole(ScreenLayer& rt, TextRef params, int n) {
    AreaMark m = TakeMark(rt);
    // The result is a std::string copy, so callers can keep it after the mark is released.
    std::string v = Str(GetParam(rt, n, kParamWhole, params));
    ReleaseToMark(rt, m);
    return v;
}

int ParamNumber(ScreenLayer& rt, TextRef params, int n) {
    AreaMark m = TakeMark(rt);
    TextRef v = GetParam(rt, n, kParamWhole, params);
    // A missing or empty parameter gives 0; otherwise its whole text is evaluated as an integer
    // expression.
    int r = v.ok() && v.n ? EvalInt(rt, v) : 0;
    ReleaseToMark(rt, m);
    return r;
}

// ---- The table of screens --------------------------------------------------------------------

ScreenDef* ScreenAt(ScreenLayer& rt, int index) {
    // The element-size check rejects a table whose records are not ScreenDefs. Freed slots (inUse
    // false) give null.
    if (index < 0 || ArrayElementSize(rt, kScreenTable) != sizeof(ScreenDef)) return nullptr;
    auto* s = static_cast<ScreenDef*>(ArrayElement(rt, kScreenTable, static_cast<std::size_t>(index)));
    return s && s->inUse ? s : nullptr;
}

ScreenDef* ScreenCurrent(ScreenLayer& rt) { return ScreenAt(rt, rt.windows.currentScreen); }

// Returns -1 when the stored current index does not name a live screen.
int ScreenCurrentIndex(ScreenLayer& rt) { return ScreenCurrent(rt) ? rt.windows.currentScreen : -1; }

ScreenField* FieldAt(ScreenLayer& rt, int n) {
    ScreenDef* s = ScreenCurrent(rt);
    // Field numbers start at 1, so n = 1 is fields[0].
    if (!s || n < 1 || n > s->fieldCount) return nullptr;
    return &s->fields[n - 1];
}

ScreenField FieldCopy(ScreenLayer& rt, int n) {
    if (ScreenField* f = FieldAt(rt, n)) return *f;
    ScreenField none;
    ScreenDef* s = ScreenCurrent(rt);
    // The placeholder carries the reason in its status: ST_UNDEFWARNING when the screen was loaded
    // with option bit 2, otherwise ST_DATAOUTBOUND, including when there is no screen.
    none.status = s && (s->loadOptions & 2) ? ST_UNDEFWARNING : ST_DATAOUTBOUND;
    return none;
}

TextRef ScreenParams(ScreenLayer& rt) {
    ScreenDef* s = ScreenCurrent(rt);
    return s ? TextRef{s->params, s->paramLength} : TextEmpty();
}

TextRef ScreenText(ScreenLayer& rt, TextSpan span) {
    ScreenDef* s = ScreenCurrent(rt);
    // Spans index into the current screen's stored params. A span running past paramLength gives
    // an empty text.
    if (!s || span.length == 0 || span.offset + span.length > s->paramLength) return TextEmpty();
    return TextRef{s->params + span.offset, span.length};
}

int FindScreenByKey(ScreenLayer& rt, TextRef key) {
    for (int i = 0; i < ArrayCount(rt, kScreenTable); ++i) {
        ScreenDef* s = ScreenAt(rt, i);
        // Keys are compared byte for byte and case-sensitively; the first live match wins.
        if (s && s->keyLength == key.n && std::memcmp(s->key, key.p, key.n) == 0) return i;
    }
    return -1;
}

void ScreenMakeCurrent(ScreenLayer& rt, int index) {
    rt.windows.currentScreen = static_cast<std::int16_t>(index);
    // The index is stored even when it names no live screen, but _KEYMAP changes only for a live
    // one.
    if (ScreenDef* s = ScreenAt(rt, index)) SysSlotSet(rt, kKeyMapSlot, s->keyMap);
}

void ScreenRelease(ScreenLayer& rt, int index) {
    ScreenDef* s = ScreenAt(rt, index);
    if (!s) return;
    // A count that is already 0 also frees the screen. Otherwise it is freed only when the
    // decrement reaches 0.
    if (s->refCount > 0) --s->refCount;
    if (s->refCount > 0) return;
    if (s->block) PoolFree(rt, MOD_SCREENS, s->block);
    *s = ScreenDef{};
    // Free slots are trimmed from the end of the table: slots [used, free, free] leave a count of
    // 1. Free slots in the middle stay for BuildScreen to reuse.
    for (std::uint16_t n = ArrayCount(rt, kScreenTable); n > 0 && !ScreenAt(rt, n - 1); --n)
        ArrayDelete(rt, kScreenTable, n - 1);
    if (rt.windows.currentScreen == index) rt.windows.currentScreen = -1;
}

// ---- Building --------------------------------------------------------------------------------

namespace {

// The default variable name of field n.
std::string DefaultFieldName(int n, char type) {
    // The type != 0 test is needed because strchr also matches the terminating zero. Field 3 of
    // type 'A' gives "_SCRF3$", of type 'N' gives "_SCRF3#".
    bool text = std::strchr("ABCDF", type) != nullptr && type != 0;
    return "_SCRF" + std::to_string(n) + (text ? "$" : "#");
}

// FILEDEF$ item: "f;n" or "FIELD{FILE}".
bool FileDefItem(ScreenLayer& rt, TextRef item, int* file, int* field) {
    item = TrimText(item);
    if (item.n == 0) return false;
    // A brace marks a FIELD{FILE} reference, which is resolved by name.
    if (FindChar(item, '{') != kNotFound) {
        FieldRef r = ResolveFieldRef(rt, item, false);
        if (r.status || r.field == 0) return false;
        *file = r.file;
        *field = r.field;
        return true;
    }
    *file = TextToInt(ListField(item, ';', 1));
    *field = TextToInt(ListField(item, ';', 2));
    // In the "f;n" form, "2;5" means file 2, field 5, and is accepted only when both numbers are
    // within the file and field counts.
    return *file > 0 && *file <= FileCount(rt) && *field > 0 && *field <= FieldCount(rt, *file);
}

}  // namespace

// Returns the table index of the new screen, or -1 with *status set; the area mark is released on
// every path.
int BuildScreen(ScreenLayer& rt, const ScreenField* input, int count, TextRef key, TextRef paramsIn,
                std::uint8_t mainFile, StatusCode* status) {
    auto fail = [&](StatusCode st) {
        if (status) *status = st;
        return -1;
    };
    std::vector<ScreenField> fields(input, input + count);
    // A copy is taken because a completed FD$ may be prefixed to it.
    std::string params = Str(paramsIn);
    AreaMark m = TakeMark(rt);

    // 1. FD$ completion.
    {
        TextRef p = TextView(params);
        std::string fd = ParamWhole(rt, p, PARAM_FD);
        TextRef fdt = TextView(fd);
        int items = fd.empty() ? 0 : ListCount(fdt, ',');
        // When FD$ has fewer items than fields, a full list is built and placed ahead of the text.
        // For 3 fields with FD$ "NAME" and types A, A, N, it becomes "NAME,_SCRF2$,_SCRF3#".
        if (items < count) {
            std::string made;
            for (int n = 1; n <= count; ++n) {
                std::string item = Str(TrimText(ListField(fdt, ',', n)));
                if (item.empty()) item = DefaultFieldName(n, fields[n - 1].type);
                if (n > 1) made += ',';
                made += item;
            }
            std::string name = Str(ParamName(rt, PARAM_FD));
            params = name + "=\"" + made + "\":" + params;
        }
    }
    // The limit keeps the text within the 16-bit paramLength.
    if (params.size() > 60000) {
        ReleaseToMark(rt, m);
        return fail(ST_STRINGTOOLONG);
    }
    TextRef p = TextView(params);
    ScreenDef def;
    def.fieldCount = static_cast<std::uint16_t>(count);
    // Only the low three bits of _SCRSTAT are kept. Bit 2 is read by FieldCopy and bit 4 by the
    // binding step below.
    def.loadOptions = static_cast<std::uint8_t>(SysSlotGet(rt, SYS_SCRSTAT) & 7);
    def.mainFile = mainFile;
    // 2. Screen-wide parameters.
    if (count > 0) {
        std::string bounds = ParamWhole(rt, p, PARAM_BOUNDS);
        if (!bounds.empty()) {
            TextRef fd = ParamView(rt, p, PARAM_FD);
            // BOUNDS names two FD$ fields. For FD$ "A,B,C,D" and BOUNDS "B,D", the lines run from
            // 2 to 4; a missing or reversed pair leaves the lines unset.
            int a = NamePosition(fd, TrimText(ListField(TextView(bounds), ',', 1)));
            int b = NamePosition(fd, TrimText(ListField(TextView(bounds), ',', 2)));
            if (a > 0 && b >= a) {
                def.linesFirst = static_cast<std::uint16_t>(a);
                def.linesLast = static_cast<std::uint16_t>(b);
            }
        }
    }
    // BEGINFLD minus one, never below 0: BEGINFLD 3 gives 2, and a missing parameter gives 0.
    def.readOnlyField = static_cast<std::uint16_t>(std::max(0, ParamNumber(rt, p, PARAM_BEGINFLD) - 1));
    if (def.mainFile == 0) {
        std::string fd = ParamWhole(rt, p, PARAM_FILEDEF);
        // With no main file given, the FILEDEF$ item after the per-field ones names it. For 3
        // fields and "1;2,1;3,1;4,5", the main file is 5.
        int f = TextToInt(TrimText(ListField(TextView(fd), ',', count + 1)));
        if (f > 0 && f <= FileCount(rt)) def.mainFile = static_cast<std::uint8_t>(f);
    }
    def.indexFlag = ParamNumber(rt, p, PARAM_UNICNDX) || ParamNumber(rt, p, PARAM_AUTONDX) ? 2 : 0;
    def.keyMap = static_cast<std::uint8_t>(ParamNumber(rt, p, PARAM_KEYMAP) & 0xFF);
    SysSlotSet(rt, kKeyMapSlot, def.keyMap);
    // Clamped to 0..1000, this sizes both the id array and the attribute array in the block.
    int maxIds = std::clamp(ParamNumber(rt, p, PARAM_MAX_IDS_ATTR), 0, 1000);
    def.maxIdsAttr = static_cast<std::uint16_t>(maxIds);
    // 3. An inline definition read without layout.
    if (count == 0) {
        // Without layout fields, one field is made per FD$ item, each on its own row with widths
        // of 10.
        TextRef fd = ParamView(rt, p, PARAM_FD);
        count = fd.ok() && fd.n ? ListCount(fd, ',') : 0;
        fields.resize(static_cast<std::size_t>(count));
        for (int n = 1; n <= count; ++n) {
            fields[n - 1].row = static_cast<std::uint16_t>(n);
            fields[n - 1].width = fields[n - 1].length = fields[n - 1].editWidth = 10;
        }
        def.fieldCount = static_cast<std::uint16_t>(count);
    }
    // 4. Per-field parameters.
    TextRef fdView = ParamView(rt, p, PARAM_FD);
    TextRef alarm = ParamView(rt, p, PARAM_ALARM);
    TextRef assign = ParamView(rt, p, PARAM_ASSIGN);
    TextRef perform = ParamView(rt, p, PARAM_PERFORM);
    TextRef upd = ParamView(rt, p, PARAM_UPDFIELDS);
    TextRef windows = ParamView(rt, p, PARAM_WINDOWS);
    std::string widths = ParamWhole(rt, p, PARAM_WIDTHS);
    std::string types = ParamWhole(rt, p, PARAM_TYPES);
    std::string clear = ParamWhole(rt, p, PARAM_CLEAR);
    std::string fileDefs = ParamWhole(rt, p, PARAM_FILEDEF);
    std::string edit = ParamWhole(rt, p, PARAM_EDIT);
    std::string noEdit = ParamWhole(rt, p, PARAM_NOEDIT);
    std::string hidden = ParamWhole(rt, p, PARAM_HIDDEN);
    auto item = [&](TextRef list, int n) { return list.ok() ? TrimText(ListField(list, ',', n)) : TextEmpty(); };
    ScreenLayout layout = LayoutInForce(rt);
    std::uint16_t total = 0;
    for (int n = 1; n <= count; ++n) {
        ScreenField& f = fields[n - 1];
        f.status = 0;
        f.flags = 0;
        // Spans are stored relative to params because params is copied into the block; ScreenText
        // later rebuilds views from that copy.
        f.name = SpanOf(p, item(fdView, n));
        f.alarm = SpanOf(p, item(alarm, n));
        f.assign = SpanOf(p, item(assign, n));
        f.perform = SpanOf(p, item(perform, n));
        f.recompute = SpanOf(p, item(upd, n));
        f.windows = SpanOf(p, item(windows, n));
        int w = TextToInt(TrimText(ListField(TextView(widths), ',', n)));
        if (w > 0) f.editWidth = static_cast<std::uint16_t>(w);
        TextRef t = TrimText(ListField(TextView(types), ',', n));
        // A type item starting with '0' keeps the type the field came with.
        if (t.n && t.p[0] != '0') f.type = t.p[0];
        if (!perform.ok()) {
            // The field's own parameter: its FD$ name followed by "$".
            std::string own = Str(item(fdView, n)) + "$";
            TextRef v = ParamNamedView(rt, p, TextView(own));
            if (v.ok() && v.n) {
                if (v.p[0] == '_') {
                    f.recompute = SpanOf(p, v);
                } else {
                    TextRef first = ListField(v, ',', 1);
                    f.perform = SpanOf(p, TrimText(first));
                    if (first.n < v.n) f.recompute = SpanOf(p, SubText(v, first.n + 1));
                }
            }
        }
        // 6. Binding.
        int bf = 0, bn = 0;
        // The FILEDEF$ item wins. Otherwise, with load option 4 and a main file, a field of the
        // same name in the main file binds the field and sets type 'A' and all widths from it.
        if (FileDefItem(rt, ListField(TextView(fileDefs), ',', n), &bf, &bn)) {
            f.file = static_cast<std::uint8_t>(bf);
            f.field = static_cast<std::uint16_t>(bn);
        } else if ((def.loadOptions & 4) && def.mainFile && f.file == 0) {
            int k = FieldNumberByName(rt, def.mainFile, ScreenTextIn(p, f.name));
            if (k > 0) {
                f.file = def.mainFile;
                f.field = static_cast<std::uint16_t>(k);
                f.type = 'A';
                f.width = f.length = f.editWidth = static_cast<std::uint16_t>(FieldWidth(rt, def.mainFile, k));
            }
        }
        // A binding past the file or field counts is dropped, including one that came with the
        // input.
        if (f.file && (f.file > FileCount(rt) || f.field == 0 || f.field > FieldCount(rt, f.file))) {
            f.file = 0;
            f.field = 0;
        }
        TextRef name = ScreenTextIn(p, f.name);
        bool isReadOnly = n == def.readOnlyField;
        // Hidden fields get kHiddenOrder. Listed NOEDIT fields and fields bound to another file
        // get 0 unless this is the read-only field. Others get their EDIT$ position or their own
        // number, so order values can repeat.
        if (NamePosition(TextView(hidden), name)) {
            f.editOrder = kHiddenOrder;
        } else if ((NamePosition(TextView(noEdit), name) || (f.file && f.file != def.mainFile)) && !isReadOnly) {
            f.editOrder = 0;
        } else {
            int at = NamePosition(TextView(edit), name);
            f.editOrder = static_cast<std::uint16_t>(at ? at : n);
        }
        // A missing or zero CLEAR item marks the field cleared.
        if (!TrimText(ListField(TextView(clear), ',', n)).n || TextToInt(TrimText(ListField(TextView(clear), ',', n))) == 0)
            f.flags |= FF_CLEARED;
        if (f.file) f.flags |= FF_BOUND;
        if (f.file && f.file == def.mainFile) f.flags |= FF_MAINFILE;
        if (f.assign.length) f.flags |= FF_ASSIGN;
        if (f.perform.length) f.flags |= FF_PERFORM;
        if (f.recompute.length) f.flags |= FF_RECOMPUTE;
        if (f.alarm.length) f.flags |= FF_ALARM;
        if (f.editOrder != 0 && f.editOrder != kHiddenOrder) f.flags |= FF_EDITABLE;
        if (f.windows.length) {
            // Read as the lookups read it: an item quoted for its commas
            // holds its entries and its condition inside the quotes.
            TextRef win = Unquote(ScreenTextIn(p, f.windows));
            std::uint16_t cnt = ListCount(win, ';');
            TextRef last = ListField(win, ';', cnt);
            // The flag is set only with at least two ';' entries whose last one neither starts nor
            // ends with a space; "CUST;NAME;X>0" sets it.
            if (cnt > 1 && last.n && last.p[0] != ' ' && last.p[last.n - 1] != ' ') f.flags |= FF_LOOKUP;
        }
        // The edit width is cut to the room left on the line: with 80 columns, a margin of 2 and
        // column 70, room is 8.
        int room = std::max(0, int(layout.columns) - int(layout.hMargin) - int(f.column));
        if (f.editWidth > room) f.editWidth = static_cast<std::uint16_t>(room);
        f.valueOffset = total;
        // Values are packed one after another by full width; a total past 65535 fails the build.
        if (total + f.width > 0xFFFF) {
            ReleaseToMark(rt, m);
            return fail(ST_STRINGTOOLONG);
        }
        total = static_cast<std::uint16_t>(total + f.width);
    }
    def.valueLength = total;
    def.relupMark = 0;
    // 5. One block: fields, key, parameters, identifiers and attributes.
    std::size_t fieldBytes = sizeof(ScreenField) * std::size_t(count);
    // The block holds the fields, key, params and a pad, then ids and attrs of maxIdsAttr 16-bit
    // entries each; the extra 8 bytes cover the pad.
    std::size_t size = fieldBytes + key.n + params.size() + 4u * def.maxIdsAttr + 8;
    def.block = static_cast<char*>(PoolAlloc(rt, MOD_SCREENS, size));
    if (!def.block) {
        ReleaseToMark(rt, m);
        return fail(ST_OUTOFMEMORY);
    }
    std::memset(def.block, 0, size);
    def.fields = reinterpret_cast<ScreenField*>(def.block);
    for (int n = 0; n < count; ++n) def.fields[n] = fields[n];
    char* at = def.block + fieldBytes;
    if (key.n) std::memcpy(at, key.p, key.n);
    def.key = at;
    def.keyLength = key.n;
    at += key.n;
    if (!params.empty()) std::memcpy(at, params.data(), params.size());
    def.params = at;
    def.paramLength = static_cast<std::uint16_t>(params.size());
    at += params.size();
    // The pad moves the 16-bit arrays to an even address.
    std::size_t align = (reinterpret_cast<std::uintptr_t>(at) % 2);
    at += align;
    def.ids = reinterpret_cast<std::uint16_t*>(at);
    def.attrs = def.ids + def.maxIdsAttr;
    {
        KeySpan s = TextKeyFind(p, TextFromC("SET$"));
        // Offsets of these keys within params, 0 when the key is absent.
        def.setPos = s.pos == kNotFound ? 0 : s.pos;
        s = TextKeyFind(p, TextFromC("IK$(1)"));
        def.ik1Pos = s.pos == kNotFound ? 0 : s.pos;
        s = TextKeyFind(p, TextFromC("RELOPT%"));
        def.reloptPos = s.pos == kNotFound ? 0 : s.pos;
    }
    def.inUse = true;
    ReleaseToMark(rt, m);
    // 7. Pushed on the table of screens, current.
    std::uint16_t n = ArrayCount(rt, kScreenTable);
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i)
        if (!ScreenAt(rt, static_cast<int>(i))) {
            index = i;
            break;
        }
    // On a failed write the block is freed and the table is left unchanged.
    if (!ArrayWrite(rt, kScreenTable, index, &def, sizeof def)) {
        PoolFree(rt, MOD_SCREENS, def.block);
        return fail(ST_OUTOFMEMORY);
    }
    // The new screen becomes current, which also sets _KEYMAP again.
    ScreenMakeCurrent(rt, static_cast<int>(index));
    if (status) *status = ST_OK;
    return static_cast<int>(index);
}

TextRef ScreenTextIn(TextRef params, TextSpan span) {
    // This is the same bounds check as ScreenText, but against the params given, so it can be used
    // while building before the screen is stored.
    if (span.length == 0 || span.offset + span.length > params.n) return TextEmpty();
    return TextRef{params.p + span.offset, span.length};
}

}  // namespace tessera
