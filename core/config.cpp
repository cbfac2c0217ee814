/*
 * Replaces %KEY% macros with configuration values from slot table 0, one macro per round, for at
 * most 256 rounds or until no pair of percent signs is left. ConfigValue finds a key by its place
 * in kConfigKeys or kDatabaseKeys. ExpandConfigMacros keeps each intermediate text above its mark
 * with KeepResult, so only the latest survives.
 */
#include "core/config.h"

#include "core/runtime.h"
#include "core/slots.h"
#include "core/textops.h"

namespace tessera {

namespace {

constexpr int kMacroRounds = 256;

TextRef ConfigValue(Runtime& rt, TextRef key) {
    std::uint16_t n = ListFind(TextView(kConfigKeys), key, ',');
    // APNAME takes the first two characters of the first ':'-separated field of slot (0, 2).
    if (n == 2) return SubText(ListField(SlotGet(rt, 0, 2), ':', 1), 0, 2);
    if (n != 0) return SlotGet(rt, 0, n);
    std::uint16_t f = ListFind(TextView(kDatabaseKeys), key, ',');
    if (f != 0) return CleanValue(rt, ListField(SlotGet(rt, 0, 11), ',', f));
    return TextEmpty();
}

}  // namespace

TextRef ExpandConfigMacros(Runtime& rt, TextRef text) {
    if (!text.ok()) return text;
    AreaMark m = TakeMark(rt);
    std::size_t from = 0;
    // A macro that lies inside quotes is not replaced: the search then goes on
    // after it, and a value that names itself cannot make the text grow forever.
    for (int round = 0; round < kMacroRounds && text.ok(); ++round) {
        std::uint16_t a = FindChar(text, '%', from);
        if (a == kNotFound) break;
        std::uint16_t b = FindChar(text, '%', a + 1u);
        if (b == kNotFound) break;
        TextRef key = SubText(text, a + 1, static_cast<std::uint16_t>(b - a - 1));
        TextRef macro = SubText(text, a, static_cast<std::uint16_t>(b - a + 1));
        TextRef value = ConfigValue(rt, key);
        // The value is copied into the area; if the copy fails, the slot view is used as it is.
        if (value.ok() && AreaCopy(rt, value) == ST_OK) value = AreaLast(rt);
        TextRef next = ReplaceAll(rt, text, macro, value, SEARCH_QUOTES);
        if (!next.ok()) return KeepResult(rt, m, next);
        // An unchanged text means the macro was quoted, so the search resumes after it. Any
        // replacement restarts at 0, since positions shift and the value may hold macros.
        if (next.n == text.n && next.view() == text.view())
            from = b + 1u;
        else
            from = 0;
        text = KeepResult(rt, m, next);
    }
    return KeepResult(rt, m, text);
}

}  // namespace tessera
