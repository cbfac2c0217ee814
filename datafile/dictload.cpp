// Loading the data dictionary: the file, field, key and relation lines of
// prefix + "DICC.DAT" and prefix + "REL.DAT", with included dictionaries.
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/paths.h"
#include "datafile/runtime.h"
#include "core/streams.h"
#include "core/textops.h"
#include "datafile/dictionary.h"
#include "datafile/dictsys.h"
#include "datafile/recordbuffer.h"

namespace tessera {

namespace {

enum LineClass : int { CLASS_FILE_OR_FIELD = 0, CLASS_KEY = 1, CLASS_RELATION = 2 };

// The number in the first two bytes of a line, read as the C library's atoi
// reads it (leading white space, a sign, digits; 0 when there are none).
int LineCode(TextRef line) {
    std::size_t n = line.n < 2 ? line.n : 2;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < n && space(line.p[i])) ++i;
    bool negative = false;
    if (i < n && (line.p[i] == '+' || line.p[i] == '-')) negative = line.p[i++] == '-';
    int v = 0;
    while (i < n && line.p[i] >= '0' && line.p[i] <= '9') v = v * 10 + (line.p[i++] - '0');
    return negative ? -v : v;
}

// A decimal number written with optional leading blanks and at least one
// digit, nothing else; -1 otherwise.
int FixedNumber(TextRef t, bool leadingBlanks) {
    std::size_t i = 0;
    if (leadingBlanks)
        while (i < t.n && t.p[i] == ' ') ++i;
    if (i == t.n) return -1;
    int v = 0;
    for (; i < t.n; ++i) {
        char c = t.p[i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool ValidType(char c) { return (c >= 'A' && c <= 'Z') || (c >= '1' && c <= '9'); }

bool SamePrefix(const std::string& a, TextRef b) {
    if (a.size() != b.n) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dict::LowerByte(a[i]) != dict::LowerByte(b.p[i])) return false;
    return true;
}

struct Loader {
    DataLayer& rt;
    TextRef dataFolder;
    TextRef defaultFolder;
    std::vector<std::string> prefixes;  // the dictionaries being loaded, outermost first
    std::string path;                   // the dictionary file being read
    std::uint32_t lineNo = 0;           // and its line

    // Records a refused line: the status at DataFile, "path, line n" as the detail.
    StatusCode Refuse(StatusCode st) { return Refuse(st, path, lineNo); }
    StatusCode Refuse(StatusCode st, const std::string& where, std::uint32_t line) {
        AreaMark m = TakeMark(rt);
        std::string detail = where + ", line " + std::to_string(line);
        RecordError(rt, 1, MOD_DATAFILE, st, st);
        RecordErrorText(rt, st, AreaText(rt, detail), false);
        ReleaseToMark(rt, m);
        return st;
    }

    StatusCode RefuseFile(StatusCode st, const FileDef& f) { return Refuse(st, f.sourcePath, f.sourceLine); }

    // Gives the default keys up to file m; a file without fields is refused
    // at its own file line.
    StatusCode DefaultKeys(int m) {
        DictState& d = rt.dict;
        if (m > d.fileCount) m = d.fileCount;
        for (int f = d.lastKeyed + 1; f <= m; ++f)
            if (d.files[f - 1].fields.empty()) return RefuseFile(ST_BADINPUTDATA, d.files[f - 1]);
        return AddDefaultKeys(rt, m);
    }

    StatusCode LoadPrefix(TextRef prefix);
    StatusCode LoadFile(TextRef path, bool first, int firstBase);
    StatusCode Line(TextRef line, int& base);
    StatusCode FileLine(TextRef line, int& base);
    StatusCode FieldLine(TextRef line);
    StatusCode KeyLine(TextRef line, int file);
    StatusCode RelationLine(TextRef line, int file);
    StatusCode FinalCheck();
};

// Key and relation lines number the files of their own dictionary from 31
// and 61 on: an included dictionary counts from its first file.
StatusCode Loader::LoadPrefix(TextRef prefix) {
    int firstBase = rt.dict.fileCount;
    for (int item = DICT_DICC; item <= DICT_REL; ++item) {
        AreaMark m = TakeMark(rt);
        TextRef name = JoinWith(rt, prefix, TextEmpty(), ListField(TextFromC(kDictFileNames), ',', item));
        TextRef path = PathJoin(rt, dataFolder, name);
        StatusCode st = TextStatus(path);
        if (st == ST_OK) st = LoadFile(path, item == DICT_DICC, firstBase);
        ReleaseToMark(rt, m);
        if (st) return st;
    }
    return ST_OK;
}

StatusCode Loader::LoadFile(TextRef pathText, bool first, int firstBase) {
    std::uint16_t s = StreamOpen(rt, pathText, OPEN_NO_UPDATE | OPEN_NO_RECORD);
    if (!StreamOk(s)) {
        if (!first) return ST_OK;  // a dictionary without relations
        RecordError(rt, 1, MOD_DATAFILE, ST_FILENOTFOUND, ST_FILENOTFOUND);
        return RecordErrorText(rt, ST_FILENOTFOUND, pathText, false);
    }
    std::string outerPath = std::move(path);
    std::uint32_t outerLine = lineNo;
    path.assign(pathText.view());
    lineNo = 0;
    int base = firstBase;
    int lastClass = -1;
    StatusCode st = ST_OK;
    char buf[kDictLineMax];
    while (st == ST_OK) {
        std::size_t got = 0;
        StatusCode rd = StreamReadInto(rt, s, kStreamHere, kReadLine, buf, sizeof buf, &got);
        if (rd == ST_DISKIO) break;  // the end of the file
        ++lineNo;
        if (rd) {
            // A line longer than a dictionary line may be, or a failed read.
            st = Refuse(rd == ST_STRINGTOOLONG ? ST_BADINPUTDATA : rd);
            break;
        }
        TextRef line{buf, static_cast<std::uint16_t>(got)};
        int code = LineCode(line);
        lastClass = (code - 1) / 30;
        AreaMark m = TakeMark(rt);
        st = Line(line, base);
        ReleaseToMark(rt, m);
    }
    StreamClose(rt, s);
    if (st == ST_OK && first && lastClass == CLASS_FILE_OR_FIELD) st = DefaultKeys(rt.dict.fileCount);
    path = std::move(outerPath);
    lineNo = outerLine;
    return st;
}

// Each kind of line records its own refusal.
StatusCode Loader::Line(TextRef line, int& base) {
    if (line.n == 0) return Refuse(ST_BADINPUTDATA);
    int code = LineCode(line);
    int cls = (code - 1) / 30;
    int index = (code - 1) - 30 * cls;
    switch (cls) {
        case CLASS_FILE_OR_FIELD:
            if (FindChar(line, '*') != kNotFound) return FileLine(line, base);
            return FieldLine(line);
        case CLASS_KEY:
            return KeyLine(line, base + index + 1);
        case CLASS_RELATION:
            return RelationLine(line, base + index + 1);
        default:
            return ST_OK;  // a line kind this loader does not use
    }
}

StatusCode Loader::FileLine(TextRef line, int& base) {
    TextRef folderField = ListField(line, '*', 2);
    TextRef nameField = ListField(line, '*', 3);
    if (FindChar(folderField, '$') != kNotFound) {
        // An included dictionary: its prefix is the first two characters of the name.
        TextRef prefix = SubText(nameField, 2, 2);
        if (prefix.n != 2 || prefix.p[0] == ' ' || prefix.p[1] == ' ' || prefix.p[0] == '\t' ||
            prefix.p[1] == '\t')
            return Refuse(ST_BADINPUTDATA);
        if (prefixes.size() >= std::size_t(kDictIncludeDepth)) return Refuse(ST_BADINPUTDATA);
        for (const std::string& p : prefixes)
            if (SamePrefix(p, prefix)) return Refuse(ST_BADINPUTDATA);
        prefixes.emplace_back(prefix.view());
        StatusCode st = LoadPrefix(prefix);
        prefixes.pop_back();
        if (st) return st;
        base = rt.dict.fileCount - 1;
        return ST_OK;
    }
    int attribute = FixedNumber(SubText(nameField, 0, 2), true);
    if (nameField.n < 2 || attribute < 0) return Refuse(ST_BADINPUTDATA);
    TextRef name = TrimText(SubText(nameField, 2), TRIM_TRAILING);
    if (!dict::AuxBit(rt, dict::kAuxKeepNameCase)) name = ChangeCase(rt, name, CASE_LOWER);
    TextRef folder = TrimText(folderField, TRIM_TRAILING);
    if (folder.n == 0 && defaultFolder.ok() && defaultFolder.n > 0) folder = defaultFolder;
    if (StatusCode st = AddFile(rt, attribute, name, folder)) return Refuse(st);
    FileDef& f = rt.dict.files[rt.dict.fileCount - 1];
    f.sourcePath = path;
    f.sourceLine = lineNo;
    return ST_OK;
}

// Columns 10-12 the width, 14 the type letter, 15 on the name.
StatusCode Loader::FieldLine(TextRef line) {
    if (line.n < 15) return Refuse(ST_BADINPUTDATA);
    int width = FixedNumber(SubText(line, 9, 3), true);
    char type = line.p[13];
    TextRef name = TrimText(SubText(line, 14), TRIM_TRAILING);
    if (width < 1 || width > kMaxFieldWidth || !ValidType(type) || name.n == 0) return Refuse(ST_BADINPUTDATA);
    if (StatusCode st = AddField(rt, name, width, type)) return Refuse(st);
    return ST_OK;
}

// After the first '<', groups of a four-digit start (from 1) and a
// three-digit length, up to five of them, before the closing byte.
StatusCode Loader::KeyLine(TextRef line, int file) {
    if (file < 1 || file > rt.dict.fileCount) return Refuse(ST_BADINPUTDATA);
    std::uint16_t open = FindChar(line, '<');
    if (open == kNotFound) return Refuse(ST_BADINPUTDATA);
    line = TrimText(line, TRIM_TRAILING);
    KeySegment segments[kMaxKeySegments];
    int count = 0;
    std::size_t p = std::size_t(open) + 1;
    while (count < kMaxKeySegments && p + 1 < line.n) {
        if (p + 7 > line.n) return Refuse(ST_BADINPUTDATA);
        int start = FixedNumber(TextRef{line.p + p, 4}, false);
        int length = FixedNumber(TextRef{line.p + p + 4, 3}, false);
        if (start < 1 || length < 1) return Refuse(ST_BADINPUTDATA);
        segments[count++] = KeySegment{static_cast<std::uint16_t>(start - 1), static_cast<std::uint16_t>(length)};
        p += 7;
    }
    if (count == 0) return Refuse(ST_BADINPUTDATA);
    const FileDef& f = rt.dict.files[file - 1];
    for (int i = 0; i < count; ++i)
        if (std::size_t(segments[i].start) + segments[i].length > f.recordLength) return Refuse(ST_BADINPUTDATA);
    // Files before this one that have no key yet get their default key first.
    if (StatusCode st = DefaultKeys(file - 1)) return st;
    if (StatusCode st = AddKey(rt, file, segments, count)) return Refuse(st);
    return ST_OK;
}

StatusCode Loader::RelationLine(TextRef line, int file) {
    std::uint16_t colon = FindChar(line, ':');
    TextRef text = colon == kNotFound ? line : SubText(line, colon + 1);
    if (StatusCode st = AddRelation(rt, file, text)) return Refuse(st);
    return ST_OK;
}

// Every file needs a field and a key.
StatusCode Loader::FinalCheck() {
    for (int f = 1; f <= rt.dict.fileCount; ++f) {
        const FileDef& file = rt.dict.files[f - 1];
        if (file.fields.empty() || file.keys.empty()) return RefuseFile(ST_BADINPUTDATA, file);
    }
    return ST_OK;
}

}  // namespace

StatusCode LoadDictionary(DataLayer& rt, TextRef dataFolder, TextRef prefix, TextRef defaultFolder) {
    DictionaryReset(rt);
    InstallRecordAccess(rt);
    if (StatusCode st = TextStatus(dataFolder)) return st;
    if (StatusCode st = TextStatus(prefix)) return st;
    Loader loader{rt, dataFolder, defaultFolder, {}, {}, 0};
    loader.prefixes.emplace_back(prefix.view());
    StatusCode st = loader.LoadPrefix(prefix);
    if (st == ST_OK) st = loader.FinalCheck();
    return st;
}

}  // namespace tessera
