#include "format/locale.h"

#include "core/options.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "core/textops.h"

namespace tessera {

const char kBuiltinNumberLocale[] = ".,'0123456789.-D',' NY','  ,NO,YES'";
const char kBuiltinDateLocale[] =
    "'January,February,March,April,May,June,July,August,September,October,November,December',"
    "'[M] [D],[Y]'";

namespace {

// The catalogue's text of a locale message.
TextRef CatalogueText(Runtime&, int id) {
    return TextFromC(id == kMsgNumberLocale ? kBuiltinNumberLocale : kBuiltinDateLocale);
}

}  // namespace

TextRef LocaleText(Runtime& rt, int id) {
    int field;
    if (id == kMsgNumberLocale) field = 1;
    else if (id == kMsgDateLocale) field = 2;
    else return TextEmpty();
    // Slot (0, 0): message 19, NUL, message 117, NUL, space.
    TextRef kept = ListField(SlotGet(rt, 0, CFG_LOCALE), '\0', field);
    if (kept.ok() && kept.n > 0) return kept;
    return CatalogueText(rt, id);
}

NumberLocale NumberLocaleOf(Runtime& rt, bool fixed) {
    TextRef text = fixed ? TextFromC(kBuiltinNumberLocale) : LocaleText(rt, kMsgNumberLocale);
    if (!text.ok() || text.n < 2) text = TextFromC(kBuiltinNumberLocale);
    NumberLocale loc;
    loc.decimal = text.p[0];
    loc.thousands = text.p[1];
    TextRef items = SubText(text, 2);
    loc.accepted = Unquote(ListField(items, ',', 1));
    loc.yesNoInput = Unquote(ListField(items, ',', 2));
    loc.yesNoShown = Unquote(ListField(items, ',', 3));
    return loc;
}

bool DayFirst(Runtime& rt) {
    TextRef code = TrimText(SlotGet(rt, 0, CFG_LANGUAGE), TRIM_BOTH);
    if (!code.ok() || code.n == 0) return false;
    return ListFind(TextFromC("ES,FR,DE,IT"), code, ',') != 0;
}

}  // namespace tessera
