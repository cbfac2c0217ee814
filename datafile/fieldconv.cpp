// Store and read conversions of field values through the masks and dates.
#include "datafile/fieldconv.h"

#include <string>

#include "datafile/runtime.h"
#include "core/textops.h"
#include "datafile/dictsys.h"
#include "format/dates.h"
#include "format/masks.h"

namespace tessera {

namespace {

bool ShortDateField(DataLayer& rt, char type, int width) {
    return type == 'F' && width == 6 && dict::CompatBit(rt, kCompatShortDates);
}

}  // namespace

TextRef FieldStoreValue(DataLayer& rt, char type, int width, TextRef value) {
    if (StatusCode st = TextStatus(value)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    TextRef stored = FieldStoreFormat(rt, type, value, width);
    if (stored.ok() && ShortDateField(rt, type, width)) stored = ShortDateStore(rt, stored);
    return KeepResult(rt, m, stored);
}

TextRef FieldReadValue(DataLayer& rt, char type, int width, TextRef stored) {
    if (!stored.ok()) return stored;
    if (ShortDateField(rt, type, width)) return ShortDateRead(rt, stored);
    if (type == 'N') {
        // A number written as "D" and a 16-bit decimal is kept exclusive-or 10.
        TextRef v = TrimText(stored, TRIM_LEADING, TextRef{" ", 1});
        if (v.n > 0 && v.p[0] == 'D') {
            auto n = static_cast<std::int16_t>(TextToInt64(SubText(v, 1)) & 0xFFFF);
            AreaMark m = TakeMark(rt);
            return KeepResult(rt, m, IntToText(rt, static_cast<std::int16_t>(n ^ 10)));
        }
    }
    return stored;
}

}  // namespace tessera
