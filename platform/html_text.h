// Help pages as plain text, for front-ends that cannot show rich text (the
// headless dump): the readable text of an HTML page, a paragraph a line.
#pragma once
#include <string>
#include <string_view>

namespace tessera::platform {

// The bytes of a page as UTF-8: a page that declares a Windows-1252 or
// Latin-1 charset, or that is not valid UTF-8, is read as Windows-1252.
std::string HtmlPageUtf8(std::string_view bytes);
// The text of an HTML page (UTF-8): tags dropped, the contents of head,
// title, script and style left out, block elements (paragraphs, headings,
// list items, table rows, line breaks) on lines of their own, list items
// with "- " in front, entities decoded, blanks collapsed outside <pre>.
// Lines are joined with '\n'; no empty line at either end, never two in a row.
std::string HtmlText(std::string_view html);

}  // namespace tessera::platform
