// The record buffers of the data files and the field operations over them
// (the BufferFld layer).
#include "datafile/recordbuffer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "datafile/runtime.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/fieldconv.h"

namespace tessera {

namespace {

// Sets the detail "(File:f, Field:n)" and returns the status.
StatusCode RangeFailure(DataLayer& rt, StatusCode st, int f, int n) {
    // Builds the detail in the run-time's area between a mark and its release, so the area is left
    // as it was. Returns st so callers can return it directly; field -1 stands for the whole
    // record.
    AreaMark m = TakeMark(rt);
    std::string detail = "(File:" + std::to_string(f) + ", Field:" + std::to_string(n) + ")";
    RecordErrorText(rt, st, AreaText(rt, detail), false);
    ReleaseToMark(rt, m);
    return st;
}

// A file whose record buffer is made: its definition and its two images.
// The buffer is the one the data-file operations read records into.
struct Buffered {
    FileDef* file = nullptr;
    // The saved image follows the current one directly (saved is current plus length), which lets
    // IMAGE_BOTH address both as one span of twice the length.
    char* current = nullptr;
    char* saved = nullptr;
    std::size_t length = 0;  // the record length

    // Every image but IMAGE_SAVED, IMAGE_BOTH included, starts at the current image.
    char* Image(int image) const { return image == IMAGE_SAVED ? saved : current; }
    std::size_t ImageLength(int image) const { return image == IMAGE_BOTH ? 2 * length : length; }
};

// 0 with the buffer of file f; 168 for no file, 169 for a buffer not made
// (or made for another record length).
StatusCode BufferOf(DataLayer& rt, int f, Buffered* out) {
    FileDef* file = const_cast<FileDef*>(FileDefOf(rt, f));
    if (!file) return ST_DATAOUTBOUND;
    char* p = DataImage(rt, f, IMAGE_CURRENT);
    // A buffer made with a record length other than the definition's counts as not made.
    if (!p || file->recordLength == 0 || DataRecordLength(rt, f) != file->recordLength) return ST_FILENOTINIT;
    *out = Buffered{file, p, p + file->recordLength, file->recordLength};
    return ST_OK;
}

// The buffer of a record operation (f normalised), with the range detail on failure.
StatusCode RecordBuffer(DataLayer& rt, int& f, Buffered* out) {
    // f is taken by reference and left normalised, so callers use the normalised number after
    // this.
    f = NormaliseFile(rt, f);
    StatusCode st = BufferOf(rt, f, out);
    return st ? RangeFailure(rt, st, f, -1) : ST_OK;
}

// The field n of a buffered file, checked; nullptr with *st and the detail.
const FieldDef* BufferedField(DataLayer& rt, int f, int n, Buffered* buf, StatusCode* st) {
    // CheckFileField records its own detail, so only a buffer failure needs RangeFailure here.
    if ((*st = CheckFileField(rt, f, n))) return nullptr;
    if ((*st = BufferOf(rt, f, buf))) {
        RangeFailure(rt, *st, f, n);
        return nullptr;
    }
    return FieldDefOf(rt, f, n);
}

bool ValidImage(int image) { return image >= IMAGE_CURRENT && image <= IMAGE_BOTH; }

}  // namespace

StatusCode CheckFileField(DataLayer& rt, int f, int n) {
    const FileDef* file = FileDefOf(rt, f);
    // Fields are numbered from 1; n -1 names the record as a whole and passes for any existing
    // file.
    bool ok = file && (n == -1 || (n >= 1 && std::size_t(n) <= file->fields.size()));
    return ok ? ST_OK : RangeFailure(rt, ST_DATAOUTBOUND, f, n);
}

// ---- Images ------------------------------------------------------------------------

StatusCode InitRecordBuffer(DataLayer& rt, int f) {
    f = NormaliseFile(rt, f);
    const FileDef* file = FileDefOf(rt, f);
    if (!file || file->recordLength == 0) return RangeFailure(rt, ST_DATAOUTBOUND, f, -1);
    return DataBufferInit(rt, f, file->recordLength);
}

StatusCode ClearRecord(DataLayer& rt, int f, int mode) {
    Buffered b;
    if (StatusCode st = RecordBuffer(rt, f, &b)) return st;
    // Both images are blanked in every mode; CLEAR_DELETED then puts ESC in the first byte of the
    // current image only.
    std::memset(b.current, ' ', 2 * b.length);
    if (mode == CLEAR_DELETED) b.current[0] = static_cast<char>(kDeletedMark);
    return ST_OK;
}

char* RecordImageBytes(DataLayer& rt, int f, int image, std::size_t* length) {
    // length is zeroed first so a failure leaves it 0; unlike RecordImage, no range detail is
    // recorded on failure.
    if (length) *length = 0;
    Buffered b;
    if (!ValidImage(image) || BufferOf(rt, NormaliseFile(rt, f), &b)) return nullptr;
    if (length) *length = b.ImageLength(image);
    return b.Image(image);
}

TextRef RecordImage(DataLayer& rt, int f, int image) {
    if (!ValidImage(image)) return TextFail(ST_DATAOUTBOUND);
    Buffered b;
    if (StatusCode st = RecordBuffer(rt, f, &b)) return TextFail(st);
    // A view into the buffer itself, not a copy: later changes to the buffer show through it.
    return TextRef{b.Image(image), static_cast<std::uint16_t>(b.ImageLength(image))};
}

StatusCode PutImage(DataLayer& rt, int f, int image, TextRef bytes) {
    if (StatusCode st = TextStatus(bytes)) return st;
    if (!ValidImage(image)) return ST_DATAOUTBOUND;
    Buffered b;
    if (StatusCode st = RecordBuffer(rt, f, &b)) return st;
    // Copies at most the image's length and leaves the rest of the image as it was when bytes is
    // shorter; memmove lets bytes be a view of the same buffer.
    std::memmove(b.Image(image), bytes.p, std::min<std::size_t>(b.ImageLength(image), bytes.n));
    return ST_OK;
}

StatusCode CopyImage(DataLayer& rt, int f, int direction) {
    Buffered b;
    if (StatusCode st = RecordBuffer(rt, f, &b)) return st;
    // Any other direction leaves both images alone and still succeeds.
    if (direction == COPY_CURRENT_TO_SAVED)
        std::memcpy(b.saved, b.current, b.length);
    else if (direction == COPY_SAVED_TO_CURRENT)
        std::memcpy(b.current, b.saved, b.length);
    return ST_OK;
}

bool RecordChanged(DataLayer& rt, int f) {
    Buffered b;
    // A file without a buffer counts as unchanged.
    if (BufferOf(rt, NormaliseFile(rt, f), &b)) return false;
    return std::memcmp(b.current, b.saved, b.length) != 0;
}

// ---- Fields ------------------------------------------------------------------------

TextRef GetField(DataLayer& rt, int f, int n, int image) {
    f = NormaliseFile(rt, f);
    Buffered b;
    StatusCode st;
    const FieldDef* fd = BufferedField(rt, f, n, &b, &st);
    if (!fd || (image != IMAGE_CURRENT && image != IMAGE_SAVED)) {
        // Every failure, whatever its cause, is reported as a bad file number. IMAGE_BOTH is
        // refused here because a field lies within one image.
        RecordError(rt, 1, MOD_BUFFERFLD, ST_BADFILENUMBER, ST_BADFILENUMBER);
        return TextFail(ST_BADFILENUMBER);
    }
    // A view of the field's width at its offset in the chosen image, unconverted.
    return TextRef{b.Image(image) + fd->offset, fd->width};
}

TextRef ReadField(DataLayer& rt, int f, int n) {
    TextRef stored = GetField(rt, f, n, IMAGE_CURRENT);
    if (!stored.ok()) return stored;
    // GetField normalised its own copy of f, so it is normalised again for the type and width.
    f = NormaliseFile(rt, f);
    return FieldReadValue(rt, FieldType(rt, f, n), FieldWidth(rt, f, n), stored);
}

StatusCode SetField(DataLayer& rt, int f, int n, TextRef value) {
    f = NormaliseFile(rt, f);
    Buffered b;
    StatusCode st = TextStatus(value);
    // A failed value skips the field lookup and goes straight to the error report below.
    const FieldDef* fd = st ? nullptr : BufferedField(rt, f, n, &b, &st);
    if (fd) {
        AreaMark m = TakeMark(rt);
        // The converted value lives in the area above the mark and is released once it has been
        // copied into the buffer.
        TextRef stored = FieldStoreValue(rt, fd->type, fd->width, value);
        st = TextStatus(stored);
        if (st == ST_OK && stored.n > 0 && stored.at(0) == kDeletedMark) {
            // A value that begins with ESC would mark the record as deleted.
            st = RangeFailure(rt, ST_BADINPUTDATA, f, n);
        }
        if (st == ST_OK) {
            char* dest = b.current + fd->offset;
            std::size_t len = std::min<std::size_t>(stored.n, fd->width);
            std::memmove(dest, stored.p, len);
            // Stored values longer than the field are cut to its width, and shorter ones are
            // padded with blanks.
            std::memset(dest + len, ' ', fd->width - len);
        }
        ReleaseToMark(rt, m);
    }
    // Every failure, including a bad value or one that starts with ESC, is also recorded against
    // MOD_BUFFERFLD.
    if (st) RecordError(rt, 1, MOD_BUFFERFLD, ST_BADFILENUMBER, st);
    return st;
}

TextRef ReadFieldByRef(DataLayer& rt, TextRef ref) {
    FieldRef r = ResolveFieldRef(rt, ref);
    if (r.status) return TextFail(r.status);
    return ReadField(rt, r.file, r.field);
}

StatusCode SetFieldByRef(DataLayer& rt, TextRef ref, TextRef value) {
    FieldRef r = ResolveFieldRef(rt, ref);
    if (r.status) return r.status;
    return SetField(rt, r.file, r.field, value);
}

// ---- The evaluator's access to NAME{FILE} -------------------------------------

char FieldRefType(DataLayer& rt, TextRef ref) {
    FieldRef r = ResolveFieldRef(rt, ref, false);
    return r.status ? 0 : FieldType(rt, r.file, r.field);
}

StatusCode FieldRefRead(DataLayer& rt, TextRef ref) {
    FieldRef r = ResolveFieldRef(rt, ref);
    if (r.status) return r.status;
    // Field 0 means the reference names a file, and the result is that file's number as integer
    // text.
    if (r.field == 0) return TextStatus(IntToText(rt, static_cast<std::int16_t>(r.file)));
    AreaMark m = TakeMark(rt);
    TextRef value = ReadField(rt, r.file, r.field);
    if (StatusCode st = TextStatus(value)) return st;
    // A view into the record buffer is copied; a converted value already is the newest string.
    if (rt.area.current == m) return AreaCopy(rt, value);
    return TextStatus(KeepResult(rt, m, value));
}

StatusCode FieldRefWrite(DataLayer& rt, TextRef ref, TextRef value) { return SetFieldByRef(rt, ref, value); }

namespace {

StatusCode KeyFieldsHook(DataLayer& rt, int f, int k, std::string_view keyText) {
    // Text longer than kMaxText is refused before its length is narrowed to 16 bits.
    if (keyText.size() > kMaxText) return ST_STRINGTOOLONG;
    return SetKeyFields(rt, f, k, TextRef{keyText.data(), static_cast<std::uint16_t>(keyText.size())});
}

// The evaluator's field access, which it calls with its part of the run-time.
char FieldTypeEntry(ExprLayer& rt, TextRef ref) { return FieldRefType(LayerOf<DataLayer>(rt), ref); }
StatusCode FieldReadEntry(ExprLayer& rt, TextRef ref) { return FieldRefRead(LayerOf<DataLayer>(rt), ref); }
StatusCode FieldWriteEntry(ExprLayer& rt, TextRef ref, TextRef value) {
    return FieldRefWrite(LayerOf<DataLayer>(rt), ref, value);
}

}  // namespace

void InstallRecordAccess(DataLayer& rt) {
    // Points the evaluator's type, read and write hooks, and the data files' key-fields hook, at
    // the functions of this file.
    rt.eval.fields.type = &FieldTypeEntry;
    rt.eval.fields.read = &FieldReadEntry;
    rt.eval.fields.write = &FieldWriteEntry;
    rt.datafiles.keyFields = &KeyFieldsHook;
}

// ---- Keys over records ---------------------------------------------------------

TextRef KeyValue(DataLayer& rt, int f, int k, TextRef record) {
    if (StatusCode st = TextStatus(record)) return TextFail(st);
    f = NormaliseFile(rt, f);
    const KeyDef* key = KeyDefOf(rt, f, k);
    if (!key) return TextFail(ST_DATAOUTBOUND);
    std::size_t total = 0;
    for (int i = 0; i < key->segmentCount; ++i) {
        const KeySegment& s = key->segments[i];
        // Every segment is checked against the record's length before anything is allocated, so a
        // failure leaves no partial key.
        if (std::size_t(s.start) + s.length > record.n) return TextFail(ST_DATAOUTBOUND);
        total += s.length;
    }
    AreaMark m = TakeMark(rt);
    TextRef out;
    if (StatusCode st = AreaAlloc(rt, total, &out)) return KeepResult(rt, m, TextFail(st));
    // The bytes AreaAlloc just reserved for out are filled segment by segment, and KeepResult
    // keeps them past the mark.
    char* w = AreaLastBytes(rt);
    for (int i = 0; i < key->segmentCount; ++i) {
        const KeySegment& s = key->segments[i];
        std::memcpy(w, record.p + s.start, s.length);
        w += s.length;
    }
    return KeepResult(rt, m, out);
}

TextRef KeyValueCurrent(DataLayer& rt, int f, int k) {
    // The key is built from the span of both images, starting at the current one.
    TextRef buffer = RecordImage(rt, f, IMAGE_BOTH);
    if (!buffer.ok()) return buffer;
    return KeyValue(rt, f, k, buffer);
}

StatusCode SetKeyFields(DataLayer& rt, int f, int k, TextRef key) {
    if (StatusCode st = TextStatus(key)) return st;
    f = NormaliseFile(rt, f);
    KeyFieldList listed = KeyFields(rt, f, k);
    if (listed.status) return listed.status;
    const FileDef* file = FileDefOf(rt, f);
    const KeyDef* def = KeyDefOf(rt, f, k);
    Buffered b;
    if (StatusCode st = RecordBuffer(rt, f, &b)) return st;
    StatusCode st;
    // Each segment takes its bytes of the key text in turn; every field the
    // segment covers is set from its part of them (a whole field through its
    // store conversion, the covered part of a field as it stands).
    std::size_t used = 0;
    // Example: take a segment at 10 of length 8 over field 3 (offset 10, width 5) and field 4
    // (offset 15, width 6), with key text ABCDEFGH. Field 3 lies wholly inside and is set to ABCDE
    // through SetField; field 4 is covered only from 15 to 18, so FGH is copied as it stands over
    // bytes 15 to 17.
    for (int i = 0; i < def->segmentCount && used < key.n; ++i) {
        const KeySegment& seg = def->segments[i];
        std::size_t segEnd = std::size_t(seg.start) + seg.length;
        // The walk over segment i starts at field listed.field[i] and moves up through the fields
        // until one starts at or past the segment's end.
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
                // A raw copy into byte 0 that begins with ESC would mark the record deleted, so it
                // is refused, as in SetField.
                if (from == 0 && take > 0 && static_cast<unsigned char>(part.p[0]) == kDeletedMark)
                    return RangeFailure(rt, ST_BADINPUTDATA, f, int(n));
                std::memmove(b.current + from, part.p, take);
            }
            used += take;
        }
    }
    // A key text shorter than the segments leaves the remaining fields as they were.
    return ST_OK;
}

StatusCode ResetForKey(DataLayer& rt, int f, int k, TextRef key, int flags) {
    // Only bit 0 of flags acts; without it the buffer is left as it is.
    if (!(flags & 1)) return ST_OK;
    // The record is blanked, not marked deleted, before the key fields are set.
    if (StatusCode st = ClearRecord(rt, f, CLEAR_BOTH)) return st;
    return SetKeyFields(rt, f, k, key);
}

StatusCode InitRecordBuffers(DataLayer& rt) {
    int count = FileCount(rt);
    // Files are numbered from 1; the first failure stops the loop, and buffers already made stay
    // made.
    for (int f = 1; f <= count; ++f)
        if (StatusCode st = InitRecordBuffer(rt, f)) return st;
    return ST_OK;
}

}  // namespace tessera
