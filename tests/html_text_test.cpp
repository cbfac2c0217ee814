// Help pages as text for the headless dump.
#include <gtest/gtest.h>

#include "platform/html_text.h"

using namespace tessera::platform;

// Each case pairs a page with the text HtmlText must give: blocks are parted by a blank line,
// blanks collapse except inside pre, list items start with "- ", table cells join with a space and
// rows with a newline, and comments, scripts, styles and titles drop out.
TEST(HtmlText, ReadableTextOfPages) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<html><head><title>T</title><style>p{}</style></head><body><h1>Title</h1><p>One\n  two</p><p>Three</p></body></html>",
         "Title\n\nOne two\n\nThree"},
        {"<ul><li>a</li><li>b <b>bold</b></li></ul>after", "- a\n- b bold\n\nafter"},
        {"x<br>y<br/>z", "x\ny\nz"},
        {"&lt;a&gt; &amp; &quot;q&quot; &#65;&#x42; &eacute; &bogus; a&b", "<a> & \"q\" AB \xC3\xA9 &bogus; a&b"},
        {"<pre>keep   blanks\nline 2</pre>next", "keep   blanks\nline 2\n\nnext"},
        {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3"},
        {"<!-- <p>hidden</p> -->shown<script>var x = '<p>';</script>", "shown"},
        {"unclosed <b", "unclosed"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlText(c.html), c.text) << c.html;
}

TEST(HtmlText, PagesInWindows1252AreRead) {
    // A page that is not UTF-8, or says it is Windows-1252, is read as such.
    EXPECT_EQ(HtmlPageUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(HtmlPageUtf8("<meta charset=\"windows-1252\">\x80"), "<meta charset=\"windows-1252\">\xE2\x82\xAC");
    // Bytes that already form valid UTF-8 pass through unchanged and are not encoded twice.
    EXPECT_EQ(HtmlPageUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
}
