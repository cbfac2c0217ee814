/*
 * Appends one entry to a log file: a header with the long-form date and the time as hh:mm, the
 * text, then a closing line. The three writes run in order, and each is skipped once an earlier
 * one returned 0xFFFF. Any such failure is recorded as file-not-found for that file. Everything
 * built is released to the entry mark before returning.
 */
#include "format/errorlog.h"

#include "core/errors.h"
#include "core/logs.h"
#include "format/runtime.h"
#include "core/streams.h"
#include "core/textops.h"
#include "format/dates.h"

namespace tessera {

StatusCode ErrorLogWrite(FormatLayer& rt, TextRef text, TextRef name) {
    AreaMark m = TakeMark(rt);
    TextRef file = name.ok() && name.n ? name : LogPath(rt);
    // Form 2 is the long date with a four-digit year; time flag 1 gives hh:mm with a colon.
    TextRef date = DateDisplay(rt, DateText(rt, ClockToday(rt)), 2);
    TextRef time = TimeText(rt, ClockMillis(rt), 1);
    TextRef head = FormatText(rt, 256, "*****************************\r\n Date:%s - Time:%s - User:%s\r\n",
                              TextToC(rt, date), TextToC(rt, time), "0");
    static const char tail[] = "\r\n**********************\r\n\r\n";
    std::uint16_t a = FileWrite(rt, file, kFileAppend, head.p, head.n);
    std::uint16_t b = a == 0xFFFF ? a : FileWrite(rt, file, kFileAppend, text.ok() ? text.p : "", text.ok() ? text.n : 0);
    std::uint16_t c = b == 0xFFFF ? b : FileWrite(rt, file, kFileAppend, tail, sizeof tail - 1);
    StatusCode st = ST_OK;
    if (a == 0xFFFF || b == 0xFFFF || c == 0xFFFF) st = RecordErrorText(rt, ST_FILENOTFOUND, file, false);
    ReleaseToMark(rt, m);
    return st;
}

}  // namespace tessera
