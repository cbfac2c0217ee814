// The record buffers of the data files and the field operations over them
// (the BufferFld layer).
#include "datafile/recordbuffer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/runtime.h"
#include "core/textops.h"
#include "datafile/dictionary.h"
#include "datafile/fieldconv.h"

namespace tessera {

namespace {

// Sets the detail "(File:f, Field:n)" and returns the status.
StatusCode RangeFailure(Runtime& rt, StatusCode st, int f, int n) {
    AreaMark m = TakeMark(rt);
    std::string detail = "(File:" + std::to_string(f) + ", Field:" + std::to_string(n) + ")";
    RecordErrorText(rt, st, AreaText(rt, detail), false);
    ReleaseToMark(rt, m);
    return st;
}

// The file's definition when its buffer is made; nullptr with *st otherwise.
FileDef* BufferedFile(Runtime& rt, int f, StatusCode* st) {
    FileDef* file = const_cast<FileDef*>(FileDefOf(rt, f));
    if (!file) {
        *st = ST_DATAOUTBOUND;
        return nullptr;
    }
    if (file->buffer.size() != 2u * file->recordLength) {
        *st = ST_FILENOTINIT;
        return nullptr;
    }
    *st = ST_OK;
    return file;
}

// The buffered file of a record operation, with the range detail on failure.
FileDef* RecordFile(Runtime& rt, int& f, StatusCode* st) {
    f = NormaliseFile(rt, f);
    FileDef* file = BufferedFile(rt, f, st);
    if (*st) RangeFailure(rt, *st, f, -1);
    return file;
}

// The field n of a buffered file, checked; nullptr with *st and the detail.
const FieldDef* BufferedField(Runtime& rt, int f, int n, FileDef** file, StatusCode* st) {
    if ((*st = CheckFileField(rt, f, n))) return nullptr;
    *file = BufferedFile(rt, f, st);
    if (*st) {
        RangeFailure(rt, *st, f, n);
        return nullptr;
    }
    return FieldDefOf(rt, f, n);
}

bool ValidImage(int image) { return image >= IMAGE_CURRENT && image <= IMAGE_BOTH; }

}  // namespace

StatusCode CheckFileField(Runtime& rt, int f, int n) {
    const FileDef* file = FileDefOf(rt, f);
    bool ok = file && (n == -1 || (n >= 1 && std::size_t(n) <= file->fields.size()));
    return ok ? ST_OK : RangeFailure(rt, ST_DATAOUTBOUND, f, n);
}

// ---- Images ------------------------------------------------------------------------

StatusCode InitRecordBuffer(Runtime& rt, int f) {
    f = NormaliseFile(rt, f);
    FileDef* file = const_cast<FileDef*>(FileDefOf(rt, f));
    if (!file) return RangeFailure(rt, ST_DATAOUTBOUND, f, -1);
    file->buffer.assign(2u * file->recordLength, ' ');
    return ST_OK;
}

StatusCode ClearRecord(Runtime& rt, int f, int mode) {
    StatusCode st;
    FileDef* file = RecordFile(rt, f, &st);
    if (!file) return st;
    std::fill(file->buffer.begin(), file->buffer.end(), ' ');
    if (mode == CLEAR_DELETED && file->recordLength > 0) file->buffer[0] = kDeletedMark;
    return ST_OK;
}

char* RecordImageBytes(Runtime& rt, int f, int image, std::size_t* length) {
    if (length) *length = 0;
    if (!ValidImage(image)) return nullptr;
    StatusCode st;
    FileDef* file = BufferedFile(rt, NormaliseFile(rt, f), &st);
    if (!file) return nullptr;
    std::size_t len = image == IMAGE_BOTH ? file->buffer.size() : file->recordLength;
    if (length) *length = len;
    return file->buffer.data() + (image == IMAGE_SAVED ? file->recordLength : 0);
}

TextRef RecordImage(Runtime& rt, int f, int image) {
    if (!ValidImage(image)) return TextFail(ST_DATAOUTBOUND);
    StatusCode st;
    FileDef* file = RecordFile(rt, f, &st);
    if (!file) return TextFail(st);
    std::size_t len = image == IMAGE_BOTH ? file->buffer.size() : file->recordLength;
    const char* p = file->buffer.data() + (image == IMAGE_SAVED ? file->recordLength : 0);
    return TextRef{p, static_cast<std::uint16_t>(len)};
}

StatusCode PutImage(Runtime& rt, int f, int image, TextRef bytes) {
    if (StatusCode st = TextStatus(bytes)) return st;
    if (!ValidImage(image)) return ST_DATAOUTBOUND;
    StatusCode st;
    FileDef* file = RecordFile(rt, f, &st);
    if (!file) return st;
    std::size_t len = image == IMAGE_BOTH ? file->buffer.size() : file->recordLength;
    char* p = file->buffer.data() + (image == IMAGE_SAVED ? file->recordLength : 0);
    std::memmove(p, bytes.p, std::min<std::size_t>(len, bytes.n));
    return ST_OK;
}

StatusCode CopyImage(Runtime& rt, int f, int direction) {
    StatusCode st;
    FileDef* file = RecordFile(rt, f, &st);
    if (!file) return st;
    char* current = file->buffer.data();
    char* saved = current + file->recordLength;
    if (direction == COPY_CURRENT_TO_SAVED)
        std::memcpy(saved, current, file->recordLength);
    else if (direction == COPY_SAVED_TO_CURRENT)
        std::memcpy(current, saved, file->recordLength);
    return ST_OK;
}

bool RecordChanged(Runtime& rt, int f) {
    StatusCode st;
    FileDef* file = BufferedFile(rt, NormaliseFile(rt, f), &st);
    if (!file || file->recordLength == 0) return false;
    const char* current = file->buffer.data();
    return std::memcmp(current, current + file->recordLength, file->recordLength) != 0;
}

// ---- Fields ------------------------------------------------------------------------

TextRef GetField(Runtime& rt, int f, int n, int image) {
    f = NormaliseFile(rt, f);
    FileDef* file = nullptr;
    StatusCode st;
    const FieldDef* fd = BufferedField(rt, f, n, &file, &st);
    if (!fd || (image != IMAGE_CURRENT && image != IMAGE_SAVED)) {
        RecordError(rt, 1, MOD_BUFFERFLD, ST_BADFILENUMBER, ST_BADFILENUMBER);
        return TextFail(ST_BADFILENUMBER);
    }
    const char* p = file->buffer.data() + (image == IMAGE_SAVED ? file->recordLength : 0) + fd->offset;
    return TextRef{p, fd->width};
}

TextRef ReadField(Runtime& rt, int f, int n) {
    TextRef stored = GetField(rt, f, n, IMAGE_CURRENT);
    if (!stored.ok()) return stored;
    f = NormaliseFile(rt, f);
    return FieldReadValue(rt, FieldType(rt, f, n), FieldWidth(rt, f, n), stored);
}

StatusCode SetField(Runtime& rt, int f, int n, TextRef value) {
    f = NormaliseFile(rt, f);
    FileDef* file = nullptr;
    StatusCode st = TextStatus(value);
    const FieldDef* fd = st ? nullptr : BufferedField(rt, f, n, &file, &st);
    if (fd) {
        AreaMark m = TakeMark(rt);
        TextRef stored = FieldStoreValue(rt, fd->type, fd->width, value);
        st = TextStatus(stored);
        if (st == ST_OK && stored.n > 0 && stored.p[0] == kDeletedMark) {
            // A value that begins with ESC would mark the record as deleted.
            st = RangeFailure(rt, ST_BADINPUTDATA, f, n);
        }
        if (st == ST_OK) {
            char* dest = file->buffer.data() + fd->offset;
            std::size_t len = std::min<std::size_t>(stored.n, fd->width);
            std::memmove(dest, stored.p, len);
            std::memset(dest + len, ' ', fd->width - len);
        }
        ReleaseToMark(rt, m);
    }
    if (st) RecordError(rt, 1, MOD_BUFFERFLD, ST_BADFILENUMBER, st);
    return st;
}

TextRef ReadFieldByRef(Runtime& rt, TextRef ref) {
    FieldRef r = ResolveFieldRef(rt, ref);
    if (r.status) return TextFail(r.status);
    return ReadField(rt, r.file, r.field);
}

StatusCode SetFieldByRef(Runtime& rt, TextRef ref, TextRef value) {
    FieldRef r = ResolveFieldRef(rt, ref);
    if (r.status) return r.status;
    return SetField(rt, r.file, r.field, value);
}

// ---- The evaluator's access to NAME{FILE} -------------------------------------

char FieldRefType(Runtime& rt, TextRef ref) {
    FieldRef r = ResolveFieldRef(rt, ref, false);
    return r.status ? 0 : FieldType(rt, r.file, r.field);
}

StatusCode FieldRefRead(Runtime& rt, TextRef ref) {
    FieldRef r = ResolveFieldRef(rt, ref);
    if (r.status) return r.status;
    if (r.field == 0) return TextStatus(IntToText(rt, static_cast<std::int16_t>(r.file)));
    AreaMark m = TakeMark(rt);
    TextRef value = ReadField(rt, r.file, r.field);
    if (StatusCode st = TextStatus(value)) return st;
    // A view into the record buffer is copied; a converted value already is the newest string.
    if (rt.area.current == m) return AreaCopy(rt, value);
    return TextStatus(KeepResult(rt, m, value));
}

StatusCode FieldRefWrite(Runtime& rt, TextRef ref, TextRef value) { return SetFieldByRef(rt, ref, value); }

void InstallFieldAccess(Runtime& rt) {
    rt.eval.fields.type = &FieldRefType;
    rt.eval.fields.read = &FieldRefRead;
    rt.eval.fields.write = &FieldRefWrite;
}

// ---- Keys over records ---------------------------------------------------------

TextRef KeyValue(Runtime& rt, int f, int k, TextRef record) {
    if (StatusCode st = TextStatus(record)) return TextFail(st);
    f = NormaliseFile(rt, f);
    const KeyDef* key = KeyDefOf(rt, f, k);
    if (!key) return TextFail(ST_DATAOUTBOUND);
    std::size_t total = 0;
    for (int i = 0; i < key->segmentCount; ++i) {
        const KeySegment& s = key->segments[i];
        if (std::size_t(s.start) + s.length > record.n) return TextFail(ST_DATAOUTBOUND);
        total += s.length;
    }
    AreaMark m = TakeMark(rt);
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, total, &out)) return KeepResult(rt, m, TextFail(st));
    char* w = AreaLastBytes(rt);
    for (int i = 0; i < key->segmentCount; ++i) {
        const KeySegment& s = key->segments[i];
        std::memcpy(w, record.p + s.start, s.length);
        w += s.length;
    }
    return KeepResult(rt, m, out);
}

TextRef KeyValueCurrent(Runtime& rt, int f, int k) {
    TextRef buffer = RecordImage(rt, f, IMAGE_BOTH);
    if (!buffer.ok()) return buffer;
    return KeyValue(rt, f, k, buffer);
}

StatusCode SetKeyFields(Runtime& rt, int f, int k, TextRef key) {
    if (StatusCode st = TextStatus(key)) return st;
    f = NormaliseFile(rt, f);
    KeyFieldList listed = KeyFields(rt, f, k);
    if (listed.status) return listed.status;
    const FileDef* file = FileDefOf(rt, f);
    const KeyDef* def = KeyDefOf(rt, f, k);
    StatusCode st;
    FileDef* buffered = RecordFile(rt, f, &st);
    if (!buffered) return st;
    // Each segment takes its bytes of the key text in turn; every field the
    // segment covers is set from its part of them (a whole field through its
    // store conversion, the covered part of a field as it stands).
    std::size_t used = 0;
    for (int i = 0; i < def->segmentCount && used < key.n; ++i) {
        const KeySegment& seg = def->segments[i];
        std::size_t segEnd = std::size_t(seg.start) + seg.length;
        for (std::size_t n = listed.field[i]; n <= file->fields.size() && used < key.n; ++n) {
            const FieldDef& fd = file->fields[n - 1];
            std::size_t fieldEnd = std::size_t(fd.offset) + fd.width;
            if (fd.offset >= segEnd) break;
            std::size_t from = std::max<std::size_t>(fd.offset, seg.start);
            std::size_t to = std::min(fieldEnd, segEnd);
            std::size_t take = std::min(to - from, std::size_t(key.n) - used);
            TextRef part{key.p + used, static_cast<std::uint16_t>(take)};
            if (from == fd.offset && to == fieldEnd) {
                if ((st = SetField(rt, f, int(n), part))) return st;
            } else {
                if (from == 0 && take > 0 && part.p[0] == kDeletedMark)
                    return RangeFailure(rt, ST_BADINPUTDATA, f, int(n));
                std::memmove(buffered->buffer.data() + from, part.p, take);
            }
            used += take;
        }
    }
    return ST_OK;
}

StatusCode ResetForKey(Runtime& rt, int f, int k, TextRef key, int flags) {
    if (!(flags & 1)) return ST_OK;
    if (StatusCode st = ClearRecord(rt, f, CLEAR_BOTH)) return st;
    return SetKeyFields(rt, f, k, key);
}

}  // namespace tessera
