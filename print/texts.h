// Small text helpers that the print documents and report runs share.
#pragma once
#include <string>

#include "core/text.h"

namespace tessera::print_text {

// A text's bytes; empty for a failed text.
inline std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// Without the blanks and TABs at its ends.
inline std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Without the blanks and TABs at its end.
inline std::string TrimRight(const std::string& s) {
    std::size_t b = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(0, b + 1);
}

}  // namespace tessera::print_text
