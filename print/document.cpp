// Running a print document: passes and copies, the walk over the lines,
// detail blocks, the break walk with its page footers and headers, columns
// and totals.
#include "print/document.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/recordsets.h"
#include "expr/eval.h"
#include "expr/variables.h"
#include "format/masks.h"
#include "print/runtime.h"
#include "print/texts.h"
#include "proc/params.h"
#include "screens/forms.h"
#include "screens/screen_params.h"

namespace tessera {

namespace {

using namespace print_text;

// Marks returnLine as unset: no outer block line is waiting to print again.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::uint8_t kScanNext = 0x10;  // the record-scan loop: next record
// Always OR-ed with kScanNext; SearchPass adds it only when Passes asks it to move first.
constexpr std::uint8_t kScanMoveFirst = 0x80;
// Name of the totals array, created with 257 elements by PrintDocument when missing; AddTotal adds
// column numbers to its elements.
constexpr char kTotals[] = "_#(";

// Holds the state of one document run, shared by the line walk, the blocks and the break walk; it
// is reset at the start of every pass.
struct Run {
    std::vector<DocLine> lines;
    PrintDevice* dev = nullptr;
    int file = 0;
    // upper is the key put in place of "[$]"; the conditions and the progress, copies and limits
    // settings are kept as expression text and evaluated when needed.
    std::string upper, passCond, repeatCond, runCond, progress, copies, limits;
    bool repeatDefault = false;
    // Holds the run's first failure as Fail keeps it; below 122 the run goes on.
    StatusCode status = 0;
    std::size_t cur = 0;
    // Set by a block that must stop for a break walk; PrintPass runs the walk before any other
    // line.
    bool breakDue = false;
    bool atEnd = false;
    bool forceBlock = false;       // CONTINUE% made this line a block line
    // The outer block line that must print again after a break walk; while set, RunBlock treats
    // its block as nested.
    std::size_t returnLine = kNone;
    bool recordSinceWalk = true;   // a record printed since the last break walk
    // The device line and column the current line prints at.
    int target = 1, column = 1;
};

// An empty condition holds (1) without evaluating anything; otherwise 1 means it holds and 122 or
// more is a failure. The scratch area is always released back to its mark.
StatusCode Cond(PrintLayer& rt, const std::string& c) {
    if (c.empty()) return 1;
    AreaMark m = TakeMark(rt);
    StatusCode st = EvalCondition(rt, AreaText(rt, c));
    ReleaseToMark(rt, m);
    return st;
}

// A blank expression is 0 without being evaluated.
int Int(PrintLayer& rt, const std::string& e) {
    if (Trim(e).empty()) return 0;
    AreaMark m = TakeMark(rt);
    int v = EvalInt(rt, AreaText(rt, e));
    ReleaseToMark(rt, m);
    return v;
}

// Reads parameter n of the line's options list; the value is copied into a std::string before the
// area is released, because the view points into that area.
bool Option(PrintLayer& rt, const DocLine& l, int n, std::string* value) {
    if (l.options.empty()) return false;
    AreaMark m = TakeMark(rt);
    TextRef v = ParamView(rt, AreaText(rt, l.options), n);
    bool found = v.ok();
    if (found) *value = v.str();
    ReleaseToMark(rt, m);
    return found;
}

// The option's value is evaluated as an expression; 0 when the line does not give it.
int OptionInt(PrintLayer& rt, const DocLine& l, int n) {
    std::string v;
    return Option(rt, l, n, &v) ? Int(rt, v) : 0;
}

// The value is read as a plain decimal number with atoi, not evaluated; written tells apart an
// absent option from one that gives 0.
int OptionPlain(PrintLayer& rt, const DocLine& l, int n, bool* written = nullptr) {
    std::string v;
    bool w = Option(rt, l, n, &v);
    if (written) *written = w;
    return w ? std::atoi(Trim(v).c_str()) : 0;
}

// Keeps the first failure, except that a failure of 128 or more replaces an earlier one from 122
// to 127. Codes below 122 are ignored. For example, status 125 then 130 gives 130, and a later 131
// leaves 130.
void Fail(Run& r, StatusCode st) {
    if (st >= 128 && r.status < 128) r.status = st;
    else if (st >= 122 && r.status < 122) r.status = st;
}

// Evaluates the progress expression only for its effects, and discards the result; "PROGRESS" and
// "NONE" evaluate nothing.
void Refresh(PrintLayer& rt, Run& r) {
    if (r.progress.empty() || r.progress == "PROGRESS" || r.progress == "NONE") return;
    AreaMark m = TakeMark(rt);
    EvalValue(rt, AreaText(rt, r.progress));
    ReleaseToMark(rt, m);
}

// A device step of 0 counts as 1.
int Step(const Run& r) { return r.dev->step ? r.dev->step : 1; }

// The line's own LINESTEP option wins; else the device step.
int LineStep(PrintLayer& rt, const Run& r, const DocLine& l) {
    int s = OptionInt(rt, l, PARAM_LINESTEP);
    return s ? s : Step(r);
}

// Makes line i current: its target; false when a flowing line's condition
// does not hold (the line is passed over).
bool StartLine(PrintLayer& rt, Run& r, std::size_t i) {
    const DocLine& l = r.lines[i];
    // By default the line prints at its fixed page line and column.
    r.target = l.pageLine;
    r.column = l.column;
    if (l.pageLine == 0) {
        StatusCode c = Cond(rt, l.condition);
        if (c >= 122) Fail(r, c);
        if (c != 1) return false;
    }
    if (l.kind == LINE_RELATIVE || l.pageLine == 0) {
        int advance = l.pageLine == 0 ? Step(r) : l.pageLine - (i ? r.lines[i - 1].pageLine : 0);
        int t = r.dev->line + advance - (r.dev->column == 1 ? Step(r) : 0);
        r.target = std::max(t, 1);  // never line 0
    }
    return true;
}

// Moves cur to the next line StartLine accepts; atEnd is set past the last line. It also stops at
// a failure of 122 or more.
void Advance(PrintLayer& rt, Run& r) {
    for (;;) {
        if (++r.cur >= r.lines.size()) {
            r.atEnd = true;
            return;
        }
        if (StartLine(rt, r, r.cur) || r.status >= 122) return;
    }
}

// A picture with ",." and '#' after it takes _DX (else _PRECIS) decimals.
std::string Decimals(PrintLayer& rt, const std::string& picture) {
    // For example, "#,.##" with _DX 2 becomes "#,.02". The number is zero-padded to the count of
    // '#', never cut, and a negative setting gives 0.
    std::size_t at = picture.find(",.");
    if (at == std::string::npos || at + 2 >= picture.size() || picture[at + 2] != '#') return picture;
    std::size_t end = at + 2;
    while (end < picture.size() && picture[end] == '#') ++end;
    int d = SysSlotGet(rt, SYS_DX);
    if (d == 0) d = SysSlotGet(rt, SYS_PRECIS);
    std::string n = std::to_string(std::max(d, 0));
    std::size_t width = end - at - 2;
    if (n.size() < width) n.insert(0, width - n.size(), '0');
    return picture.substr(0, at + 2) + n + picture.substr(end);
}

// Reads the element, which leaves its value last in the area for NumberOfLast, then writes back
// that value plus n. A missing array or an element outside its count gives ST_DATAOUTBOUND.
StatusCode AddTotal(PrintLayer& rt, int element, std::int64_t n) {
    TextRef name = TextFromC(kTotals);
    ArrayRecord* a = FindArray(rt, name);
    if (!a || element < 0 || element >= a->count) return ST_DATAOUTBOUND;
    std::int16_t idx = static_cast<std::int16_t>(element);
    AreaMark m = TakeMark(rt);
    StatusCode st = ReadArrayElement(rt, name, &idx, 1, TextEmpty());
    if (!st) st = WriteArrayElement(rt, name, &idx, 1, NumberValue(rt, NumberOfLast(rt) + n));
    ReleaseToMark(rt, m);
    return st;
}

// The text of one column: the picture, or the expression's value formatted
// by it (a number first added to its total).
StatusCode ColumnText(PrintLayer& rt, const std::string& picture, const std::string& expr, int total,
                      std::string* out) {
    // A column without an expression prints its picture as it stands.
    if (expr.empty()) {
        *out = picture;
        return ST_OK;
    }
    AreaMark m = TakeMark(rt);
    EvalOutcome o = EvalValue(rt, AreaText(rt, expr));
    // A failure of 128 or more is returned; one from 122 to 127 prints the picture unchanged and
    // counts as OK.
    if (o.status >= 128) {
        ReleaseToMark(rt, m);
        return o.status;
    }
    if (o.status >= 122) {
        *out = picture;
        ReleaseToMark(rt, m);
        return ST_OK;
    }
    TextRef value = AreaLast(rt);
    StatusCode st = ST_OK;
    // A number goes into its total first, when a total element is given, and is then turned back
    // into number text for the mask.
    if (!o.text) {
        std::int64_t n = NumberOf(value);
        if (total >= 0) st = AddTotal(rt, total, n);
        value = NumberText(rt, n);
    }
    if (st == ST_OK) {
        // An empty or missing value prints blanks as wide as the picture.
        if (!value.ok() || value.n == 0) {
            *out = std::string(picture.size(), ' ');
        } else {
            TextRef mask = ExpandMask(rt, AreaText(rt, Decimals(rt, picture)));
            TextRef shown = ApplyMask(rt, mask, value, MASK_LOCALE);
            st = TextStatus(shown);
            if (!st) *out = shown.str();
        }
    }
    ReleaseToMark(rt, m);
    // Codes below 128 from masking do not stop the line.
    return st >= 128 ? st : ST_OK;
}

// Writes line i at the run's target line and column.
StatusCode WriteLine(PrintLayer& rt, Run& r, std::size_t i, bool inWalk) {
    const DocLine& l = r.lines[i];
    PrintDevice& dev = *r.dev;
    // TOTALBASE sends column c's number to element base + c - 1; for example, base 5 and column 3
    // use element 7. A base of 0 means no totals.
    int base = OptionPlain(rt, l, PARAM_TOTALBASE);
    bool wdWritten = false;
    // A WD option sets the device width for this line only, clamped to 0..65535; the old width is
    // restored and published after the line.
    int wd = OptionPlain(rt, l, PARAM_WD, &wdWritten);
    std::uint16_t width = dev.width;
    if (wdWritten) dev.width = static_cast<std::uint16_t>(std::clamp(wd, 0, 65535));
    // Moves to the target before anything is written, so every line starts at its own line and
    // column.
    StatusCode st = DeviceGoto(rt, dev, r.target, r.column);
    if (st < 128 && l.kind == LINE_PLAIN) {
        st = DeviceWrite(rt, dev, TextView(l.templ));
    } else if (st < 128) {
        TextRef tmpl = TextView(l.templ), exprs = TextView(l.expressions);
        // Columns are split on '|' in the template and on ',' in the expressions; there is at
        // least one column, and one blank is written between columns.
        const int columns = std::max<int>(ListCount(tmpl, '|'), 1);
        for (int c = 1; c <= columns && st < 128; ++c) {
            if (c > 1) st = DeviceWrite(rt, dev, TextFromC(" "));
            if (st >= 128) break;
            // The application may change the page between pages.
            if (c == 1 && dev.line == 1) DeviceReset(rt, dev);
            std::string expr = Trim(Str(ListField(exprs, ',', c)));
            // A blank expression on a block line, outside a walk and with an open file, takes
            // field c's label, so column c prints field c.
            if (expr.empty() && l.kind == LINE_BLOCK && !inWalk && r.file) {
                AreaMark m = TakeMark(rt);
                expr = Str(FieldLabel(rt, r.file, c));
                ReleaseToMark(rt, m);
            }
            std::string text;
            st = ColumnText(rt, Str(ListField(tmpl, '|', c)), expr, base ? base + c - 1 : -1, &text);
            if (st < 128) st = DeviceWrite(rt, dev, TextView(text));
            // The progress refresh runs once per record printed, after its first column.
            if (c == 1 && l.kind == LINE_BLOCK && !inWalk) Refresh(rt, r);
        }
    }
    if (wdWritten) {
        dev.width = width;
        DevicePublish(rt, dev);
    }
    return st >= 128 ? st : ST_OK;
}

// The last page line a record of block line b may use; 0 for no limit
// (a device without pages has none).
int BlockMaxLine(PrintLayer& rt, const Run& r, std::size_t b) {
    // Without lines per page there is no limit.
    const int lpp = r.dev->linesPerPage;
    if (lpp == 0) return 0;
    int m = OptionInt(rt, r.lines[b], PARAM_MAXLINE);
    // The default is 3 lines above the page end, or 2 above the first fixed ordinary line after
    // the block. For example, with 66 lines and such a line at 60 it is 58. A negative MAXLINE
    // counts back from the page end, so -5 gives 61. The result is never below 1.
    if (m == 0) {
        m = lpp - 3;
        for (std::size_t j = b + 1; j < r.lines.size(); ++j)
            if (r.lines[j].kind == LINE_ORDINARY && r.lines[j].pageLine > 0) {
                m = r.lines[j].pageLine - 2;
                break;
            }
    } else if (m < 0) {
        m += lpp;
    }
    return std::max(m, 1);
}

// The form limits, the run condition and the line's COND option are joined with &&.
std::string BlockCondition(PrintLayer& rt, const Run& r, const DocLine& l) {
    std::string cond;
    Option(rt, l, PARAM_COND, &cond);
    return JoinConditions({r.limits, r.runCond, cond});
}

std::string WithUpperKey(const std::string& text, const std::string& key);

void RunBlock(PrintLayer& rt, Run& r);

// The nested block of the current block line, for one outer record.
void RunNested(PrintLayer& rt, Run& r) {
    // Keeps the outer line's position so that the outer block can go on below the nested output.
    const std::size_t outer = r.cur;
    const int outerTarget = r.target, outerColumn = r.column;
    r.returnLine = kNone;
    r.cur = outer + 1;
    r.forceBlock = false;
    // StartLine's answer is not used here; the nested block's first record prints one step below
    // the outer record.
    StartLine(rt, r, r.cur);
    r.target = outerTarget + LineStep(rt, r, r.lines[r.cur]);
    RunBlock(rt, r);
    if (r.breakDue) {
        // After the walk the outer line prints again for the same record.
        r.returnLine = outer;
        return;
    }
    // The outer block's next record goes below whichever is lower: the nested output or the outer
    // record.
    const int last = r.target;
    r.cur = outer;
    r.column = outerColumn;
    r.target = std::max(last, outerTarget);
}

// Prints records at the current block line until the block ends or a break
// walk is due.
void RunBlock(PrintLayer& rt, Run& r) {
    const std::size_t b = r.cur;
    const DocLine& l = r.lines[b];
    r.forceBlock = false;
    // A block is nested when a block line follows it directly, or when it is returning to an outer
    // line after a break walk.
    const bool nested = (b + 1 < r.lines.size() && r.lines[b + 1].kind == LINE_BLOCK) || r.returnLine != kNone;
    const int maxLine = BlockMaxLine(rt, r, b);
    // kept is 0 for the first record, so it moves down only by EXTRASTEP; each later record moves
    // down by the line step plus EXTRASTEP.
    const int extra = OptionInt(rt, l, PARAM_EXTRASTEP);
    const int lineStep = LineStep(rt, r, l);
    const std::string cond = BlockCondition(rt, r, l);
    // The default break end ends the block once KEY$() passes the upper key followed by '~'. The
    // default break "0" never holds.
    std::string atEnd, brkEnd = "(KEY$()>'[$]~')", brk = "0";
    bool hasAtEnd = Option(rt, l, PARAM_ATEND, &atEnd);
    // Without an ATEND option and with bit 4 of _UPSTAT set, the end test moves the statistics to
    // the next record.
    if (!hasAtEnd && SysSlotTest(rt, SYS_UPSTAT, 4)) {
        atEnd = "StatMove('NEXT')==0";
        hasAtEnd = true;
    }
    Option(rt, l, PARAM_BRKEND, &brkEnd);
    brkEnd = WithUpperKey(brkEnd, r.upper);
    Option(rt, l, PARAM_BREAK, &brk);
    int kept = 0;
    bool met = false, ended = false;
    for (;;) {
        StatusCode c = Cond(rt, cond);
        if (c >= 122) {
            Fail(r, c);
            break;
        }
        bool full = false;
        if (c == 1) {
            // Moves the target down before testing for a full page.
            r.target += kept + extra;
            // A full page breaks, unless the page is new and still empty: a
            // record that can never fit prints rather than paging for ever.
            if (maxLine && r.target > maxLine && r.recordSinceWalk) {
                full = true;
            } else {
                StatusCode st = WriteLine(rt, r, b, false);
                if (st >= 128) {
                    Fail(r, st);
                    break;
                }
                // The next record moves down by the line step.
                kept = lineStep;
                met = true;
                r.recordSinceWalk = true;
            }
        }
        // The nested block runs whether or not this record met the condition, but not when the
        // page was full.
        if (!full && nested) {
            RunNested(rt, r);
            if (r.status >= 122) break;
        }
        // next tells whether another record follows. Without ATEND and without a file, or with the
        // file outside the upper key's range, it stays false, so the block ends.
        bool next = false;
        if (!full && !r.breakDue) {
            if (hasAtEnd) {
                c = Cond(rt, atEnd);
                if (c >= 122) {
                    Fail(r, c);
                    break;
                }
                next = c == 1;
            } else if (r.file && DataInRange(rt, r.file, 0, r.upper) == ST_OK) {
                AreaMark m = TakeMark(rt);
                StatusCode st = ScanRecords(rt, r.file, kScanNext | kScanMoveFirst, AreaText(rt, cond), TextView(r.upper));
                ReleaseToMark(rt, m);
                if (st >= 122) {
                    Fail(r, st);
                    break;
                }
                next = st == ST_OK;
            }
        }
        bool end = false;
        // After a move, or on a full page, a true break end ends the block. Otherwise a true BREAK
        // after at least one printed record, or reaching the last line, makes a break walk due.
        if (next || full) {
            c = Cond(rt, brkEnd);
            if (c >= 122) {
                Fail(r, c);
                break;
            }
            if (c == 1) {
                end = true;
            } else {
                c = Cond(rt, brk);
                if (c >= 122) {
                    Fail(r, c);
                    break;
                }
                if ((c == 1 && met) || (maxLine && r.target >= maxLine)) r.breakDue = true;
            }
        } else if (!r.breakDue) {
            end = true;
        }
        if (end) {
            r.breakDue = false;
            ended = true;
            break;
        }
        if (r.breakDue) break;
    }
    // An ended block goes on after its nested block lines.
    if (nested && ended) {
        // Clears returnLine and moves cur to the last nested block line, so Advance goes on after
        // the whole nest.
        r.returnLine = kNone;
        while (r.cur + 1 < r.lines.size() && r.lines[r.cur + 1].kind == LINE_BLOCK) ++r.cur;
    }
}

// The device line under which a repeat line after a block prints.
int RepeatMax(PrintLayer& rt, const Run& r, const DocLine& l) {
    // Without MAXLINE the limit is the page length, or 65535 for a device without pages; a
    // negative value counts back from the page end.
    int m = OptionInt(rt, l, PARAM_MAXLINE);
    if (m == 0) m = r.dev->linesPerPage ? r.dev->linesPerPage : 65535;
    else if (m < 0) m += r.dev->linesPerPage;
    return m;
}

// Page footers after the block line, then page headers before it; the block
// goes on at its line, or where a CONTINUE% sends it.
void BreakWalk(PrintLayer& rt, Run& r) {
    const std::size_t b = r.cur;
    // Cleared so that a record which cannot fit on a fresh page still prints.
    r.recordSinceWalk = false;
    std::size_t i = b;
    for (;;) {
        // Walks round the lines after b, wrapping to 0, up to the line before b. Lines after b
        // print only when they are repeat lines and the device is above RepeatMax; lines before b
        // print whenever StartLine accepts them.
        i = i + 1 >= r.lines.size() ? 0 : i + 1;
        if (i == b) break;
        if (!StartLine(rt, r, i)) {
            if (r.status >= 122) return;
            continue;
        }
        const DocLine& l = r.lines[i];
        if (i > b && !(l.repeat && r.dev->line < RepeatMax(rt, r, l))) continue;
        if (StatusCode st = WriteLine(rt, r, i, true); st >= 128) return Fail(r, st);
        std::string cont;
        if (!Option(rt, l, PARAM_CONTINUE, &cont)) continue;
        TextRef c = TextView(cont);
        // CONTINUE% is "at:count". It applies only while the device is above line at, where a
        // negative at counts back from the page end.
        int at = Int(rt, Str(ListField(c, ':', 1)));
        int count = Int(rt, Str(ListField(c, ':', 2)));
        if (at < 0) at += r.dev->linesPerPage;
        if (r.dev->line >= at) continue;
        // The block goes on right below this line.
        std::size_t j = i;
        while (j > 0 && r.lines[j].kind != LINE_BLOCK) --j;
        // The nearest block line at or before this line, moved back by count lines, must exist;
        // otherwise the run fails with ST_PROCEXECUTION, with "CONTINUE%" as the detail.
        if (r.lines[j].kind != LINE_BLOCK || count < 0 || j < static_cast<std::size_t>(count)) {
            RecordErrorText(rt, ST_PROCEXECUTION, TextFromC("CONTINUE%"), false);
            return Fail(r, RecordError(rt, 1, MOD_DEVICES, ST_PROCEXECUTION, ST_PROCEXECUTION));
        }
        j -= static_cast<std::size_t>(count);
        // The target is taken before cur changes. forceBlock makes the chosen line run as a block
        // line even when it is not one.
        int t = r.target + LineStep(rt, r, l);
        r.cur = j;
        r.target = t;
        r.column = r.lines[j].column;
        r.forceBlock = true;
        r.breakDue = false;
        return;
    }
    // Without a CONTINUE%, the block resumes at its own line with a fresh target.
    r.breakDue = false;
    r.cur = b;
    StartLine(rt, r, b);
}

StatusCode PrintPass(PrintLayer& rt, Run& r) {
    r.breakDue = r.atEnd = r.forceBlock = false;
    r.returnLine = kNone;
    r.recordSinceWalk = true;
    r.cur = 0;
    DevicePublish(rt, *r.dev);
    if (r.lines.empty()) r.atEnd = true;
    else if (!StartLine(rt, r, 0) && r.status < 122) {
        r.cur = 0;
        Advance(rt, r);
    }
    for (std::uint32_t rounds = 0; !r.atEnd && r.status < 122; ++rounds) {
        // Stops a walk that never ends, failing with ST_LOOPFAILURE after loopLimit rounds.
        if (rounds >= rt.funcs.loopLimit) {
            Fail(r, RecordError(rt, 1, MOD_DEVICES, ST_LOOPFAILURE, ST_LOOPFAILURE));
            break;
        }
        bool walked = false;
        if (r.breakDue) {
            BreakWalk(rt, r);
            walked = true;
        } else if (r.lines[r.cur].kind == LINE_BLOCK || r.forceBlock) {
            RunBlock(rt, r);
        } else if (StatusCode st = WriteLine(rt, r, r.cur, false); st >= 128) {
            Fail(r, st);
        }
        if (r.status >= 122) break;
        // After a walk, cur points at the block line, or at a CONTINUE% target, which runs next,
        // so there is no Advance.
        if (!walked && !r.breakDue) Advance(rt, r);
    }
    if (r.status < 128) {
        StatusCode st = DeviceGoto(rt, *r.dev, 1, 1);
        if (st >= 128) Fail(r, st);
    }
    return r.status;
}

// The record a pass starts with: 0 or 1 when found.
StatusCode SearchPass(PrintLayer& rt, Run& r, bool moveFirst) {
    AreaMark m = TakeMark(rt);
    // The scan is limited by the run condition and the upper key.
    StatusCode st = ScanRecords(rt, r.file, static_cast<std::uint8_t>(kScanNext | (moveFirst ? kScanMoveFirst : 0)),
                                AreaText(rt, r.runCond), TextView(r.upper));
    ReleaseToMark(rt, m);
    return st;
}

StatusCode Passes(PrintLayer& rt, Run& r) {
    // The page at the start; each copy is set back to it.
    const std::uint16_t page = r.dev->page;
    // The key index, at least 1; 0 without a file.
    const int key = r.file ? std::max<int>(DataCurrentKey(rt, r.file), 1) : 0;
    bool moveFirst = false;
    StatusCode st = ST_OK;
    Refresh(rt, r);
    // Passes that never end stop as every loop of the run-time does.
    for (std::uint32_t rounds = 0;; ++rounds) {
        if (rounds >= rt.funcs.loopLimit) {
            st = RecordError(rt, 1, MOD_DEVICES, ST_LOOPFAILURE, ST_LOOPFAILURE);
            break;
        }
        // copies counts extra copies, so "2" prints three passes; a negative value gives 0. It is
        // evaluated again every round.
        const int copies = std::max(Int(rt, r.copies), 0);
        std::string remembered;
        st = ST_OK;
        // With a file and no pass condition, the pass searches its first record. Below 2 it was
        // found, and its key value is kept so that later copies can find it again.
        if (r.file && r.passCond.empty()) {
            st = SearchPass(rt, r, moveFirst);
            if (st < 2) remembered = DataKeyValue(rt, r.file, key, 1);
        }
        if (st >= 122) break;
        if (st < 2) {
            StatusCode c = Cond(rt, r.passCond);
            if (c >= 122) {
                st = c;
                break;
            }
            st = ST_OK;
            if (c == 1) {
                for (int copy = 0; copy <= copies && st == ST_OK; ++copy) {
                    r.dev->page = page;
                    DevicePublish(rt, *r.dev);
                    // Unless bit 1 of _AUXSTAT is set, the screen is cleared before every copy.
                    if (!SysSlotTest(rt, SYS_AUXSTAT, 1)) {
                        AreaMark m = TakeMark(rt);
                        st = ExecStatement(rt, TextFromC("_#('CLS')"));
                        ReleaseToMark(rt, m);
                        if (st) break;
                    }
                    r.status = ST_OK;
                    st = PrintPass(rt, r);
                    // Before every copy but the last, the record set is released and the
                    // remembered record found again. The search then starts from it without moving
                    // first.
                    if (st || copy == copies || !r.file) continue;
                    ReleaseRecordSet(rt, r.file);
                    if (DataFind(rt, r.file, key, remembered, 0) != ST_OK) {
                        RecordErrorText(rt, ST_INTERNALERROR, TextView(remembered), false);
                        st = RecordError(rt, 1, MOD_DEVICES, ST_INTERNALERROR, ST_INTERNALERROR);
                        break;
                    }
                    StatusCode s = SearchPass(rt, r, false);
                    if (s >= 122) st = s;
                }
            }
        }
        if (st == ST_OK && r.atEnd && r.repeatDefault && r.file) {
            // A block that stopped on the next pass's record starts that pass.
            std::string now = DataKeyValue(rt, r.file, key, 1);
            // moveFirst stays false only when the current key differs from the pass's first key
            // and the run condition gives nonzero; the next search then starts on the current
            // record.
            moveFirst = !(now != remembered && Cond(rt, r.runCond) != 0);
            if (moveFirst) Refresh(rt, r);
        } else {
            moveFirst = false;
        }
        // Without a repeat condition there is one round.
        if (st >= 122 || r.repeatCond.empty()) break;
        StatusCode c = Cond(rt, r.repeatCond);
        if (c >= 122) {
            st = c;
            break;
        }
        if (c != 1) break;
        Refresh(rt, r);
    }
    return st;
}

std::string Item(const std::string& list, int n) {
    return Trim(Str(ListField(TextView(list), ',', n)));
}

// Characters that let a key be put into an expression bare, without quotes.
bool SafeKeyChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '.' ||
           c == '-' || c == '_';
}

// "[$]" replaced by the key; inside a literal the literal is written again
// so that quotes in the key cannot end it.
std::string WithUpperKey(const std::string& text, const std::string& key) {
    // Text without "[$]" is returned unchanged.
    if (text.find("[$]") == std::string::npos) return text;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // A quoted literal is copied whole; one without a closing quote runs to the end of the
        // text.
        if (c == '\'' || c == '"') {
            std::size_t close = text.find(c, i + 1);
            if (close == std::string::npos) close = text.size();
            std::string content = text.substr(i + 1, close - i - 1);
            if (content.find("[$]") == std::string::npos) {
                out += text.substr(i, close + 1 - i);
            } else {
                // For example, 'A[$]' with key O'B becomes "AO'B", because QuoteLiteral picks
                // double quotes.
                for (std::size_t at; (at = content.find("[$]")) != std::string::npos;) content.replace(at, 3, key);
                out += QuoteLiteral(content);
            }
            i = close + 1;
            continue;
        }
        if (text.compare(i, 3, "[$]") == 0) {
            // A bare "[$]" takes the key bare when every character is safe, as with "12 A";
            // otherwise the key is quoted, so "X+1" gives 'X+1'.
            bool plain = std::all_of(key.begin(), key.end(), SafeKeyChar);
            out += plain ? key : QuoteLiteral(key);
            i += 3;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

std::string QuoteLiteral(const std::string& text) {
    // Single quotes are used when the text has no apostrophe, else double quotes when it has no
    // double quote.
    if (text.find('\'') == std::string::npos) return "'" + text + "'";
    if (text.find('"') == std::string::npos) return "\"" + text + "\"";
    // Both quotes: the apostrophes are joined in as characters.
    std::string out = "(";
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find('\'', from);
        // For example, a'b"c becomes ('a'+FN$CHRS(39)+'b"c').
        out += "'" + text.substr(from, at == std::string::npos ? std::string::npos : at - from) + "'";
        if (at == std::string::npos) break;
        out += "+FN$CHRS(39)+";
        from = at + 1;
    }
    return out + ")";
}

std::string JoinConditions(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        std::string t = Trim(p);
        // Empty parts and "1" are dropped, so {"", "A>1", "1"} gives "(A>1)"; when all are dropped
        // the result is empty, which Cond takes as true.
        if (t.empty() || t == "1") continue;
        if (!out.empty()) out += "&&";
        out += "(" + t + ")";
    }
    return out;
}

StatusCode PrintDocument(PrintLayer& rt, const DocumentRequest& q) {
    TextRef totals = TextFromC(kTotals);
    // The totals array is created only when missing; an existing one is kept as it is.
    if (!FindArray(rt, totals)) {
        const std::uint16_t size = 257;
        if (StatusCode st = CreateArray(rt, totals, &size, 1, TextEmpty())) return st;
    }
    // _AUX is zero during the run. finish puts it back and clears bits 1, 2 and 4 of _AUXSTAT on
    // every return.
    const std::int16_t aux = SysSlotGet(rt, SYS_AUX);
    SysSlotSet(rt, SYS_AUX, 0);
    auto finish = [&](StatusCode st) {
        SysSlotBits(rt, SYS_AUXSTAT, 1 | 2 | 4, false);
        SysSlotSet(rt, SYS_AUX, aux);
        return st;
    };
    Run r;
    {
        AreaMark m = TakeMark(rt);
        // The current file; a file that is not open counts as no file (0).
        r.file = NormaliseFile(rt, 0);
        if (r.file && !DataIsOpen(rt, r.file)) r.file = 0;
        ReleaseToMark(rt, m);
    }
    r.upper = q.upperKey;
    if (r.upper.empty() && r.file) {
        AreaMark m = TakeMark(rt);
        // Without an upper key, the file's first field label is evaluated to give it.
        r.upper = Str(EvalText(rt, FieldLabel(rt, r.file, 1)));
        ReleaseToMark(rt, m);
    }
    r.passCond = Item(q.settings, 2);
    r.repeatCond = Item(q.settings, 3);
    // When the file has an N_LINE field, the default repeat condition is: IER() below 2 and a key
    // up to the upper key plus 'z'. repeatDefault turns on the next-pass record check in Passes.
    if (r.repeatCond.empty() && r.file) {
        AreaMark m = TakeMark(rt);
        if (FieldNumberByName(rt, r.file, TextFromC("N_LINE")) > 0) {
            r.repeatCond = "(IER()<2&&KEY$()<=" + QuoteLiteral(r.upper) + "+'z')";
            r.repeatDefault = true;
        }
        ReleaseToMark(rt, m);
    }
    r.runCond = JoinConditions({q.condition, Item(q.settings, 4)});
    r.progress = q.progress;
    r.copies = q.copies;
    r.limits = Str(SlotGet(rt, kFormMemoryTable, kFormMemoryLimits));
    // A blank document name fails with ST_FILENOTFOUND and message "0010" as its detail.
    if (Trim(q.document).empty()) {
        AreaMark m = TakeMark(rt);
        RecordErrorText(rt, ST_FILENOTFOUND, MessageOf(rt, "0010"), false);
        ReleaseToMark(rt, m);
        return finish(RecordError(rt, 1, MOD_DEVICES, ST_FILENOTFOUND, ST_FILENOTFOUND));
    }
    // Settings field 1 is a start condition; when it does not hold, the run answers ST_OUTOFDATA
    // without opening a device.
    StatusCode c = Cond(rt, Item(q.settings, 1));
    if (c >= 122) return finish(c);
    if (c != 1) return finish(ST_OUTOFDATA);
    PrintDevice own;
    // A caller's device is used as it stands and is never finished or closed here.
    r.dev = q.callerDevice ? q.callerDevice : &own;
    if (!q.callerDevice) {
        AreaMark m = TakeMark(rt);
        StatusCode st = DeviceOpen(rt, AreaText(rt, q.device), &own);
        ReleaseToMark(rt, m);
        if (st >= 128) return finish(st);
    }
    StatusCode st = LoadDocument(rt, Trim(q.document), &r.lines);
    if (st == ST_OK) {
        st = Passes(rt, r);
        // Codes up to ST_USERCANCELED count as success.
        if (st <= ST_USERCANCELED) st = ST_OK;
    }
    if (!q.callerDevice) {
        // A failed run only closes its own device; otherwise DeviceEnd finishes it too, and a
        // failure there becomes the result.
        if (st >= 128) {
            DeviceClose(rt, own);
        } else {
            StatusCode e = DeviceEnd(rt, own, st);
            if (e >= 128) st = e;
        }
    }
    return finish(st);
}

}  // namespace tessera
