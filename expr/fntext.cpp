// Built-in functions over texts, numbers, dates and times.
#include <cstring>

#include "core/numbers.h"
#include "core/paths.h"
#include "expr/runtime.h"
#include "core/textops.h"
#include "expr/eval.h"
#include "expr/fnbodies.h"
#include "expr/scan.h"
#include "format/dates.h"
#include "format/masks.h"

namespace tessera {

namespace {

// The value of a text in a comma list of exact words: its position from 1,
// 0 when it is none of them.
int WordIndex(TextRef word, const char* words) {
    return word.ok() ? ListFind(TextFromC(words), word, ',') : 0;
}

bool HasAnyOf(TextRef t, const char* set) {
    for (std::size_t i = 0; i < t.n; ++i)
        if (std::strchr(set, t.p[i]) && t.p[i] != '\0') return true;
    return false;
}

// The modification time of a file as StampDate or StampMillis; false when
// there is no such file.
bool FileStamp(ExprLayer& rt, TextRef name, int form, std::uint32_t* out) {
    TextRef path = ExpandPathMacros(rt, name);
    if (!path.ok() || FileExists(rt, path) != ST_OK) return false;
    *out = FileTime(rt, path, TIME_WRITTEN, form);
    return true;
}

}  // namespace

// FN#SLEN (text): its length in bytes.
StatusCode FnTextLength(FnCall& c) {
    TextRef t;
    if (StatusCode st = ArgText(c.args, 1, &t)) return st;
    return ResultWhole(c.rt, c.mark, t.n);
}

// FN#PARM (list; item; values): the count of the list, the position of the
// item, the value at the item's position, or the range that holds it.
StatusCode FnListNumber(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef list, item;
    if (StatusCode st = ArgText(c.args, 1, &list)) return st;
    if (c.args.count == 1) return ResultWhole(rt, c.mark, ListCount(list, ','));
    if (StatusCode st = ArgAsText(rt, c.args, 2, &item)) return st;
    if (c.args.count == 2) return ResultWhole(rt, c.mark, ListFind(list, item, ','));
    if (ArgIsText(c.args, 3)) {
        TextRef values = c.args.value[2];
        TextRef field = ListField(values, ',', ListFind(list, item, ','));
        return ResultNumber(rt, c.mark, TextToNumber(rt, field));
    }
    return ResultWhole(rt, c.mark, RangeListFind(list, TextToInt64(item)));
}

// FN#VALN (text; type; amount): the number of a text, or a part of a date,
// or a date moved by an amount, or the difference of two dates.
StatusCode FnValue(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef text, type;
    if (StatusCode st = ArgText(c.args, 1, &text)) return st;
    if (StatusCode st = ArgText(c.args, 2, &type)) return st;
    char letter = type.n ? type.p[0] : 'N';
    if (letter == 'N') {
        TextRef n = NormaliseNumber(rt, text);
        if (StatusCode st = TextStatus(n)) return st;
        return ResultNumber(rt, c.mark, TextToNumber(rt, n));
    }
    static const char kUnits[] = "DMYV";
    const char* at = std::strchr(kUnits, letter);
    if (!at || letter == '\0') return ST_SINTAXERROR;
    static const int kUnitOf[] = {DATE_DAYS, DATE_MONTHS, DATE_YEARS, 15};
    const int unit = kUnitOf[at - kUnits];
    if (!ArgGiven(c.args, 3)) {
        std::int64_t year = TextToInt64(SubText(text, 0, 4));
        std::int64_t month = TextToInt64(text.n >= 4 ? SubText(text, text.n - 4, 2) : TextEmpty());
        std::int64_t day = TextToInt64(text.n >= 2 ? SubText(text, text.n - 2, 2) : text);
        // Each part has at most four digits, so the date number fits easily.
        switch (letter) {
            case 'D': return ResultWhole(rt, c.mark, day);
            case 'M': return ResultWhole(rt, c.mark, month);
            case 'Y': return ResultWhole(rt, c.mark, year);
            default: return ResultWhole(rt, c.mark, year * 10000 + month * 100 + day);
        }
    }
    std::int64_t other;
    if (ArgIsText(c.args, 3)) {
        other = DateNumber(c.args.value[2]);
    } else {
        if (StatusCode st = ArgWhole(rt, c.args, 3, 0, &other)) return st;
        if (other < 10001) return ResultWhole(rt, c.mark, DateAdd(text, other, unit));
    }
    return ResultWhole(rt, c.mark, DateDiff(text, other, unit));
}

// FN$CHNG (text; from or mode; to; fourth).
StatusCode FnChange(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef text, from, to;
    if (StatusCode st = ArgText(c.args, 1, &text)) return st;
    if (StatusCode st = ArgText(c.args, 2, &from)) return st;
    if (StatusCode st = ArgText(c.args, 3, &to)) return st;
    TextRef out;
    switch (WordIndex(from, "UCASE,LCASE,CLEAN,FILTER")) {
        case 1: out = ChangeCase(rt, text, CASE_UPPER); break;
        case 2: out = ChangeCase(rt, text, CASE_LOWER); break;
        case 3: out = CollapseRuns(rt, text, ' '); break;
        case 4:
            if (c.args.count >= 4) {
                // The translation: piece i of `to` becomes byte i of the
                // fourth argument, so `to` must cut into that many pieces.
                if (!ArgIsText(c.args, 4)) return ST_SINTAXERROR;
                TextRef r = c.args.value[3];
                if (r.n == 0 || to.n < r.n || to.n % r.n != 0) return ST_SINTAXERROR;
                out = ReplaceTokens(rt, text, to, r);
            } else {
                out = KeepChars(rt, text, to);
            }
            break;
        default: {
            int mode = SEARCH_QUOTES;
            if (ArgGiven(c.args, 4) && !ArgIsText(c.args, 4) && NumberOf(c.args.value[3]) != 0)
                mode = SEARCH_PLAIN;
            out = ReplaceAll(rt, text, from, to, mode);
            break;
        }
    }
    return ResultText(rt, c.mark, out);
}

// FN$CHRS (text or character code; count).
StatusCode FnChars(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef t = TextEmpty();
    char code = 0;
    if (ArgIsText(c.args, 1)) {
        t = c.args.value[0];
    } else if (ArgGiven(c.args, 1)) {
        std::int16_t v;
        if (StatusCode st = ArgInt(rt, c.args, 1, 0, &v)) return st;
        code = static_cast<char>(v & 0xFF);
        t = TextRef{&code, 1};
    }
    std::int16_t count;
    if (StatusCode st = ArgInt(rt, c.args, 2, 1, &count)) return st;
    if (count <= 0) return ResultText(rt, c.mark, TextEmpty());
    return ResultText(rt, c.mark, RepeatText(rt, t, static_cast<std::size_t>(count)));
}

// FN$DATE (date; form): a date shown in a form of DateDisplay.
StatusCode FnDate(FnCall& c) {
    ExprLayer& rt = c.rt;
    std::int16_t form;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &form)) return st;
    TextRef date = TextEmpty();
    if (ArgIsText(c.args, 1)) {
        date = c.args.value[0];
        if (form & 128) {
            std::uint32_t stamp = 0;
            // A file that is not there gives a date that shows as none.
            date = FileStamp(rt, date, STAMP_DATE, &stamp) && DateValid(stamp) ? DateText(rt, stamp)
                                                                              : TextFromC("0");
        }
    } else if (ArgGiven(c.args, 1)) {
        std::int64_t v;
        if (StatusCode st = ArgNumber(rt, c.args, 1, 0, &v)) return st;
        date = NumberText(rt, v);
    }
    if (StatusCode st = TextStatus(date)) return st;
    if (HasAnyOf(date, "-./")) date = DateInput(rt, date);
    if (StatusCode st = TextStatus(date)) return st;
    return ResultText(rt, c.mark, DateDisplay(rt, date, form & 127));
}

// FN$MASK (mask; value; mode).
StatusCode FnMask(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef mask, value;
    std::int16_t mode;
    if (StatusCode st = ArgText(c.args, 1, &mask)) return st;
    if (StatusCode st = ArgAsText(rt, c.args, 2, &value)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 3, MASK_LOCALE, &mode)) return st;
    return ResultText(rt, c.mark, ApplyMask(rt, mask, value, mode));
}

// FN$MIDS (text; start; length): a start above 0 counts from 1, one below 0
// from the end (-1 the last byte), 0 is the last byte; a negative length
// runs to the end.
StatusCode FnMid(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef t;
    std::int16_t start, length;
    if (StatusCode st = ArgText(c.args, 1, &t)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &start)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 3, -1, &length)) return st;
    long pos = start > 0 ? start - 1L : long(t.n) + (start == 0 ? -1 : start);
    if (pos < 0) pos = 0;
    if (pos >= t.n) return ResultText(rt, c.mark, TextEmpty());
    long avail = long(t.n) - pos;
    long len = (length < 0 || length > avail) ? avail : length;
    return ResultText(rt, c.mark, TextRef{t.p + pos, static_cast<std::uint16_t>(len)});
}

// FN$PARM (text; n; separator code).
StatusCode FnListField(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef t;
    std::int16_t n, sep;
    if (StatusCode st = ArgText(c.args, 1, &t)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, -1, &n)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 3, ',', &sep)) return st;
    return ResultText(rt, c.mark, ListField(t, static_cast<char>(sep & 0xFF), n));
}

// FN$TRIM (text; mode).
StatusCode FnTrim(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef t, mode;
    if (StatusCode st = ArgAsText(rt, c.args, 1, &t)) return st;
    if (StatusCode st = ArgText(c.args, 2, &mode)) return st;
    if (!ArgGiven(c.args, 2)) mode = TextFromC("BOTHTRIM");
    switch (WordIndex(mode, "LEFTTRIM,RIGHTRIM,BOTHTRIM,FIT")) {
        case 1: return ResultText(rt, c.mark, TrimText(t, TRIM_LEADING));
        case 2: return ResultText(rt, c.mark, TrimText(t, TRIM_TRAILING));
        case 3: return ResultText(rt, c.mark, TrimText(t, TRIM_BOTH));
        case 4: return ResultText(rt, c.mark, CleanValue(rt, t));
        default: return ST_SINTAXERROR;
    }
}

// ENVELOP$ (text; character code).
StatusCode FnEnvelop(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef t;
    std::int16_t code;
    if (StatusCode st = ArgText(c.args, 1, &t)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, '\'', &code)) return st;
    return ResultText(rt, c.mark, Enclose(rt, t, static_cast<char>(code & 0xFF)));
}

// TIME$ (time; form): a time of day shown by TimeText.
StatusCode FnTime(FnCall& c) {
    ExprLayer& rt = c.rt;
    std::int16_t form;
    TextRef t;
    if (StatusCode st = ArgText(c.args, 1, &t)) return st;
    if (StatusCode st = ArgInt(rt, c.args, 2, 0, &form)) return st;
    std::int64_t ms;
    if (ArgGiven(c.args, 1) && (form & 128)) {
        std::uint32_t stamp;
        if (!FileStamp(rt, t, STAMP_MILLIS, &stamp)) return ResultText(rt, c.mark, TextEmpty());
        ms = stamp;
    } else {
        ms = TimeValue(rt, t);
    }
    return ResultText(rt, c.mark, TimeText(rt, ms, form & 127));
}

// EXP$ (template; terms): the template with $1_, $2_ ... replaced by the
// terms that follow it, as written.
StatusCode FnExp(FnCall& c) {
    ExprLayer& rt = c.rt;
    TextRef args = c.call.args;
    EvalOutcome o = EvalValue(rt, ArgumentText(args, 1));
    if (o.status >= 122) return o.status;
    if (!o.text) return ST_TYPEMISMATCH;
    TextRef tmpl = AreaLast(rt);

    constexpr int kMaxTerms = 99;
    TextRef terms[kMaxTerms];
    int nterms = 0;
    TextRef rest = ArgumentsFrom(args, 2);
    if (rest.ok()) {
        ScanRecord s;
        s.text = args;
        s.pos = static_cast<std::uint16_t>(rest.p - args.p);
        while (!s.AtEnd() && nterms < kMaxTerms) {
            if (StatusCode st = ScanTerm(rt, s)) return st;
            TextRef term = s.paren ? s.Whole() : s.Name();
            if (term.n) terms[nterms++] = term;
        }
    }
    // One pass over the template, so that a term holding "$2_" stays as it is.
    std::size_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        char* w = nullptr;
        if (pass == 1) {
            if (total > kMaxText) return ST_STRINGTOOLONG;
            TextRef out;
            if (StatusCode st = AreaAlloc(rt, total, &out)) return st;
            w = AreaLastBytes(rt);
        }
        std::size_t k = 0;
        auto put = [&](const char* p, std::size_t n) {
            if (w && n) std::memcpy(w + k, p, n);
            k += n;
        };
        for (std::size_t i = 0; i < tmpl.n;) {
            if (tmpl.p[i] == '$') {
                std::size_t j = i + 1;
                int number = 0;
                while (j < tmpl.n && j - i <= 3 && tmpl.p[j] >= '0' && tmpl.p[j] <= '9')
                    number = number * 10 + (tmpl.p[j++] - '0');
                if (j > i + 1 && j < tmpl.n && tmpl.p[j] == '_' && number >= 1 && number <= nterms) {
                    put(terms[number - 1].p, terms[number - 1].n);
                    i = j + 1;
                    continue;
                }
            }
            put(tmpl.p + i, 1);
            ++i;
        }
        total = k;
    }
    return ResultText(rt, c.mark, AreaLast(rt));
}

}  // namespace tessera
