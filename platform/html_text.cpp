/*
 * Turns HTML help pages into plain text. HtmlPageUtf8 first brings the page bytes to UTF-8, then
 * HtmlText scans them once, left to right, dropping tags and building one output line at a time.
 * Tags steer that scan through shared local state: a pending-blank flag, a <pre> depth and the
 * name of an element being skipped. EntityChar and IsBlock answer lookups for the scan, and Lower
 * makes tag and charset matching case-blind.
 */
#include "platform/html_text.h"

#include <cctype>
#include <cstdint>

#include "platform/cp1252.h"

namespace tessera::platform {

namespace {

// Lowers byte by byte, so only ASCII letters change and UTF-8 sequences pass through as they are.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The character of an entity's name (without & and ;), 0 when unknown.
char32_t EntityChar(std::string_view name) {
    // Numeric form, e.g. "#x41": hex is set, digits is "41", and the loop gives 4*16+1 = 65.
    if (!name.empty() && name[0] == '#') {
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string_view digits = name.substr(hex ? 2 : 1);
        // More than seven digits is rejected before the loop, so v cannot overflow while it is
        // accumulated.
        if (digits.empty() || digits.size() > 7) return 0;
        char32_t v = 0;
        for (char c : digits) {
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                          : -1;
            if (d < 0) return 0;
            v = v * (hex ? 16 : 10) + static_cast<char32_t>(d);
        }
        // Zero and values past the Unicode range give 0, which the caller treats as an unknown
        // entity.
        return v > 0 && v < 0x110000 ? v : 0;
    }
    struct Named {
        const char* name;
        char32_t c;
    };
    static constexpr Named kNamed[] = {
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
        {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"euro", 0x20AC},  {"mdash", 0x2014},
        {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},  {"raquo", 0xBB},   {"aacute", 0xE1},
        {"eacute", 0xE9},  {"iacute", 0xED},  {"oacute", 0xF3},  {"uacute", 0xFA},  {"ntilde", 0xF1},
        {"uuml", 0xFC},    {"ouml", 0xF6},    {"auml", 0xE4},    {"szlig", 0xDF},   {"ccedil", 0xE7},
    };
    for (const Named& e : kNamed)
        if (name == e.name) return e.c;
    return 0;
}

// Only these tags break the line; any other tag (span, b, a and so on) is dropped without
// affecting layout.
bool IsBlock(std::string_view tag) {
    static constexpr const char* kBlocks[] = {"p",  "div", "br", "h1", "h2",    "h3",         "h4", "h5", "h6",
                                              "li", "ul",  "ol", "tr", "table", "blockquote", "hr", "dt", "dd",
                                              "pre", "dl", "body", "section", "article", "header", "footer"};
    for (const char* b : kBlocks)
        if (tag == b) return true;
    return false;
}

}  // namespace

std::string HtmlPageUtf8(std::string_view bytes) {
    // The charset declaration is looked for only in the first 2048 bytes.
    std::string head = Lower(bytes.substr(0, 2048));
    std::size_t at = head.find("charset=");
    bool western = false;
    if (at != std::string::npos) {
        std::string_view cs = std::string_view(head).substr(at + 8);
        while (!cs.empty() && (cs[0] == '"' || cs[0] == '\'')) cs.remove_prefix(1);
        // Prefix tests (rfind at 0), so a value such as iso-8859-1" still matches with the closing
        // quote after it.
        western = cs.rfind("windows-1252", 0) == 0 || cs.rfind("iso-8859-1", 0) == 0 ||
                  cs.rfind("latin1", 0) == 0 || cs.rfind("cp1252", 0) == 0;
    }
    // A page without a western charset that fails the UTF-8 check still goes through the
    // Windows-1252 conversion.
    if (!western && IsUtf8(bytes)) return std::string(bytes);
    return Cp1252ToUtf8(bytes);
}

std::string HtmlText(std::string_view html) {
    std::string out;      // finished lines
    std::string line;     // the line being built
    bool space = false;   // a blank is due before the next word
    int pre = 0;          // inside <pre>
    std::string skipUntil;  // the closing tag of an element whose content is left out
    // Trims trailing blanks and emits the line only when it is non-empty; a paragraph end adds one
    // extra '\n' unless the output is empty or already ends in "\n\n", which keeps blank lines
    // single.
    auto endLine = [&](bool paragraph) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) {
            out += line;
            out += '\n';
        }
        if (paragraph && !out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0))
            out += '\n';
        line.clear();
        space = false;
    };
    for (std::size_t i = 0; i < html.size();) {
        char c = html[i];
        if (c == '<') {
            if (html.compare(i, 4, "<!--") == 0) {
                std::size_t end = html.find("-->", i + 4);
                // An unterminated comment swallows the rest of the page.
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            std::size_t end = html.find('>', i);
            // A '<' with no '>' after it ends the scan; the text after it is dropped.
            if (end == std::string_view::npos) break;
            std::string_view inside = html.substr(i + 1, end - i - 1);
            i = end + 1;
            bool closing = !inside.empty() && inside[0] == '/';
            if (closing) inside.remove_prefix(1);
            std::size_t n = 0;
            while (n < inside.size() && std::isalnum(static_cast<unsigned char>(inside[n]))) ++n;
            std::string tag = Lower(inside.substr(0, n));
            // While skipping, every tag except the matching closing one is ignored, and text bytes
            // are skipped below.
            if (!skipUntil.empty()) {
                if (closing && tag == skipUntil) skipUntil.clear();
                continue;
            }
            if (!closing && (tag == "head" || tag == "title" || tag == "script" || tag == "style")) {
                skipUntil = tag;
                continue;
            }
            // The depth never goes below zero, so a stray </pre> does nothing.
            if (tag == "pre") pre += closing ? (pre > 0 ? -1 : 0) : 1;
            if (tag == "br") {
                endLine(false);
            } else if (tag == "td" || tag == "th") {
                // A closing cell tag requests a blank so neighbouring cells do not run together.
                if (closing) space = true;
            } else if (IsBlock(tag)) {
                bool paragraph = tag == "p" || tag[0] == 'h' || tag == "table" || tag == "ul" ||
                                 tag == "ol" || tag == "pre" || tag == "dl" || tag == "blockquote";
                // Only closing paragraph-like tags request the blank line; opening ones just end
                // the current line.
                endLine(paragraph && closing);
                if (tag == "li" && !closing) line = "- ";
            }
            continue;
        }
        if (!skipUntil.empty()) {
            ++i;
            continue;
        }
        std::string piece;
        if (c == '&') {
            std::size_t semi = html.find(';', i);
            // The name between '&' and ';' may be at most nine characters; e.g. "&amp;" gives the
            // name "amp". An unknown entity leaves a literal '&' and its name is then copied as
            // text.
            char32_t e = semi != std::string_view::npos && semi - i <= 10 ? EntityChar(html.substr(i + 1, semi - i - 1)) : 0;
            if (e) {
                // A non-breaking space becomes a plain blank but, added as text, it is not
                // collapsed.
                AppendUtf8(piece, e == 0xA0 ? U' ' : e);
                i = semi + 1;
            } else {
                piece = "&";
                ++i;
            }
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            if (pre && c == '\n') {
                endLine(false);
            } else if (pre && c != '\r') {
                line += ' ';
            } else if (!pre) {
                // Outside <pre>, whitespace only marks a blank as due, and never at the start of a
                // line or after one, so runs of whitespace give at most one blank.
                space = !line.empty() && line.back() != ' ';
            }
            continue;
        } else {
            piece.assign(1, c);
            ++i;
        }
        if (space) line += ' ';
        space = false;
        line += piece;
    }
    endLine(false);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace tessera::platform
