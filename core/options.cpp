/*
 * Reads switches from the command line and expands the configuration macros kept in table 0 of the
 * slots. NormaliseCommandLine reduces a raw line to single spaces and '/' switches. OptionValue
 * reads a switch from the line held in slot (0, 1), and OptionIs finds that value's place in a
 * word list. ExpandConfigMacros replaces %KEY% names with slot values. Each function builds in the
 * string area between a mark and KeepResult or ReleaseToMark, so at most its result stays in the
 * area.
 */
#include "core/options.h"

#include "core/runtime.h"
#include "core/slots.h"
#include "core/textops.h"

namespace tessera {

const char kOptionList[] =
    "?;HELP,APNAME,APSTART,DPATH,SCRWID,SCRHIG,INPUT,OUTPUT,FILE,INDEX,DEVICE,RUN,MODE,TRACE,CONFIG,"
    "HOST,DATABASE,USER,PASSW";
const char kConfigKeys[] = "COMMANDLINE,APNAME,APDESCRIP,LANGMODULE.DOCPATH,DATAPATH,HELPPATH";
const char kDatabaseKeys[] = "DATABASE_HOST,DATABASE_DBNAME,DATABASE_USER,DATABASE_PASSW";

TextRef NormaliseCommandLine(CoreLayer& rt, TextRef raw) {
    if (StatusCode st = TextStatus(raw)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    TextRef t = TrimText(raw, TRIM_BOTH);
    const TextRef two{"  ", 2}, one{" ", 1};
    // One ReplaceAll can leave a pair behind, because three spaces become two, so the search
    // repeats until no pair is found outside quotes.
    while (FindText(t, two, 0, SEARCH_QUOTES) != kNotFound) {
        t = ReplaceAll(rt, t, two, one, SEARCH_QUOTES);
        if (!t.ok()) return KeepResult(rt, m, t);
    }
    // The two-dash form is replaced first, or " --x" would become " /-x". Example: "run  --help
    // -x" becomes "run --help -x", then "run /help -x", then "run /help /x".
    t = ReplaceAll(rt, t, TextRef{" --", 3}, TextRef{" /", 2}, SEARCH_QUOTES);
    t = ReplaceAll(rt, t, TextRef{" -", 2}, TextRef{" /", 2}, SEARCH_QUOTES);
    return KeepResult(rt, m, t);
}

TextRef OptionName(int n) { return ListField(TextFromC(kOptionList), ',', n); }

TextRef OptionValue(CoreLayer& rt, int n) {
    AreaMark m = TakeMark(rt);
    TextRef name = OptionName(n);
    if (name.n == 0) return KeepResult(rt, m, TextEmpty());
    TextRef line = SlotGet(rt, 0, CFG_COMMANDLINE);
    // The slot view may move while texts are built; work on a copy.
    if (AreaCopy(rt, line) != ST_OK) return KeepResult(rt, m, TextEmpty());
    line = AreaLast(rt);
    TextRef v = TextKeyValue(rt, line, name);
    if (v.ok() && v.n == 0) {
        // A name whose first byte is at or below 0x60 is retried in lower case, and any other name
        // in upper case; capital letters fall in the first group.
        TextRef other = ChangeCase(rt, name, static_cast<unsigned char>(name.p[0]) <= 0x60 ? CASE_LOWER : CASE_UPPER);
        v = TextKeyValue(rt, line, other);
        // For option 1 or below, a key that is present with no value reads as YES.
        if (v.ok() && v.n == 0 && n <= 1) {
            KeySpan s = TextKeyFind(line, name);
            if (s.pos == kNotFound) s = TextKeyFind(line, other);
            if (s.pos != kNotFound) v = TextFromC("YES");
        }
    }
    return KeepResult(rt, m, v);
}

std::uint16_t OptionIs(CoreLayer& rt, int n, TextRef list) {
    AreaMark m = TakeMark(rt);
    TextRef v = OptionValue(rt, n);
    // The result is 0 when the option is absent, empty or failed; otherwise it is the option's
    // 1-based place in the comma list.
    std::uint16_t pos = v.ok() && v.n ? ListFind(list, v, ',') : 0;
    // Only a number is returned, so nothing stays in the area.
    ReleaseToMark(rt, m);
    return pos;
}

TextRef AppPrefix(CoreLayer& rt) {
    AreaMark m = TakeMark(rt);
    // A slot holding "AB1:Demo" gives the prefix "AB".
    TextRef name = ListField(SlotGet(rt, 0, CFG_APNAME), ':', 1);
    return KeepResult(rt, m, SubText(name, 0, 2));
}

TextRef ExpandConfigMacros(CoreLayer& rt, TextRef text) {
    if (StatusCode st = TextStatus(text)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    TextRef t = text;
    // Each round replaces one macro name everywhere; a name that only occurs
    // inside quotes is left alone and the scan moves past it.
    std::size_t from = 0;
    for (int rounds = 0; rounds < 256; ++rounds) {
        std::uint16_t a = FindChar(t, '%', from);
        if (a == kNotFound) break;
        std::uint16_t b = FindChar(t, '%', a + 1u);
        if (b == kNotFound) break;
        TextRef key = SubText(t, a + 1, static_cast<std::uint16_t>(b - a - 1));
        TextRef value = TextEmpty();
        // k is also the number of the slot that is read. APNAME (item 2) gives the prefix rather
        // than the whole slot. A key found in neither list leaves the value empty, so the macro is
        // removed.
        std::uint16_t k = ListFind(TextFromC(kConfigKeys), key, ',');
        std::uint16_t d = ListFind(TextFromC(kDatabaseKeys), key, ',');
        if (k == 2) value = AppPrefix(rt);
        else if (k) value = SlotGet(rt, 0, k);
        else if (d) value = CleanValue(rt, ListField(SlotGet(rt, 0, CFG_DATABASE), ',', d));
        // The value and the macro are copied into the area before ReplaceAll builds there, so the
        // replacement does not work on slot views that may move.
        if (AreaCopy(rt, value) != ST_OK) return KeepResult(rt, m, TextFail(ST_OUTOFMEMORY));
        value = AreaLast(rt);
        TextRef macro = SubText(t, a, static_cast<std::uint16_t>(b - a + 1));
        if (AreaCopy(rt, macro) != ST_OK) return KeepResult(rt, m, TextFail(ST_OUTOFMEMORY));
        macro = AreaLast(rt);
        TextRef next = ReplaceAll(rt, t, macro, value, SEARCH_QUOTES);
        if (!next.ok()) return KeepResult(rt, m, next);
        // After a change the scan restarts from 0, which catches macros that a value brought in.
        // The 256-round cap ends a value that keeps bringing macros back.
        if (next.n == t.n && CompareTexts(next, t) == 0) from = std::size_t(b) + 1;  // quoted only
        else from = 0;
        t = next;
    }
    return KeepResult(rt, m, t);
}

}  // namespace tessera
