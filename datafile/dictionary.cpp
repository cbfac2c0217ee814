// The registry of data files and the queries over their definitions.
#include "datafile/dictionary.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/paths.h"
#include "datafile/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictsys.h"
#include "expr/variables.h"

namespace tessera {


namespace {

// Gives the registry entry for a 1-based file number, or nullptr outside 1 to fileCount; slots
// past the registered count are refused even though the array holds more.
FileDef* MutableFile(DataLayer& rt, int f) {
    if (f < 1 || f > rt.dict.fileCount) return nullptr;
    return &rt.dict.files[f - 1];
}

TextRef ViewOf(const std::string& s) { return TextRef{s.data(), static_cast<std::uint16_t>(s.size())}; }

// Byte-exact, case-sensitive comparison; the n == 0 test keeps memcmp from being handed the
// pointer of an empty text.
bool Equals(const std::string& s, TextRef t) {
    return s.size() == t.n && (t.n == 0 || std::memcmp(s.data(), t.p, t.n) == 0);
}

// The default key of a file: one segment from byte 0 to the end of its field
// "N_LINE", or of its first field.
StatusCode GiveDefaultKey(FileDef& file) {
    // With no field there is no byte range to key, so the file is refused.
    if (file.fields.empty()) return ST_BADINPUTDATA;
    // The first field named N_LINE wins; without one the first field is used. With fields CODE (0,
    // 6), N_LINE (6, 4), TEXT (10, 20) the key is start 0, length 10; without N_LINE it would be
    // start 0, length 6.
    const FieldDef* last = &file.fields.front();
    for (const FieldDef& fd : file.fields) {
        if (fd.name == "N_LINE") {
            last = &fd;
            break;
        }
    }
    KeyDef key;
    key.segmentCount = 1;
    key.segments[0] = KeySegment{0, static_cast<std::uint16_t>(last->offset + last->width)};
    file.keys.push_back(key);
    return ST_OK;
}

// A decimal number read as the C library reads one, held to 16 bits.
int DecimalOf(TextRef t) {
    // Out-of-range values are clamped rather than refused: "70000" gives 32767 and "-40000" gives
    // -32768.
    std::int64_t v = TextToInt64(t);
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int>(v);
}

// Where a name stands at the start of the text or right after one of
// ':', ' ', '&', '/'; npos when it does not.
std::size_t FindEntryName(std::string_view text, std::string_view name) {
    // A hit not preceded by a separator is skipped by searching again one byte past it. In
    // "12R3K1:2R3K4", looking for "2R3K" first hits at 1 (after '1'), then returns 7 (after ':').
    // Only the byte before is checked, so the name matches as a prefix of an entry.
    std::size_t from = 0;
    while (true) {
        std::size_t at = text.find(name, from);
        if (at == std::string_view::npos) return at;
        if (at == 0) return at;
        char before = text[at - 1];
        if (before == ':' || before == ' ' || before == '&' || before == '/') return at;
        from = at + 1;
    }
}

std::string RelationName(int b, int c) {
    // For b = 2 and c = 3 this gives "2R3K"; 32 bytes hold two ints and the letters.
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%dR%dK", b, c);
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

// ---- Registry --------------------------------------------------------------------

void DictionaryReset(DataLayer& rt) {
    // Every slot is reset, not only the registered ones; lastKeyed 0 means no file has received
    // keys yet.
    for (FileDef& f : rt.dict.files) f = FileDef{};
    rt.dict.fileCount = 0;
    rt.dict.lastKeyed = 0;
}

StatusCode AddFile(DataLayer& rt, int attribute, TextRef name, TextRef folder) {
    // A failed name or folder text passes its own status through before any check.
    if (StatusCode st = TextStatus(name)) return st;
    if (StatusCode st = TextStatus(folder)) return st;
    DictState& d = rt.dict;
    if (d.fileCount >= kMaxFiles) return ST_FILEOUTBOUND;
    if (name.n == 0 || std::memchr(name.p, ',', name.n)) return ST_BADINPUTDATA;
    if (attribute < 0 || attribute > 99) return ST_BADINPUTDATA;
    // A fresh registry starts default keying again from file 1.
    if (d.fileCount == 0) d.lastKeyed = 0;
    FileDef& f = d.files[d.fileCount];
    f = FileDef{};
    // The new file's control block starts closed, without a record buffer.
    if (DataOpenMode(rt, d.fileCount + 1) != 0) DataClose(rt, d.fileCount + 1);
    // The slot may hold state from an earlier registry, so its control block and buffer go back to
    // the closed defaults.
    DataFileSlot& slot = rt.datafiles.files[d.fileCount];
    slot.ctrl = DataFileCtrl{};
    slot.buffer.clear();
    f.number = static_cast<std::uint8_t>(d.fileCount + 1);
    f.attribute = static_cast<std::uint8_t>(attribute);
    f.name.assign(name.p, name.n);
    f.folder.assign(folder.p, folder.n);
    ++d.fileCount;
    return ST_OK;
}

StatusCode AddField(DataLayer& rt, TextRef name, int width, char type) {
    if (StatusCode st = TextStatus(name)) return st;
    DictState& d = rt.dict;
    if (d.fileCount == 0) return ST_FILEOUTBOUND;
    if (width < 1 || width > kMaxFieldWidth || name.n == 0) return ST_BADINPUTDATA;
    FileDef& f = d.files[d.fileCount - 1];
    // Summed in size_t so the 16-bit record length cannot wrap before the comparison.
    if (std::size_t(f.recordLength) + std::size_t(width) > kMaxRecordLength) return ST_BADINPUTDATA;
    FieldDef fd;
    fd.file = f.number;
    fd.number = static_cast<std::uint16_t>(f.fields.size() + 1);
    // Fields are laid end to end: widths 6 then 4 give offsets 0 and 6 and a record length of 10.
    fd.offset = f.recordLength;
    fd.width = static_cast<std::uint16_t>(width);
    fd.type = type;
    fd.name.assign(name.p, name.n);
    f.fields.push_back(std::move(fd));
    f.recordLength = static_cast<std::uint16_t>(f.recordLength + width);
    return ST_OK;
}

// Each file after lastKeyed up to upTo gets one default key. lastKeyed advances per file, so after
// a failure the earlier files keep their keys and the next call resumes at the failed one. With
// lastKeyed 1 and upTo 4, files 2, 3 and 4 are keyed.
StatusCode AddDefaultKeys(DataLayer& rt, int upTo) {
    DictState& d = rt.dict;
    if (upTo > d.fileCount) upTo = d.fileCount;
    for (int f = d.lastKeyed + 1; f <= upTo; ++f) {
        if (StatusCode st = GiveDefaultKey(d.files[f - 1])) return st;
        d.lastKeyed = static_cast<std::uint8_t>(f);
    }
    return ST_OK;
}

// The segments are all checked before anything changes. Files between lastKeyed and file get
// default keys first; with lastKeyed 2 and a key for file 5, files 3 and 4 get default keys, file
// 5 gets only this key, and lastKeyed becomes 5.
StatusCode AddKey(DataLayer& rt, int file, const KeySegment* segments, int count) {
    DictState& d = rt.dict;
    FileDef* f = MutableFile(rt, file);
    if (!f || !segments || count < 1 || count > kMaxKeySegments) return ST_BADINPUTDATA;
    // Keeps the key count within 16 bits.
    if (f->keys.size() >= 0xFFFF) return ST_BADINPUTDATA;
    KeyDef key;
    key.segmentCount = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        const KeySegment& s = segments[i];
        // Each segment must end inside the record: with a record length of 10, {6, 4} is taken and
        // {6, 5} refused.
        if (s.length == 0 || std::size_t(s.start) + s.length > f->recordLength) return ST_BADINPUTDATA;
        key.segments[i] = s;
    }
    if (StatusCode st = AddDefaultKeys(rt, file - 1)) return st;
    f->keys.push_back(key);
    d.lastKeyed = static_cast<std::uint8_t>(file);
    return ST_OK;
}

StatusCode AddRelation(DataLayer& rt, int file, TextRef text) {
    if (StatusCode st = TextStatus(text)) return st;
    FileDef* f = MutableFile(rt, file);
    if (!f) return ST_BADFILENUMBER;
    // The ':' separator is counted only when text is already there: "2R3K1" plus "4R1K2" grows to
    // 11 bytes. ':' is one of the separators FindEntryName accepts.
    std::size_t grown = f->relations.size() + (f->relations.empty() ? 0 : 1) + text.n;
    if (grown > kMaxText) return ST_STROUTBOUND;
    if (!f->relations.empty()) f->relations.push_back(':');
    f->relations.append(text.p, text.n);
    return ST_OK;
}

// ---- Queries ---------------------------------------------------------------------

int FileCount(DataLayer& rt) { return rt.dict.fileCount; }

const FileDef* FileDefOf(DataLayer& rt, int f) { return MutableFile(rt, f); }

const FieldDef* FieldDefOf(DataLayer& rt, int f, int n) {
    const FileDef* file = FileDefOf(rt, f);
    if (!file || n < 1 || std::size_t(n) > file->fields.size()) return nullptr;
    return &file->fields[n - 1];
}

const KeyDef* KeyDefOf(DataLayer& rt, int f, int k) {
    const FileDef* file = FileDefOf(rt, f);
    if (!file || k < 1 || std::size_t(k) > file->keys.size()) return nullptr;
    return &file->keys[k - 1];
}

TextRef FileName(DataLayer& rt, int f) {
    const FileDef* file = FileDefOf(rt, f);
    return file ? ViewOf(file->name) : TextFail(ST_DATAOUTBOUND);
}

// kind indexes kExt; PATH_NAME and PATH_TEMP are handled before the table is used. A data path is
// folder, name and ".FD".
TextRef FilePath(DataLayer& rt, int f, int kind) {
    const FileDef* file = FileDefOf(rt, f);
    if (!file || kind < PATH_NAME || kind > PATH_TEMP) return TextFail(ST_DATAOUTBOUND);
    AreaMark m = TakeMark(rt);
    if (kind == PATH_NAME) return KeepResult(rt, m, AreaText(rt, file->name));
    if (kind == PATH_TEMP) {
        TextRef path = TempPath(rt, TextFromC("TMP"));
        if (path.ok()) {
            // A failed push onto slot table 31 replaces the path with its status.
            if (StatusCode st = SlotPush(rt, 31, path)) path = TextFail(st);
        }
        return KeepResult(rt, m, path);
    }
    // With the compatibility bit the index path takes the ".NDX" extension of kind 4.
    if (kind == PATH_INDEX && dict::CompatBit(rt, dict::kCompatNdx)) kind = PATH_NDX;
    static constexpr const char* kExt[] = {"", "", "FD", "DIR", "NDX", "TMP", "TXT"};
    std::string name = file->name;
    // The cut comes before the extension: "customers" gives "customer.FD".
    if (dict::CompatBit(rt, dict::kCompatShortNames) && name.size() > 8) name.resize(8);
    name += '.';
    name += kExt[kind];
    TextRef nameText = AreaText(rt, name);
    return KeepResult(rt, m, PathJoin(rt, ViewOf(file->folder), nameText));
}

// Tests run in order: a failed text gives 0, the empty text gives _CURFIL, and a first byte of 64
// or below (digits, sign, space, '@') is read as a range-checked number. Only the input bytes are
// lowered; stored names are compared as stored, so "CLIENTS" finds "clients" unless the keep-case
// bit is set.
int FileNumberByName(DataLayer& rt, TextRef name) {
    if (!name.ok()) return 0;
    if (name.n == 0) return SysSlotGet(rt, SYS_CURFIL);
    if (name.at(0) <= 64) {
        int v = DecimalOf(name);
        return (v >= 1 && v <= rt.dict.fileCount) ? v : 0;
    }
    bool exact = dict::AuxBit(rt, dict::kAuxKeepNameCase);
    for (int f = 1; f <= rt.dict.fileCount; ++f) {
        const std::string& s = rt.dict.files[f - 1].name;
        if (s.size() != name.n) continue;
        bool same = true;
        for (std::size_t i = 0; i < s.size() && same; ++i) {
            char c = exact ? name.p[i] : dict::LowerByte(name.p[i]);
            same = c == s[i];
        }
        if (same) return f;
    }
    return 0;
}

TextRef FileNameList(DataLayer& rt) {
    std::string list;
    for (int f = 1; f <= rt.dict.fileCount; ++f) {
        // Two files give "clients,orders"; no files give the empty text.
        if (f > 1) list += ',';
        list += rt.dict.files[f - 1].name;
    }
    AreaMark m = TakeMark(rt);
    return KeepResult(rt, m, AreaText(rt, list));
}

int FieldCount(DataLayer& rt, int f) {
    const FileDef* file = FileDefOf(rt, f);
    return file ? int(file->fields.size()) : 0;
}

int RecordLength(DataLayer& rt, int f) {
    const FileDef* file = FileDefOf(rt, f);
    return file ? file->recordLength : 0;
}

int KeyCount(DataLayer& rt, int f) {
    // Only -1 stands for the current file here; 0 and other invalid numbers give 0.
    if (f == -1) f = SysSlotGet(rt, SYS_CURFIL);
    const FileDef* file = FileDefOf(rt, f);
    return file ? int(file->keys.size()) : 0;
}

int FieldOffset(DataLayer& rt, int f, int n) {
    const FieldDef* fd = FieldDefOf(rt, f, n);
    return fd ? fd->offset : 0;
}

int FieldWidth(DataLayer& rt, int f, int n) {
    const FieldDef* fd = FieldDefOf(rt, f, n);
    return fd ? fd->width : 0;
}

char FieldType(DataLayer& rt, int f, int n) {
    const FieldDef* fd = FieldDefOf(rt, f, n);
    return fd ? fd->type : 0;
}

TextRef FieldName(DataLayer& rt, int f, int n) {
    const FieldDef* fd = FieldDefOf(rt, f, n);
    return fd ? ViewOf(fd->name) : TextFail(ST_DATAOUTBOUND);
}

int FieldNumberByName(DataLayer& rt, int f, TextRef name) {
    const FileDef* file = FileDefOf(rt, f);
    if (!file || !name.ok()) return 0;
    for (const FieldDef& fd : file->fields)
        if (Equals(fd.name, name)) return fd.number;
    return 0;
}

TextRef FieldLabel(DataLayer& rt, int f, int n) {
    const FieldDef* fd = FieldDefOf(rt, f, n);
    if (!fd) return TextFail(ST_DATAOUTBOUND);
    std::string label = fd->name + "{" + std::to_string(f) + "}";
    AreaMark m = TakeMark(rt);
    return KeepResult(rt, m, AreaText(rt, label));
}

const KeyDef* KeySegments(DataLayer& rt, int f, int k, StatusCode* status) {
    const KeyDef* key = KeyDefOf(rt, f, k);
    if (status) *status = key ? ST_OK : ST_DATAOUTBOUND;
    return key;
}

// m caps the segment count; 0, negatives and values at or above the count take all. With lengths
// 6, 4, 2, m = 2 gives 10 and m = 5 gives 12.
int KeyLength(DataLayer& rt, int f, int k, int m) {
    const KeyDef* key = KeyDefOf(rt, f, k);
    if (!key) return 0;
    int count = key->segmentCount;
    if (m > 0 && m < count) count = m;
    int total = 0;
    for (int i = 0; i < count; ++i) total += key->segments[i].length;
    return total;
}

// Because fields lie end to end from offset 0, the first field whose end passes a segment's start
// is the field holding that start byte. With fields (0, 6) and (6, 4), start 6 maps to field 2. A
// start past the last field gives ST_INTERNALERROR.
KeyFieldList KeyFields(DataLayer& rt, int f, int k) {
    KeyFieldList out;
    const KeyDef* key = KeyDefOf(rt, f, k);
    if (!key) {
        out.status = ST_DATAOUTBOUND;
        return out;
    }
    // KeyDefOf found the key, so the file exists.
    const FileDef& file = *FileDefOf(rt, f);
    for (int i = 0; i < key->segmentCount; ++i) {
        std::uint16_t start = key->segments[i].start;
        std::uint16_t found = 0;
        for (const FieldDef& fd : file.fields) {
            if (std::size_t(fd.offset) + fd.width > start) {
                found = fd.number;
                break;
            }
        }
        if (found == 0) {
            out.status = ST_INTERNALERROR;
            return out;
        }
        out.field[out.count++] = found;
    }
    return out;
}

TextRef FileKeyText(DataLayer& rt, int f, int k) {
    // File 3, key 2 gives "3;2".
    std::string s = std::to_string(f) + ";" + std::to_string(k);
    AreaMark m = TakeMark(rt);
    return KeepResult(rt, m, AreaText(rt, s));
}

// ---- Current file and references ---------------------------------------------

int NormaliseFile(DataLayer& rt, int f) {
    if (f >= 1 && f <= rt.dict.fileCount) return f;
    return SysSlotGet(rt, SYS_CURFIL);
}

// An invalid f leaves _CURFIL as it was and returns it.
int SetCurrentFile(DataLayer& rt, int f) {
    if (f >= 1 && f <= rt.dict.fileCount) SysSlotSet(rt, SYS_CURFIL, static_cast<std::int16_t>(f));
    return SysSlotGet(rt, SYS_CURFIL);
}

FieldRef ResolveFieldRef(DataLayer& rt, TextRef ref, bool record) {
    FieldRef out;
    if (StatusCode st = TextStatus(ref)) {
        out.status = st;
        return out;
    }
    // Records the error and its "Field:" detail only when record is true; the detail text is built
    // in the string area and released back to the mark.
    auto syntax = [&]() {
        out.status = ST_SINTAXERROR;
        if (!record) return out;
        AreaMark m = TakeMark(rt);
        std::string detail = "Field:";
        detail.append(ref.p, ref.n);
        RecordError(rt, 1, MOD_BUFFERFLD, ST_SINTAXERROR, ST_SINTAXERROR);
        RecordErrorText(rt, ST_SINTAXERROR, AreaText(rt, detail), false);
        ReleaseToMark(rt, m);
        return out;
    };
    std::uint16_t open = FindChar(ref, '{');
    std::uint16_t close = FindChar(ref, '}');
    // The '}' must be the last byte and come after '{': "NAME{2}" is taken, "NAME{2}x" and
    // "NAME}2{" are refused.
    if (open == kNotFound || close == kNotFound || close < open || close + 1u != ref.n) return syntax();

    TextRef filePart = SubText(ref, open + 1, static_cast<std::uint16_t>(close - open - 1));
    int f;
    // A file part whose first byte is above 64 is looked up as a name, otherwise it is read as a
    // number; either way a file outside 1 to FileCount gives 161.
    if (filePart.n == 0)
        f = SysSlotGet(rt, SYS_CURFIL);  // NAME{} names a field of the current file
    else if (filePart.at(0) > 64)
        f = FileNumberByName(rt, filePart);
    else
        f = DecimalOf(filePart);
    if (f < 1 || f > rt.dict.fileCount) {
        out.status = ST_FILEOUTBOUND;
        return out;
    }
    out.file = f;
    // "{2}" names file 2 alone, with field 0.
    if (open == 0) return out;  // no field named

    TextRef fieldPart = SubText(ref, 0, open);
    // A field name is tried before a number, so "3{2}" means field 3 of file 2 unless a field is
    // literally named "3".
    int n = FieldNumberByName(rt, f, fieldPart);
    if (n == 0) n = DecimalOf(fieldPart);
    if (n == 0) return syntax();
    out.field = n;
    return out;
}

// ---- Start-up ---------------------------------------------------------------------

StatusCode DefineFileVariables(DataLayer& rt) {
    for (int f = 1; f <= rt.dict.fileCount; ++f) {
        // Each file's scratch texts are released to the mark before the next, and the loop stops
        // at the first failure. File 2 named "Orders" gives the variable "orders" = 2.
        AreaMark m = TakeMark(rt);
        TextRef name = ChangeCase(rt, ViewOf(rt.dict.files[f - 1].name), CASE_LOWER);
        TextRef number = IntToText(rt, static_cast<std::int16_t>(f));
        StatusCode st = TextStatus(name);
        if (st == ST_OK) st = TextStatus(number);
        if (st == ST_OK) st = DefineVariable(rt, name, number);
        ReleaseToMark(rt, m);
        if (st) return st;
    }
    return ST_OK;
}

// ---- Relations -------------------------------------------------------------------

int RelationKey(DataLayer& rt, int a, int b, int c) {
    const FileDef* file = FileDefOf(rt, a);
    if (!file) return 0;
    std::string name = RelationName(b, c);
    std::string_view text(file->relations);
    // With relations "2R3K4:..." and b = 2, c = 3, the number read after "2R3K" is 4; an entry
    // with no digits after it gives 0.
    std::size_t at = FindEntryName(text, name);
    if (at == std::string_view::npos) return 0;
    std::size_t from = at + name.size();
    return DecimalOf(TextRef{text.data() + from, static_cast<std::uint16_t>(text.size() - from)});
}

TextRef RelationExpr(DataLayer& rt, int a, int b, int c) {
    const FileDef* file = FileDefOf(rt, a);
    if (!file) return TextEmpty();
    int n = RelationKey(rt, a, b, c);
    // The full entry name, for example "2R3K4", is rebuilt so TextKeyFind can locate that entry's
    // value, which is copied into the string area.
    std::string name = RelationName(b, c) + std::to_string(n);
    TextRef text = ViewOf(file->relations);
    KeySpan span = TextKeyFind(text, TextRef{name.data(), static_cast<std::uint16_t>(name.size())});
    if (span.pos == kNotFound) return TextEmpty();
    AreaMark m = TakeMark(rt);
    return KeepResult(rt, m, AreaText(rt, std::string_view(text.p + span.pos, span.len)));
}

}  // namespace tessera
