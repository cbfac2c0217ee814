/*
 * Reads, writes and deletes documents: the records of one data file whose key 1 begins with a
 * document key. Header records have a blank or zero N_LINE, and line records map to rows of a line
 * store. Reading collects the records in key order, loads the headers into the file's images and
 * the lines into the store, and runs the DocumentStatements hooks around each step. Writing
 * replaces the whole document in stages (old records' relational updates out, new records in, old
 * records out, new updates in), with each failing stage undoing what came before. Temporaries live
 * between area marks, and the file's place and current key are put back.
 */
#include "screens/document.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/messages.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "datafile/relupdates.h"
#include "expr/eval.h"
#include "screens/linestore.h"
#include "screens/screen_params.h"
#include "screens/runtime.h"

namespace tessera {

namespace {

// 0 when the file has no N_LINE field. Then every record counts as a header, and lines get no
// number.
int NLineField(ScreenLayer& rt, int file) { return FieldNumberByName(rt, file, TextFromC("N_LINE")); }

// The bytes of key 1 that N_LINE takes at its end (0 when N_LINE is not the
// key's last field).
int NLineKeyPart(ScreenLayer& rt, int file) {
    // N_LINE at offset 20 with width 4, and a last key segment at 16 of length 8: the segment ends
    // at 24, as N_LINE does, and covers its width, so the answer is 4. A key whose last segment
    // stops elsewhere gives 0.
    int nl = NLineField(rt, file);
    StatusCode st = 0;
    const KeyDef* k = nl ? KeySegments(rt, file, 1, &st) : nullptr;
    if (!k || k->segmentCount == 0) return 0;
    const KeySegment& last = k->segments[k->segmentCount - 1];
    int end = FieldOffset(rt, file, nl) + FieldWidth(rt, file, nl);
    int width = FieldWidth(rt, file, nl);
    return last.start + last.length == end && last.length >= width ? width : 0;
}

// A header has no line number: N_LINE blank (or 0, as older data has it).
bool IsHeader(ScreenLayer& rt, int file, int image) {
    // Without N_LINE every record is a header. An N_LINE value that is not ok makes the record a
    // line.
    int nl = NLineField(rt, file);
    if (!nl) return true;
    AreaMark m = TakeMark(rt);
    TextRef v = TrimText(GetField(rt, file, nl, image));
    bool header = v.ok() && (v.n == 0 || TextToInt(v) == 0);
    ReleaseToMark(rt, m);
    return header;
}

StatusCode Run(ScreenLayer& rt, const std::string& statement) { return RunStatement(rt, statement); }

// 1 holds, 0 not, or an error of 122 or more.
StatusCode Holds(ScreenLayer& rt, const std::string& condition) {
    // The condition's text and evaluation temporaries are released before the answer is returned.
    AreaMark m = TakeMark(rt);
    StatusCode st = EvalCondition(rt, AreaText(rt, condition));
    ReleaseToMark(rt, m);
    return st;
}

// Spaces over N_LINE's bytes in the current image make the next inserted record a header. Nothing
// is written when the field would run past the image.
void BlankNLine(ScreenLayer& rt, int file) {
    int nl = NLineField(rt, file);
    if (!nl) return;
    std::size_t len = 0;
    char* image = RecordImageBytes(rt, file, IMAGE_CURRENT, &len);
    int at = FieldOffset(rt, file, nl), width = FieldWidth(rt, file, nl);
    if (image && at + width <= int(len)) std::memset(image + at, ' ', std::size_t(width));
}

// The records whose key 1 begins with the document key, in key order. The
// file's place and current key are put back.
StatusCode CollectDocument(ScreenLayer& rt, int file, const std::string& key, std::vector<std::uint32_t>* recs) {
    recs->clear();
    const FilePlace place = SaveFilePlace(rt, file);
    std::uint16_t current = DataCurrentKey(rt, file);
    // ST_KEYNOTFOUND from the find still enters the loop, because the file then stands on the next
    // record, which may begin with the key. The loop stops at the first record outside the key or
    // on a move failure. Statuses below 128 count as the normal end.
    StatusCode st = DataFind(rt, file, 1, key, POS_READ_NEXT);
    while (st == ST_OK || st == ST_KEYNOTFOUND) {
        AreaMark m = TakeMark(rt);
        TextRef k = KeyValueCurrent(rt, file, 1);
        bool inside = k.ok() && k.n >= key.size() && std::memcmp(k.p, key.data(), key.size()) == 0;
        ReleaseToMark(rt, m);
        if (!inside) break;
        recs->push_back(DataCurrentRecord(rt, file));
        st = DataMove(rt, file, MOVE_NEXT);
    }
    DataSelectKey(rt, file, current);
    RestoreFilePlace(rt, file, place);
    return st >= 128 ? st : ST_OK;
}

// The relational updates of record rec as it stands now, for a kind. A
// write that fails among them (the statements themselves go on) makes the
// pass fail with its error.
StatusCode RelUpdatesOf(ScreenLayer& rt, int file, std::uint32_t rec, int kind, const std::string& selector) {
    // The error location is cleared first, so a failure that the statements record themselves can
    // be seen afterwards. A status of 128 or more found there replaces a lower result. When
    // nothing was recorded, the earlier module and code are put back.
    StatusCode st = DataReadRecordAt(rt, file, rec, IMAGE_BOTH);
    if (st != ST_OK) return st;
    const ErrorLocation before = ErrorLocationGet(rt);
    RecordError(rt, 2, 0, 0, 0);
    AreaMark m = TakeMark(rt);
    TextRef stm = SelectedUpdates(rt, file, AreaText(rt, selector));
    st = TextStatus(stm);
    if (st == ST_OK) st = RunRelationalUpdates(rt, file, stm, kind);
    ReleaseToMark(rt, m);
    const ErrorLocation after = ErrorLocationGet(rt);
    if (st < 128 && after.code >= 128) st = after.code;
    if (after.code == 0) RecordError(rt, 2, before.module, before.code, 0);
    return st;
}

// Puts the related records back as they were before the old records' removal
// was accounted for: the +1 pass of records[0 .. count) in key order.
void ReaddOld(ScreenLayer& rt, int file, const std::vector<std::uint32_t>& recs, std::size_t count,
              const std::string& selector) {
    // The delete pass ran from the last record backwards, so the count records it finished are the
    // tail of recs. With 5 records and 2 undone, records 3 and 4 get their insert pass. Failures
    // are ignored.
    for (std::size_t i = recs.size() - count; i < recs.size(); ++i)
        (void)RelUpdatesOf(rt, file, recs[i], RELUP_INSERT, selector);
}

// Writes the document's old records back as they were read before the save
// began (the removal of their lines may have changed their header).
void RestoreOld(ScreenLayer& rt, int file, const std::vector<std::uint32_t>& recs, const std::vector<std::string>& bytes) {
    // Only records whose current bytes differ from the saved copy are written again. Records that
    // can no longer be read are skipped.
    for (std::size_t i = 0; i < recs.size() && i < bytes.size(); ++i) {
        if (DataReadRecordAt(rt, file, recs[i], IMAGE_BOTH) != ST_OK) continue;
        if (RecordImage(rt, file, IMAGE_CURRENT).view() == bytes[i]) continue;
        (void)PutImage(rt, file, IMAGE_CURRENT, TextView(bytes[i]));
        (void)DataUpdate(rt, file);
    }
}

// Removes records by number, first to last, keeping the bytes of each one
// removed; the first failure stops.
StatusCode RemoveRecords(ScreenLayer& rt, int file, const std::vector<std::uint32_t>& recs,
                         std::vector<std::string>* removed = nullptr) {
    // The bytes are taken before the delete, and only deleted records are appended, so removed[i]
    // always belongs to recs[i].
    for (std::uint32_t rec : recs) {
        StatusCode st = DataReadRecordAt(rt, file, rec, IMAGE_BOTH);
        std::string bytes = st == ST_OK ? RecordImage(rt, file, IMAGE_CURRENT).str() : std::string();
        if (st == ST_OK) st = DataDelete(rt, file, 0);
        if (st != ST_OK) return st;
        if (removed) removed->push_back(std::move(bytes));
    }
    return ST_OK;
}

// Inserts the current image as a new record; its number is appended.
StatusCode InsertNew(ScreenLayer& rt, int file, std::vector<std::uint32_t>* added) {
    // The new record's number is appended only when the insert worked or reported a repeated key.
    StatusCode st = DataInsert(rt, file);
    // A repeated key is no failure for the records of a document.
    if (st != ST_OK && st != ST_REPEATEDKEY) return st;
    added->push_back(DataCurrentRecord(rt, file));
    return ST_OK;
}

// The header records (WRITECAB0$ / WRITECABS$), from the header image.
StatusCode InsertHeaders(ScreenLayer& rt, int file, const DocumentStatements& s, std::vector<std::uint32_t>* added) {
    // There are three ways. With WRITECAB0$ it is run once, NUMCAB gives a count (at least 1), and
    // header k goes in when headerConds[k-1] holds, or WRITECAB0$ itself when that condition is
    // empty or absent. Without it, WRITECABS$ item 0 runs once, item 3 is the per-header
    // condition, item 2 runs after each insert, and item 1 asks for another header, up to 255.
    // With neither, one header goes in.
    BlankNLine(rt, file);
    if (!s.writeCab0.empty()) {
        if (StatusCode st = Run(rt, s.writeCab0); st >= 128) return st;
        int count = 1;
        if (!s.numCab.empty()) {
            AreaMark m = TakeMark(rt);
            count = std::max(1, int(EvalInt(rt, AreaText(rt, s.numCab))));
            ReleaseToMark(rt, m);
        }
        bool inserted = false;
        for (int k = 1; k <= count; ++k) {
            SysSlotSet(rt, SYS_HNUM, static_cast<std::int16_t>(k));
            const std::string& cond =
                std::size_t(k) <= s.headerConds.size() && !s.headerConds[k - 1].empty() ? s.headerConds[k - 1] : s.writeCab0;
            StatusCode h = Holds(rt, cond);
            if (h >= 122) return h;
            // The last header is inserted even when no condition held: with count 3 and none
            // holding, only header 3 goes in.
            if (h == 1 || (k == count && !inserted)) {
                BlankNLine(rt, file);
                if (StatusCode st = InsertNew(rt, file, added)) return st;
                inserted = true;
            }
        }
        return ST_OK;
    }
    if (!s.writeCabs[0].empty() || !s.writeCabs[3].empty()) {
        if (StatusCode st = Run(rt, s.writeCabs[0]); st >= 128) return st;
        SysSlotSet(rt, SYS_HNUM, 1);
        bool inserted = false;
        for (int k = 1; k <= 255; ++k) {
            StatusCode h = s.writeCabs[3].empty() ? 1 : Holds(rt, s.writeCabs[3]);
            if (h >= 122) return h;
            // The first round always inserts, whether or not item 3 holds.
            if (h == 1 || !inserted) {
                BlankNLine(rt, file);
                if (StatusCode st = InsertNew(rt, file, added)) return st;
                inserted = true;
                if (StatusCode st = Run(rt, s.writeCabs[2]); st >= 128) return st;
            }
            if (s.writeCabs[1].empty()) break;
            StatusCode more = Holds(rt, s.writeCabs[1]);
            if (more >= 122) return more;
            if (more != 1) break;
            SysSlotSet(rt, SYS_HNUM, static_cast<std::int16_t>(k + 1));
        }
        return ST_OK;
    }
    SysSlotSet(rt, SYS_HNUM, 1);
    return InsertNew(rt, file, added);
}

// For each row from 1 to used: SYS_LNUM and N_LINE get the row number, the row's cells go into
// their fields, WRITELINS$ runs, and the record is inserted. Three rows give N_LINE 1, 2 and 3.
// The first failure stops the loop, leaving the earlier inserts in added.
StatusCode InsertLines(ScreenLayer& rt, int file, int store, const DocumentStatements& s,
                       std::vector<std::uint32_t>* added) {
    LineStore* ls = LineStoreAt(rt, store);
    if (!ls) return ST_OK;
    int nl = NLineField(rt, file);
    for (int row = 1; row <= ls->used; ++row) {
        SysSlotSet(rt, SYS_LNUM, static_cast<std::int16_t>(row));
        if (nl) {
            AreaMark m = TakeMark(rt);
            StatusCode st = SetField(rt, file, nl, IntToText(rt, static_cast<std::int16_t>(row)));
            ReleaseToMark(rt, m);
            if (st != ST_OK) return st;
        }
        if (StatusCode st = RowToRecord(rt, file, store, row)) return st;
        if (StatusCode st = Run(rt, s.writeLins); st >= 128) return st;
        if (StatusCode st = InsertNew(rt, file, added)) return st;
    }
    return ST_OK;
}

StatusCode ReadOnlyRefusal(ScreenLayer& rt, int maxRows) {
    AreaMark m = TakeMark(rt);
    // Message 0103 is filled with maxRows. If the formatting fails, the unfilled message is used.
    TextRef text = FormatArgs(rt, 512, MessageOf(rt, "0103"), {IntToText(rt, static_cast<std::int16_t>(maxRows))});
    StatusCode st = RecordErrorText(rt, ST_BADUSERDATA, text.ok() ? text : MessageOf(rt, "0103"), false);
    ReleaseToMark(rt, m);
    return st;
}

}  // namespace

StatusCode RunStatement(ScreenLayer& rt, const std::string& statement) {
    // An empty statement returns ST_OK without being evaluated, so unset DocumentStatements
    // entries cost nothing.
    if (statement.empty()) return ST_OK;
    AreaMark m = TakeMark(rt);
    StatusCode st = ExecStatement(rt, AreaText(rt, statement));
    ReleaseToMark(rt, m);
    return st;
}

// An empty key counts as blank.
bool BlankKey(TextRef key) {
    for (std::size_t i = 0; i < key.n; ++i)
        if (key.p[i] != ' ') return false;
    return true;
}

// A given IK1 text is evaluated as an expression. Otherwise the current key 1 is used with
// N_LINE's trailing bytes cut off, so a 12-byte key with a 4-byte N_LINE part gives 8 bytes.
// KeepResult keeps the result alive past the release of m.
TextRef DocumentKey(ScreenLayer& rt, int file, TextRef ik1) {
    AreaMark m = TakeMark(rt);
    TextRef key;
    if (ik1.ok() && ik1.n) {
        key = EvalText(rt, ik1);
    } else {
        key = KeyValueCurrent(rt, file, 1);
        int cut = NLineKeyPart(rt, file);
        if (key.ok() && cut > 0 && key.n >= cut) key = SubText(key, 0, static_cast<std::uint16_t>(key.n - cut));
    }
    return KeepResult(rt, m, key);
}

// A relopt of NONE gives no selector, and any other non-empty relopt is used as it is. Otherwise
// none for no added lines, "1" for one or two, and an N_LINE expression for more, or none when the
// file has no N_LINE.
std::string DocumentSelector(ScreenLayer& rt, int file, TextRef relopt, int addedLines) {
    std::string text = relopt.ok() ? TrimText(relopt).str() : std::string();
    if (SameName(TextView(text), TextFromC("NONE"))) return std::string();
    if (!text.empty()) return text;
    if (addedLines <= 0) return std::string();
    if (addedLines <= 2) return "1";
    return NLineField(rt, file) ? "1+(N_LINE{}>0)" : std::string();
}

// Every collected record is read into the saved image to find the headers. No header gives
// ST_KEYNOTFOUND, which is also set as the file's last status. The first header is read into both
// images. The others are read into the saved image, and READCABS1 runs after each one. Finally the
// current image is copied to saved, so both hold the first header. READCABS2 runs when the result
// is 2 or less.
StatusCode ReadDocumentHeader(ScreenLayer& rt, int file, TextRef key, const DocumentStatements& s) {
    if (StatusCode st = TextStatus(key)) return st;
    std::vector<std::uint32_t> recs;
    StatusCode result = CollectDocument(rt, file, key.str(), &recs);
    std::vector<std::uint32_t> headers;
    for (std::uint32_t rec : recs) {
        if (result != ST_OK) break;
        result = DataReadRecordAt(rt, file, rec, IMAGE_SAVED);
        if (result == ST_OK && IsHeader(rt, file, IMAGE_SAVED)) headers.push_back(rec);
    }
    if (result == ST_OK && headers.empty()) {
        result = ST_KEYNOTFOUND;
        DataSetLastStatus(rt, file, ST_KEYNOTFOUND);
    }
    // Without READCABS$ the first header is the document's header.
    if (s.readCabs1.empty() && headers.size() > 1) headers.resize(1);
    for (std::size_t i = 0; result == ST_OK && i < headers.size(); ++i) {
        result = DataReadRecordAt(rt, file, headers[i], i == 0 ? IMAGE_BOTH : IMAGE_SAVED);
        if (result == ST_OK && i > 0) result = Run(rt, s.readCabs1);
    }
    if (result == ST_OK) {
        CopyImage(rt, file, COPY_CURRENT_TO_SAVED);
        DataSetLastStatus(rt, file, ST_OK);
    }
    if (result <= 2) {
        StatusCode st = Run(rt, s.readCabs2);
        if (st >= 128) result = st;
    }
    return result;
}

// Columns without a field are skipped, and trailing blanks are trimmed from each cell. Statuses
// below 128 from SetField are ignored.
StatusCode RowToRecord(ScreenLayer& rt, int file, int store, int row) {
    LineStore* ls = LineStoreAt(rt, store);
    if (!ls) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    for (std::size_t c = 0; c < ls->columns.size(); ++c) {
        std::uint16_t field = ls->columns[c].field;
        if (!field) continue;
        AreaMark m = TakeMark(rt);
        StatusCode st = SetField(rt, file, field, TrimText(LineCell(rt, store, row, int(c) + 1), TRIM_TRAILING));
        ReleaseToMark(rt, m);
        if (st >= 128) return st;
    }
    return ST_OK;
}

// Line records are added as rows from the store's current row (1 when none is set). Headers are
// skipped. For each line: insert a row, set SYS_LNUM, run READLINS1, fill each cell from its
// column expression or its field (empty when neither gives a value), then run READLINS2.
// Afterwards the file place and the starting row are put back, and the to-read and changed flags
// are cleared.
StatusCode ReadDocumentLines(ScreenLayer& rt, int file, TextRef key, int store, const DocumentStatements& s) {
    if (StatusCode st = TextStatus(key)) return st;
    LineStore* ls = LineStoreAt(rt, store);
    if (!ls) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    if (ls->current < 1) LineSetCurrent(rt, store, 1);
    const int start = ls->current;
    std::vector<std::uint32_t> recs;
    StatusCode result = CollectDocument(rt, file, key.str(), &recs);
    const FilePlace place = SaveFilePlace(rt, file);
    bool tooMany = false;
    for (std::uint32_t rec : recs) {
        if (result != ST_OK) break;
        result = DataReadRecordAt(rt, file, rec, IMAGE_CURRENT);
        if (result != ST_OK) break;
        if (IsHeader(rt, file, IMAGE_CURRENT)) continue;
        ls = LineStoreAt(rt, store);
        // The store is full when the current row is past maxRows or all maxRows rows are used.
        // With maxRows 50 and 50 used, reading stops, the store becomes read-only, and the refusal
        // is returned.
        if (ls->current > ls->maxRows || ls->used >= ls->maxRows) {
            tooMany = true;
            break;
        }
        if ((result = LineInsertRow(rt, store)) != ST_OK) break;
        SysSlotSet(rt, SYS_LNUM, ls->current);
        if ((result = Run(rt, s.readLins1)) >= 128) break;
        for (std::size_t c = 0; c < ls->columns.size(); ++c) {
            AreaMark m = TakeMark(rt);
            const std::string* expr = c < s.columnExprs.size() && !s.columnExprs[c].empty() ? &s.columnExprs[c] : nullptr;
            TextRef v = expr ? EvalText(rt, AreaText(rt, *expr))
                             : ls->columns[c].field ? GetField(rt, file, ls->columns[c].field, IMAGE_CURRENT)
                                                    : TextEmpty();
            if (!v.ok()) v = TextEmpty();
            result = LineSetCell(rt, store, -1, int(c) + 1, v);
            ReleaseToMark(rt, m);
            if (result != ST_OK) break;
        }
        if (result != ST_OK) break;
        if ((result = Run(rt, s.readLins2)) >= 128) break;
        // A READLINS2 status below 128 is reset so that the next record is still read.
        result = ST_OK;
        LineSetCurrent(rt, store, ls->current + 1);
    }
    RestoreFilePlace(rt, file, place);
    ls = LineStoreAt(rt, store);
    if (ls) {
        ls->flags = static_cast<std::uint8_t>(ls->flags & ~(LINES_TO_READ | LINES_CHANGED));
        if (tooMany) ls->flags |= LINES_READ_ONLY;
        LineSetCurrent(rt, store, start);
    }
    if (result == ST_OK && tooMany) result = ReadOnlyRefusal(rt, ls ? ls->maxRows : 0);
    // Statuses below 128 are also left in SYS_IER.
    if (result < 128) SysSlotSet(rt, SYS_IER, static_cast<std::int16_t>(result));
    return result;
}

StatusCode DocumentSummary(ScreenLayer& rt, int file, int store, const DocumentStatements& s) {
    LineStore* ls = LineStoreAt(rt, store);
    if (!ls) return ST_OK;
    // Every row, from 1 to used, is copied into the record and FITCLC runs once per row. SYS_LNUM
    // is -1 again afterwards.
    LineSetCurrent(rt, store, -1);
    for (int row = 1; row <= ls->used; ++row) {
        SysSlotSet(rt, SYS_LNUM, static_cast<std::int16_t>(row));
        if (StatusCode st = RowToRecord(rt, file, store, row)) return st;
        if (StatusCode st = Run(rt, s.fitClc); st >= 128) return st;
    }
    SysSlotSet(rt, SYS_LNUM, -1);
    return ST_OK;
}

StatusCode WriteDocument(ScreenLayer& rt, int file, TextRef key, int store, const DocumentStatements& s,
                         bool* written) {
    // written becomes true only once the old records have been removed.
    if (written) *written = false;
    if (StatusCode st = TextStatus(key)) return st;
    if (BlankKey(key)) return ST_BADKEY;
    LineStore* ls = LineStoreAt(rt, store);
    // A store filled to its limit on reading cannot be saved. It gives the same refusal as at
    // reading.
    if (ls && (ls->flags & LINES_READ_ONLY)) return ReadOnlyRefusal(rt, ls->maxRows);
    if (ls) LineDropTrailing(rt, store);
    const std::string docKey = key.str();
    const std::uint16_t currentKey = DataCurrentKey(rt, file);
    // The header as the window holds it.
    std::size_t len = 0;
    const char* image = RecordImageBytes(rt, file, IMAGE_CURRENT, &len);
    if (!image) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    // A header holds no line values.
    std::string header(image, len);
    if (ls)
        for (const LineColumn& c : ls->columns) {
            int at = c.field ? FieldOffset(rt, file, c.field) : -1, width = c.field ? FieldWidth(rt, file, c.field) : 0;
            // Each line column's bytes are overwritten with the same number of spaces, so the
            // header keeps its size.
            if (at >= 0 && at + width <= int(header.size())) header.replace(std::size_t(at), std::size_t(width), std::size_t(width), ' ');
        }
    // Puts the window's header, with the line fields blanked, back into the current image. Reading
    // the old records replaces that image, so this runs before the inserts and in every rollback.
    auto restoreHeader = [&] { (void)PutImage(rt, file, IMAGE_CURRENT, TextView(header)); };

    std::vector<std::uint32_t> old;
    // A failure here returns before anything has been changed.
    if (StatusCode st = CollectDocument(rt, file, docKey, &old)) return st;
    std::vector<std::string> oldBytes;
    for (std::uint32_t rec : old) {
        if (StatusCode st = DataReadRecordAt(rt, file, rec, IMAGE_CURRENT)) {
            restoreHeader();
            return st;
        }
        oldBytes.push_back(RecordImage(rt, file, IMAGE_CURRENT).str());
    }
    // The old records' part in the related records is taken out, from the
    // last record to the first, each as it stands then.
    std::size_t undone = 0;
    // undone counts the records whose delete pass has run. On a failure, those are the ones
    // ReaddOld gives back.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        StatusCode st = RelUpdatesOf(rt, file, *it, RELUP_DELETE, s.selector);
        if (st >= 128) {
            ReaddOld(rt, file, old, undone, s.selector);
            RestoreOld(rt, file, old, oldBytes);
            restoreHeader();
            DataSelectKey(rt, file, currentKey);
            return DataRefresh(rt, file, st);
        }
        ++undone;
    }
    // The new records go in; a failure takes them out again.
    std::vector<std::uint32_t> added;
    // The new headers are built from the window's header, not from the last old record read.
    restoreHeader();
    StatusCode st = InsertHeaders(rt, file, s, &added);
    if (st < 128) st = InsertLines(rt, file, store, s, &added);
    // Takes the new records out and gives the old ones back their part in
    // the related records and their bytes.
    auto rollBack = [&](StatusCode failure) {
        (void)RemoveRecords(rt, file, added);
        ReaddOld(rt, file, old, old.size(), s.selector);
        RestoreOld(rt, file, old, oldBytes);
        restoreHeader();
        DataSelectKey(rt, file, currentKey);
        return DataRefresh(rt, file, failure);
    };
    // ST_CONCURRENTCHANGE also rolls back, as statuses of 128 and more do.
    if (st >= 128 || st == ST_CONCURRENTCHANGE) return rollBack(st);
    // Every new record is written: the old ones go.
    std::vector<std::string> removed;
    // The old records are removed only after every new one is in. If removal fails, each removed
    // record is inserted again from its bytes, doubled to fill both images, and old[i] takes the
    // new number so that the rollback acts on it.
    if (StatusCode rs = RemoveRecords(rt, file, old, &removed)) {
        // The old document comes back as it was: what was removed goes in
        // again, the new records go out.
        for (std::size_t i = 0; i < removed.size(); ++i) {
            (void)PutImage(rt, file, IMAGE_BOTH, TextView(removed[i] + removed[i]));
            std::vector<std::uint32_t> back;
            if (InsertNew(rt, file, &back) == ST_OK) old[i] = back.front();
        }
        return rollBack(rs);
    }
    if (written) *written = true;
    // The new records' part in the related records.
    StatusCode relStatus = ST_OK;
    // Every new record gets its insert pass, even after a failure. The first status of 128 or more
    // is kept and reported, but the document stays written.
    for (std::uint32_t rec : added) {
        StatusCode r = RelUpdatesOf(rt, file, rec, RELUP_INSERT, s.selector);
        if (r >= 128 && relStatus == ST_OK) relStatus = r;
    }
    DataSelectKey(rt, file, currentKey);
    // The window goes on with the document's first record.
    if (!added.empty()) (void)DataReadRecordAt(rt, file, added.front(), IMAGE_BOTH);
    st = DataRefresh(rt, file, relStatus);
    // LINES_CHANGED is cleared even when the relational updates failed, because the records are
    // written.
    if ((ls = LineStoreAt(rt, store))) ls->flags = static_cast<std::uint8_t>(ls->flags & ~LINES_CHANGED);
    // SAVED runs only when everything succeeded.
    if (st == ST_OK) st = Run(rt, s.saved);
    return st;
}

// Each record is read, and its selected update statements are copied out before the area is
// released. The record is then deleted, and its delete pass is run with those statements. The
// first failure stops the loop, and the records already deleted stay deleted. The current key and
// the window's current image are put back, and the status passes through DataRefresh.
StatusCode DeleteDocument(ScreenLayer& rt, int file, TextRef key, TextRef selector) {
    if (StatusCode st = TextStatus(key)) return st;
    if (BlankKey(key)) return ST_BADKEY;
    std::size_t len = 0;
    const char* image = RecordImageBytes(rt, file, IMAGE_CURRENT, &len);
    if (!image) return RecordError(rt, 1, MOD_SCREENS, ST_INTERNALERROR, ST_INTERNALERROR);
    const std::string copy(image, len);
    const std::uint16_t currentKey = DataCurrentKey(rt, file);
    std::vector<std::uint32_t> recs;
    StatusCode st = CollectDocument(rt, file, key.str(), &recs);
    const std::string sel = selector.ok() ? selector.str() : std::string();
    for (std::size_t i = 0; st == ST_OK && i < recs.size(); ++i) {
        st = DataReadRecordAt(rt, file, recs[i], IMAGE_BOTH);
        if (st != ST_OK) break;
        AreaMark m = TakeMark(rt);
        TextRef stm = SelectedUpdates(rt, file, AreaText(rt, sel));
        st = TextStatus(stm);
        std::string statements = st == ST_OK ? stm.str() : std::string();
        ReleaseToMark(rt, m);
        if (st == ST_OK) st = DataDelete(rt, file, 0);
        if (st == ST_OK) {
            m = TakeMark(rt);
            st = RunRelationalUpdates(rt, file, AreaText(rt, statements), RELUP_DELETE);
            ReleaseToMark(rt, m);
        }
    }
    DataSelectKey(rt, file, currentKey);
    st = DataRefresh(rt, file, st);
    (void)PutImage(rt, file, IMAGE_CURRENT, TextView(copy));
    return st;
}

}  // namespace tessera
