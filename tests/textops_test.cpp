/*
 * Tests the text operations of core/textops.h: quote-aware list fields, key/value lookup in
 * command texts, searches, cutting, building and trimming texts, number conversion, record
 * sorting, word access and bounded buffers. Texts are TextRef views; a failed TextRef carries a
 * status that each operation hands on unchanged, and S renders such a result as "<fail N>".
 * Operations that build new text take a CoreRuntime, started as at start-up, which holds the
 * results.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/textops.h"
#include "tests/support.h"

using namespace tessera;

namespace {
TextRef T(const char* s) { return TextFromC(s); }
// A failed result becomes "<fail N>" rather than being read, so a mismatch shows the status code
// instead of view bytes.
std::string S(TextRef t) { return t.ok() ? t.str() : "<fail " + std::to_string(TextStatus(t)) + ">"; }
}  // namespace

// Fields count from 1; n of 0 or past the count gives an empty field. In "a,'b,c',d" the comma
// inside quotes is not a separator, so there are 3 fields and field 2 keeps its quotes. A trailing
// separator adds an empty field: "a," counts 2.
TEST(ListOps, FieldAndCount) {
    struct Case {
        const char* list;
        char sep;
        int n;
        const char* field;
        int count;
    } cases[] = {
        {"a,'b,c',d", ',', 2, "'b,c'", 3},
        {"a,'b,c',d", ',', 0, "", 3},
        {"a,'b,c',d", ',', 4, "", 3},
        {"", ',', 1, "", 0},
        {"a", ',', 1, "a", 1},
        {"a,", ',', 2, "", 2},
        {",", ',', 1, "", 2},
        {"a,b,", ',', 3, "", 3},
        {"x\"y,z", ',', 1, "x\"y,z", 1},  // an unclosed quote hides the rest
        {"'a,b", ',', 1, "'a,b", 1},
        {"k:'v:w':z", ':', 3, "z", 3},
    };
    for (const Case& c : cases) {
        // The cases share one line of code, so the trace names the list and field number of a
        // failing case.
        SCOPED_TRACE(std::string(c.list) + " #" + std::to_string(c.n));
        EXPECT_EQ(S(ListField(T(c.list), c.sep, c.n)), c.field);
        EXPECT_EQ(ListCount(T(c.list), c.sep), c.count);
    }
    // Past the end the empty view points at the end of the text.
    TextRef l = T("a,b");
    // "a,b" is 3 bytes long, so field 3 is an empty view whose pointer sits at p + 3.
    EXPECT_EQ(ListField(l, ',', 3).p, l.p + 3);
    // A NUL separator scans plainly: quotes do not hide it.
    const char nul[] = {'\'', 'a', 0, 'b', '\''};
    // The five bytes split at the NUL into "'a" and "b'", although both halves together form one
    // quoted text.
    TextRef nl = TextView(nul, 5);
    EXPECT_EQ(ListCount(nl, '\0'), 2);
    EXPECT_EQ(S(ListField(nl, '\0', 2)), "b'");
}

// ListFind gives the 1-based field number or 0 and compares case-sensitively. An empty value
// matches the empty middle field of "A,,C" (2) but not the trailing empty field of "A,"; a failed
// list gives 0.
TEST(ListOps, Find) {
    EXPECT_EQ(ListFind(T("A,B,C"), T("B"), ','), 2);
    EXPECT_EQ(ListFind(T("A,B,C"), T("b"), ','), 0);
    EXPECT_EQ(ListFind(T("A,,C"), T(""), ','), 2);
    EXPECT_EQ(ListFind(T("A,"), T(""), ','), 0);
    EXPECT_EQ(ListFind(T("A"), T("AB"), ','), 0);
    EXPECT_EQ(ListFind(TextFail(146), T("A"), ','), 0);
}

// Setting field 5 of the 2-field "a,b" pads with empty fields, adding three commas: "a,b,,,Z". n
// of 0 appends, and field 3 of "a,b," fills the existing empty field.
TEST(ListOps, SetDeleteAppend) {
    CoreRuntime rt;
    struct SetCase {
        const char* list;
        int n;
        const char* value;
        const char* result;
    } sets[] = {
        {"a,b", 5, "Z", "a,b,,,Z"}, {"", 1, "V", "V"},        {"a,b,c", 2, "XY", "a,XY,c"},
        {"a,b", 0, "c", "a,b,c"},   {"a,b,", 3, "Z", "a,b,Z"}, {"a", 1, "", ""},
    };
    for (const SetCase& c : sets) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(S(ListSetField(rt, T(c.list), T(c.value), ',', c.n)), c.result);
    }
    struct DelCase {
        const char* list;
        int n;
        const char* result;
    } dels[] = {
        {"a,b,c", 2, "a,c"}, {"a,b,c", 1, "b,c"}, {"a,b,c", 3, "a,b"},
        {"a,b,c", 4, "a,b,c"}, {"a", 1, ""},      {"a,b,", 3, "a,b"},
    };
    // Deleting past the count leaves the list as it was; deleting the trailing empty field of
    // "a,b," also drops the comma before it.
    for (const DelCase& c : dels) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(S(ListDeleteField(rt, T(c.list), ',', c.n)), c.result);
    }
    EXPECT_EQ(S(ListAppendField(rt, T("a"), T("b"), ',')), "a,b");
    EXPECT_EQ(TextStatus(ListSetField(rt, TextFail(146), T("x"), ',', 1)), 146);
}

// Union appends the second list's fields, read with ';', in the first list's separator and keeps
// duplicates, so C appears twice. Max and min lengths ignore the quotes ("'abc'" measures 3).
// RangeListFind gives the 1-based item whose number or range holds the value: 25 lies in "20-30",
// item 3.
TEST(ListOps, UnionMinusLengthsRanges) {
    CoreRuntime rt;
    EXPECT_EQ(S(ListUnion(rt, T("A,B"), ',', T("B;C;C"), ';')), "A,B,C,C");
    EXPECT_EQ(S(ListUnion(rt, T(""), ',', T("X"), ';')), "X");
    EXPECT_EQ(S(ListMinus(rt, T("A,B,C"), ',', T("B"), ';')), "A,C");
    EXPECT_EQ(ListMaxLen(T("'abc',de"), ','), 3);
    EXPECT_EQ(ListMinLen(T("'abc',de"), ','), 2);
    EXPECT_EQ(RangeListFind(T("1-5,10,20-30"), 10), 2);
    EXPECT_EQ(RangeListFind(T("1-5,10,20-30"), 25), 3);
    EXPECT_EQ(RangeListFind(T("1-5,10,20-30"), 7), 0);
}

TEST(ListOps, SplitToArray) {
    CoreRuntime rt;
    // The trailing comma makes a third, empty item, and item 4, past the count, also reads as
    // empty rather than failing.
    TextArray a = SplitToArray(rt, T("x,'y,z',"), ',');
    ASSERT_EQ(a.count, 3);
    EXPECT_EQ(S(ArrayItem(a, 1)), "x");
    EXPECT_EQ(S(ArrayItem(a, 2)), "'y,z'");
    EXPECT_EQ(S(ArrayItem(a, 3)), "");
    EXPECT_EQ(S(ArrayItem(a, 4)), "");
}

TEST(KeyValue, FindAndValue) {
    CoreRuntime rt;
    // Values follow "/KEY:" or "/key="; a quoted value comes back without quotes, an unquoted one
    // upper-cased ("abc" gives "ABC"), and a missing key gives empty text.
    TextRef cmd = T("/APNAME:QV0001 /DPATH:'c:\\data' /mode=abc");
    EXPECT_EQ(S(TextKeyValue(rt, cmd, T("DPATH"))), "c:\\data");
    EXPECT_EQ(S(TextKeyValue(rt, cmd, T("APNAME"))), "QV0001");
    EXPECT_EQ(S(TextKeyValue(rt, cmd, T("mode"))), "ABC");
    EXPECT_EQ(S(TextKeyValue(rt, cmd, T("NONE"))), "");
    EXPECT_EQ(TextKeyFind(T("XAPNAME:1"), T("APNAME")).pos, kNotFound);
    // Keys match whole: "XAPNAME" is skipped, and 17 is the offset of "2", the value after the
    // second "APNAME:".
    EXPECT_EQ(TextKeyFind(T("XAPNAME:1 APNAME:2"), T("APNAME")).pos, 17);
    EXPECT_EQ(S(TextKeyRaw(rt, cmd, T("DPATH"), 0)), "'c:\\data'");
    EXPECT_EQ(S(TextKeyRaw(rt, cmd, T("DPATH"), 1)), "c:\\data");
    const char nul[] = "A=1\0B=two\0";
    TextRef nl = TextView(nul, sizeof nul - 1);
    // With KEY_NUL_LIST the entries are NUL-separated "name=value" pairs.
    KeySpan s = TextKeyFind(nl, T("B"), KEY_NUL_LIST);
    EXPECT_EQ(std::string(nl.p + s.pos, s.len), "two");
    // On success TextKeyCopy returns 0 and leaves the value as the runtime's last area text.
    EXPECT_EQ(TextKeyCopy(rt, cmd, T("DPATH")), 0);
    EXPECT_EQ(S(AreaLast(rt)), "c:\\data");
    EXPECT_NE(TextKeyCopy(rt, cmd, T("NOPE")), 0);
    EXPECT_EQ(S(NameValueText(rt, T("A"), T("1"))), "A=1");
    EXPECT_EQ(TextStatus(NameValueText(rt, T(""), T("1"))), ST_BADINPUTDATA);
}

TEST(Search, QuoteAwareAndPlain) {
    // Positions here are 0-based. Quote mode skips the quoted "b,c", so the first comma outside
    // quotes is at 6; plain search finds 3. An unclosed quote hides the rest of the text.
    EXPECT_EQ(FindChar(T("a'b,c',d"), ',', 0, SEARCH_QUOTES), 6);
    EXPECT_EQ(FindChar(T("a'b,c',d"), ',', 0, SEARCH_PLAIN), 3);
    EXPECT_EQ(FindChar(T("a'b,c"), ',', 0, SEARCH_QUOTES), kNotFound);
    EXPECT_EQ(FindChar(T("a'b'c"), '\'', 0, SEARCH_QUOTES), kNotFound);
    EXPECT_EQ(FindChar(T("abc"), 'c', 5), kNotFound);
    EXPECT_EQ(FindAnyChar(T("hello world"), T("wo")), 4);
    EXPECT_EQ(FindLastChar(T("a.b.c"), '.'), 3);
    EXPECT_EQ(FindLastAnyChar(T("a.b,c"), T(".,")), 3);
    EXPECT_EQ(FindText(T("abcabc"), T("ca")), 2);
    EXPECT_EQ(FindText(T("ab"), T("abc")), kNotFound);
    EXPECT_EQ(FindText(T("x'ab'ab"), T("ab"), 0, SEARCH_QUOTES), 5);
    EXPECT_EQ(FindText(T("abab"), T("ab"), 4), kNotFound);
    // Counted matches do not overlap: "aaaa" holds "aa" twice.
    EXPECT_EQ(CountText(T("aaaa"), T("aa")), 2);
    EXPECT_EQ(CompareBytes("ab", "ac", 2), -1);
    EXPECT_EQ(CompareBytes(nullptr, "ac", 2), ST_STROUTBOUND);
    EXPECT_EQ(CompareTexts(T("ab"), T("abc")), -1);
    EXPECT_EQ(CompareTexts(T("b"), T("abc")), 1);
    const char recs[] = "aaabbbccc";
    // FindEqualItem compares fixed 3-byte records and gives the 0-based record index; FindFreeWord
    // gives the index of the first zero word.
    EXPECT_EQ(FindEqualItem(recs, 3, "bbb", 3), 1);
    std::uint32_t words[] = {5, 0, 7};
    EXPECT_EQ(FindFreeWord(words, 3), 1);
}

TEST(TextBuild, Pieces) {
    CoreRuntime rt;
    // A negative start counts from the end (-3 gives "def") and clamps to the whole text when too
    // far back; a start past the end gives empty text, and a too-long length stops at the end.
    EXPECT_EQ(S(SubText(T("abcdef"), -3)), "def");
    EXPECT_EQ(S(SubText(T("abcdef"), 10)), "");
    EXPECT_EQ(S(SubText(T("abcdef"), 2, 2)), "cd");
    EXPECT_EQ(S(SubText(T("abcdef"), -10)), "abcdef");
    EXPECT_EQ(S(SubText(T("abcdef"), 4, 100)), "ef");
    EXPECT_EQ(S(TextCoalesce(T(""), T("b"))), "b");
    EXPECT_EQ(TextStatus(TextCoalesce(TextFail(146), T("b"))), 146);
    EXPECT_EQ(S(JoinWith(rt, T("a"), T(", "), T("b"))), "a, b");
    EXPECT_EQ(S(JoinWith(rt, T(""), T(", "), T("b"))), "b");
    // The overlay keeps the original length: "XYZ" at -2, position 4 of "abcdef", is cut to "XY".
    EXPECT_EQ(S(OverlayText(rt, T("abcdef"), T("XYZ"), -2)), "abcdXY");
    EXPECT_EQ(S(OverlayText(rt, T("abc"), T("XY"), 1)), "aXY");
    EXPECT_EQ(S(RepeatText(rt, T("ab"), 3)), "ababab");
    // 3 copies fit; 40000 copies of 2 bytes, 80000 bytes, fail as too long.
    EXPECT_EQ(TextStatus(RepeatText(rt, T("ab"), 40000)), ST_STRINGTOOLONG);
    EXPECT_EQ(S(CharText(rt, 'q')), "q");
}

TEST(TextBuild, TrimQuoteCase) {
    CoreRuntime rt;
    EXPECT_EQ(S(TrimText(T(" \tab \t"))), "ab");
    EXPECT_EQ(S(TrimText(T("  ab  "), TRIM_LEADING)), "ab  ");
    EXPECT_EQ(S(TrimText(T("xxabx"), TRIM_BOTH, T("x"))), "ab");
    // Quotes are stripped only as a matching pair, so a lone quote or mismatched ends stay.
    EXPECT_EQ(S(Unquote(T("'"))), "'");
    EXPECT_EQ(S(Unquote(T("'abc\""))), "'abc\"");
    EXPECT_EQ(S(Unquote(T("\"abc\""))), "abc");
    // CleanValue trims and unquotes; only an unquoted value is upper-cased.
    EXPECT_EQ(S(CleanValue(rt, T(" 'Mixed' "))), "Mixed");
    EXPECT_EQ(S(CleanValue(rt, T("mixed"))), "MIXED");
    // Upper-casing leaves byte 0xE9 as it is.
    EXPECT_EQ(S(ChangeCase(rt, T("aB\xe9"), CASE_UPPER)), "AB\xe9");
    EXPECT_EQ(S(ChangeCase(rt, T("aB"), CASE_LOWER)), "ab");
    EXPECT_EQ(S(TranslateChars(rt, T("a.b,c"), T(".,"), T(",."))), "a,b.c");
    EXPECT_EQ(S(KeepChars(rt, T("a1b2c3"), T("0123456789"))), "123");
    EXPECT_EQ(S(CollapseRuns(rt, T("a  b   c"), ' ')), "a b c");
    // '[' closes with ']', while '|' closes with itself.
    EXPECT_EQ(S(Enclose(rt, T("x"), '[')), "[x]");
    EXPECT_EQ(S(Enclose(rt, T("x"), '|')), "|x|");
    EXPECT_EQ(IsEnclosed(T("(x)"), '('), 1);
    EXPECT_EQ(IsEnclosed(T("("), '('), 0);
    // When the text holds the asked quote the other one is used; holding both fails with
    // ST_BADINPUTDATA.
    EXPECT_EQ(S(QuoteText(rt, T("it's"), '\'')), "\"it's\"");
    EXPECT_EQ(S(QuoteText(rt, T("abc"), '\'')), "'abc'");
    EXPECT_EQ(TextStatus(QuoteText(rt, T("a'b\"c"), '\'')), ST_BADINPUTDATA);
    // The outer pair is matched across the nested one; with no closing bracket the result is
    // empty.
    EXPECT_EQ(S(Bracketed(rt, T("f(a(b)c)d"), '(')), "a(b)c");
    EXPECT_EQ(S(Bracketed(rt, T("f(a(b c"), '(')), "");
    EXPECT_EQ(S(Bracketed(rt, T("x|ab|y"), '|')), "ab");
}

TEST(TextBuild, Replace) {
    CoreRuntime rt;
    // Matches are taken left to right without overlap, so "aaa" becomes "ba"; an empty search text
    // changes nothing.
    EXPECT_EQ(S(ReplaceAll(rt, T("a-b-c"), T("-"), T("--"))), "a--b--c");
    EXPECT_EQ(S(ReplaceAll(rt, T("aaa"), T("aa"), T("b"))), "ba");
    EXPECT_EQ(S(ReplaceAll(rt, T("abc"), T(""), T("x"))), "abc");
    EXPECT_EQ(S(ReplaceAll(rt, T("a,'b,c'"), T(","), T(";"), SEARCH_QUOTES)), "a;'b,c'");
    // In quote mode quoted commas are kept, yet a quote character searched for itself is replaced
    // everywhere.
    EXPECT_EQ(S(ReplaceAll(rt, T("it's 'x'"), T("'"), T("\""), SEARCH_QUOTES)), "it\"s \"x\"");
    EXPECT_EQ(S(ReplaceTokens(rt, T("<a>&"), T("<>&"), T("()+"))), "(a)+");
    EXPECT_EQ(S(ReplaceTokens(rt, T("ab--cd"), T("--"), T("X"))), "abXcd");
    CoreRuntime big;
    // 40000 bytes of 'a', each doubled, would need 80000 bytes and so fail as too long.
    ASSERT_EQ(AreaAllocFilled(big, 40000, 'a'), 0);
    EXPECT_EQ(TextStatus(ReplaceAll(big, AreaLast(big), T("a"), T("bb"))), ST_STRINGTOOLONG);
}

TEST(TextBuild, Numbers) {
    CoreRuntime rt;
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"si", 1}, {"ON", 1}, {"y", 1}, {"12abc", 12}, {"abc", 0}, {" -7", -7},
                 {"+3", 3}, {"yes", 1}, {"65536", 0}, {"32768", -32768}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToInt(T(c.text)), c.value);
    }
    // 64-bit reading stops at the limits rather than wrapping.
    EXPECT_EQ(TextToInt64(T("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(TextToInt64(T("99999999999999999999")), INT64_MAX);
    EXPECT_EQ(S(IntToText(rt, -32768)), "-32768");
    EXPECT_EQ(S(IntToText(rt, 0)), "0");
    EXPECT_EQ(S(IntToTextPadded(rt, 42, 5, '0')), "00042");
    // Padding only widens; a number longer than the width comes out whole.
    EXPECT_EQ(S(IntToTextPadded(rt, 12345, 3, '0')), "12345");
}

TEST(TextBuild, SortRecordsIsStableAscending) {
    CoreRuntime rt;
    const char recs[] = "b1a2b0a1";
    // Four 2-byte records sort ascending, "b1a2b0a1" into "a1a2b0b1"; with no records the input
    // pointer itself is returned.
    auto* sorted = static_cast<const char*>(SortRecords(rt, recs, 4, 2));
    ASSERT_NE(sorted, nullptr);
    EXPECT_EQ(std::string(sorted, 8), "a1a2b0b1");
    EXPECT_EQ(SortRecords(rt, recs, 0, 2), recs);
    // Compared over the first byte only, equal records keep their order.
    const char pairs[] = {'b', '1', 'a', '2', 'a', '1'};
    auto* s1 = static_cast<const char*>(SortRecords(rt, pairs, 3, 2));
    EXPECT_EQ(std::string(s1, 6), "a1a2b1");
}

TEST(WordsAndBuffers, BoundsAreChecked) {
    CoreRuntime rt;
    char raw[] = {1, 0, 2, 0, 3};
    // Words are 16-bit little-endian and 0-based; an index past the end, or a length that is not a
    // whole number of words, reads 0.
    EXPECT_EQ(WordAt(TextView(raw, 4), 1), 2);
    EXPECT_EQ(WordAt(TextView(raw, 4), 2), 0);
    EXPECT_EQ(WordAt(TextView(raw, 5), 0), 0);  // not a whole number of words
    // 0x0102 is written low byte first, so raw[2] gets 2 and raw[3] gets 1.
    SetWordAt(TextView(raw, 4), 1, 0x0102);
    EXPECT_EQ(raw[2], 2);
    EXPECT_EQ(raw[3], 1);
    SetWordAt(TextView(raw, 4), 2, 9);  // out of range: nothing written
    EXPECT_EQ(raw[4], 3);
    char eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    // Pairs are 32-bit little-endian, two in eight bytes.
    EXPECT_EQ(PairAt(TextView(eight, 8), 0), 1u);
    EXPECT_EQ(PairAt(TextView(eight, 8), 1), 0u);

    char block[6];
    BoundedBuffer b{0, block, 0, 6};
    EXPECT_EQ(S(BufferWrite(b, T("abc"))), "abc");
    // A write at offset 1 overwrites inside the used part; "XY" ends at byte 3, so the used count
    // stays 3.
    EXPECT_EQ(S(BufferWrite(b, T("XY"), 1)), "XY");
    EXPECT_EQ(b.used, 3);
    // Appending "defg" after 3 used bytes would need 7 bytes in a 6-byte block, so it fails and
    // sets the status.
    EXPECT_EQ(S(BufferWrite(b, T("defg"))), "");
    EXPECT_EQ(b.status, ST_STRCONCATERR);
    EXPECT_EQ(S(BufferWrite(b, T("z"))), "");  // ignored after the failure
    EXPECT_EQ(std::string(block, 3), "aXY");

    char blk[4] = {'a', 'b'};
    // Appending after 2 bytes in a 4-byte block: "cd" fits, "cde" needs 5.
    EXPECT_EQ(S(BufferAppendBytes(blk, 2, 4, T("cd"))), "abcd");
    EXPECT_EQ(TextStatus(BufferAppendBytes(blk, 2, 4, T("cde"))), ST_STRCONCATERR);
}

TEST(Formatting, FormatText) {
    CoreRuntime rt;
    EXPECT_EQ(S(FormatText(rt, 20, "%s-%d", "ab", 7)), "ab-7");
    // Six characters exceed the limit of 5, and the failure is also recorded in the runtime's
    // error location with its module.
    EXPECT_EQ(TextStatus(FormatText(rt, 5, "%s", "123456")), ST_STRINGTOOLONG);
    EXPECT_EQ(ErrorLocationGet(rt).code, ST_STRINGTOOLONG);
    EXPECT_EQ(ErrorLocationGet(rt).module, MOD_FORMATSTRINGS);
}

TEST(TextOps, FailuresPassThrough) {
    CoreRuntime rt;
    TextRef bad = TextFail(146);
    // Each operation handed a failed text returns the same status 146; PutText returns it as a
    // number.
    EXPECT_EQ(TextStatus(ListField(bad, ',', 1)), 146);
    EXPECT_EQ(TextStatus(ListDeleteField(rt, bad, ',', 1)), 146);
    EXPECT_EQ(TextStatus(TrimText(bad)), 146);
    EXPECT_EQ(TextStatus(Unquote(bad)), 146);
    EXPECT_EQ(TextStatus(CleanValue(rt, bad)), 146);
    EXPECT_EQ(TextStatus(ChangeCase(rt, bad, 1)), 146);
    EXPECT_EQ(TextStatus(ReplaceAll(rt, bad, T("a"), T("b"))), 146);
    EXPECT_EQ(TextStatus(JoinWith(rt, T("a"), T(","), bad)), 146);
    EXPECT_EQ(TextStatus(SubText(bad, 0)), 146);
    EXPECT_EQ(PutText(bad, T("x"), 0), 146);
    // A null view with no status reads as ST_UNDEFINED, and operations pass that on too.
    EXPECT_EQ(TextStatus(TextRef{nullptr, 0}), ST_UNDEFINED);
    EXPECT_EQ(TextStatus(Enclose(rt, TextRef{nullptr, 0}, '(')), ST_UNDEFINED);
}
