/*
 * Finds the locale texts of messages 19 and 117 and takes message 19 apart into separators and
 * number and yes/no texts. LocaleText first reads the NUL-separated fields of configuration slot
 * (0, 0), and falls back to the message catalogue when the field is empty. NumberLocaleOf falls
 * back further to the built-in text when the result is shorter than two characters.
 */
#include "format/locale.h"

#include "core/messages.h"
#include "core/options.h"
#include "format/runtime.h"
#include "core/slots.h"
#include "core/textops.h"

namespace tessera {

namespace {

TextRef MessageId(int id) { return TextFromC(id == kMsgNumberLocale ? "0019" : "0117"); }

}  // namespace

TextRef LocaleText(FormatLayer& rt, int id) {
    int field;
    if (id == kMsgNumberLocale) field = 1;
    else if (id == kMsgDateLocale) field = 2;
    else return TextEmpty();
    // Slot (0, 0): message 19, NUL, message 117, NUL, space.
    TextRef kept = ListField(SlotGet(rt, 0, CFG_LOCALE), '\0', field);
    if (kept.ok() && kept.n > 0) return kept;
    return MessageOf(rt, MessageId(id));
}

NumberLocale NumberLocaleOf(FormatLayer& rt, bool fixed) {
    TextRef builtIn = MessageBuiltIn(MessageId(kMsgNumberLocale));
    TextRef text = fixed ? builtIn : LocaleText(rt, kMsgNumberLocale);
    if (!text.ok() || text.n < 2) text = builtIn;
    NumberLocale loc;
    if (!text.ok() || text.n < 2) return loc;
    loc.decimal = text.p[0];
    loc.thousands = text.p[1];
    TextRef items = SubText(text, 2);
    loc.accepted = Unquote(ListField(items, ',', 1));
    loc.yesNoInput = Unquote(ListField(items, ',', 2));
    loc.yesNoShown = Unquote(ListField(items, ',', 3));
    return loc;
}

bool DayFirst(FormatLayer& rt) {
    TextRef code = TrimText(SlotGet(rt, 0, CFG_LANGUAGE), TRIM_BOTH);
    if (!code.ok() || code.n == 0) return false;
    // The trimmed language code must match a list entry exactly; any other code means month first.
    return ListFind(TextFromC("ES,FR,DE,IT"), code, ',') != 0;
}

}  // namespace tessera
