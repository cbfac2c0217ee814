// Reading a print document: its directives (:INCLUDE, :DYNAMIC_LINE) and the
// parts of each line (page line, column, condition, template, markers,
// expressions, options).
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "expr/eval.h"
#include "print/document.h"
#include "print/runtime.h"
#include "print/texts.h"

namespace tessera {

namespace {

using namespace print_text;

// Adds up only the decimal digits found in `count` characters starting at `from` and skips any
// other character, so " 5" gives 5, "1 2" gives 12 and two blanks give 0; it stops at the end of
// the text.
int Digits(const std::string& s, std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count && i < s.size(); ++i)
        if (s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i] - '0');
    return n;
}

// The lines of a text file, in order; false when it cannot be read.
bool ReadLines(PrintLayer& rt, const std::string& name, int table, std::vector<std::string>* out) {
    // FileLoadLines appends the lines to `table`. The count taken before lets them be copied out
    // and the table cut back to its old length, leaving it as it was found.
    AreaMark m = TakeMark(rt);
    std::uint16_t before = SlotCount(rt, table);
    std::uint16_t n = FileLoadLines(rt, AreaText(rt, name), 0, 0, table);
    ReleaseToMark(rt, m);
    if (n == 0xFFFF) return false;
    for (std::uint16_t i = 0; i < n; ++i) {
        TextRef line = SlotGet(rt, table, std::size_t(before) + i);
        out->push_back(line.ok() ? line.str() : std::string());
    }
    SlotTruncate(rt, table, before);
    return true;
}

// The file name a directive's expression gives.
std::string DirectiveFile(PrintLayer& rt, const std::string& expr) {
    // The expression is evaluated as text and trimmed; a failed evaluation gives an empty name.
    AreaMark m = TakeMark(rt);
    TextRef v = EvalText(rt, AreaText(rt, expr));
    std::string name = v.ok() ? Trim(v.str()) : std::string();
    ReleaseToMark(rt, m);
    return name;
}

StatusCode Missing(PrintLayer& rt, StatusCode st, const std::string& name) {
    RecordErrorText(rt, st, TextView(name), false);
    return RecordError(rt, 1, MOD_DEVICES, st, st);
}

// Called recursively for each :INCLUDE, with every line appended to the same vector. Only the top
// document (depth 0) reports a missing file as not found; a missing included file reports
// ST_UNDEFINED.
StatusCode LoadLines(PrintLayer& rt, const std::string& name, int depth, std::vector<DocLine>* lines) {
    std::vector<std::string> text;
    if (!ReadLines(rt, name, kLineQueue, &text)) return Missing(rt, depth == 0 ? ST_FILENOTFOUND : ST_UNDEFINED, name);
    for (const std::string& line : text) {
        // A directive is recognised only when the character after the page-line and column fields
        // (the sixth) is ':'. The word runs up to the first blank and its expression is the rest.
        if (line.size() > 5 && line[5] == ':') {
            std::string rest = Trim(line.substr(5));
            std::size_t blank = rest.find(' ');
            std::string word = rest.substr(0, blank);
            std::string expr = blank == std::string::npos ? std::string() : Trim(rest.substr(blank + 1));
            if (word == ":INCLUDE") {
                // A document that includes itself ends here instead of for ever.
                if (depth + 1 >= kIncludeDepth) return Missing(rt, ST_LOOPFAILURE, name + ": :INCLUDE " + expr);
                // Any failure from an included file stops the whole load. Depths 0 to 15 can load,
                // so an :INCLUDE met at depth 15 is refused.
                if (StatusCode st = LoadLines(rt, DirectiveFile(rt, expr), depth + 1, lines)) return st;
                continue;
            }
            if (word == ":DYNAMIC_LINE") {
                std::vector<std::string> dynamic;
                std::string file = DirectiveFile(rt, expr);
                if (!ReadLines(rt, file, 38, &dynamic)) return Missing(rt, ST_UNDEFINED, file);
                for (const std::string& d : dynamic) lines->push_back(ParseDocLine("    1" + d));
                continue;
            }
        }
        lines->push_back(ParseDocLine(line));
    }
    return ST_OK;
}

}  // namespace

// For example, the body "Total ____|____\x17\x17A,B /X" gives templ "Total ____|____", kind
// LINE_ORDINARY with repeat set, expressions "A,B" and options "/X".
DocLine ParseDocLine(const std::string& text) {
    DocLine l;
    l.pageLine = Digits(text, 0, 2);
    l.column = Digits(text, 2, 3);
    std::string body = text.size() > 5 ? text.substr(5) : std::string();
    if (l.pageLine == 0) {
        // A flowing line: its condition up to the first TAB, then its text.
        std::size_t tab = body.find('\t');
        l.condition = Trim(body.substr(0, tab));
        body = tab == std::string::npos ? std::string() : body.substr(tab + 1);
        // A flowing line with no TAB keeps its whole text as the condition and is given a template
        // of one blank.
        if (body.empty()) body.assign(1, ' ');
    }
    std::size_t mark = body.find_first_of("\x17\x18\x19");
    if (mark == std::string::npos) {
        l.templ = body;
        return l;
    }
    l.templ = body.substr(0, mark);
    char c = body[mark];
    // Any marker other than the ordinary or relative one makes a block line.
    l.kind = c == kMarkOrdinary ? LINE_ORDINARY : c == kMarkRelative ? LINE_RELATIVE : LINE_BLOCK;
    std::size_t after = mark + 1;
    if (after < body.size() && body[after] == c) {
        l.repeat = true;
        ++after;
    }
    std::string rest = body.substr(after);
    std::size_t opts = rest.find(" /");
    l.expressions = rest.substr(0, opts);
    // The options keep their '/' but drop the blank before it.
    if (opts != std::string::npos) l.options = rest.substr(opts + 1);
    return l;
}

StatusCode LoadDocument(PrintLayer& rt, const std::string& name, std::vector<DocLine>* lines) {
    return LoadLines(rt, name, 0, lines);
}

}  // namespace tessera
