/*
 * Keeps the first failing status and its module in rt.errloc, and a free detail text in slot (9,
 * 9). RecordError and FailWith write only errloc. RecordErrorText builds the new detail above an
 * area mark, stores it with SlotSet and releases the mark. Every writer hands back the status it
 * was given.
 */
#include "core/errors.h"

#include "core/runtime.h"
#include "core/slots.h"
#include "core/textops.h"

namespace tessera {

StatusCode RecordError(CoreLayer& rt, int mode, std::uint16_t module, StatusCode code,
                       StatusCode ret) {
    if (mode == 1) {
        // Once a code is held, later errors are ignored; codes below 128 are never kept.
        if (rt.errloc.code == 0 && code >= 128) rt.errloc = ErrorLocation{code, module};
    } else if (mode == 2) {
        rt.errloc = ErrorLocation{code, module};
    }
    return ret;
}

ErrorLocation ErrorLocationGet(CoreLayer& rt) { return rt.errloc; }

TextRef FailWith(CoreLayer& rt, bool cond, std::uint16_t module, StatusCode code, TextRef t) {
    if (!cond) return t;
    RecordError(rt, 1, module, code, code);
    return TextFail(code);
}

namespace {

constexpr std::size_t kDetailKeep = 1024;

}  // namespace

StatusCode RecordErrorText(CoreLayer& rt, StatusCode status, TextRef text, bool append) {
    if (!text.ok() || !rt.slots.block) return status;
    AreaMark m = TakeMark(rt);
    TextRef detail = text;
    if (append) {
        TextRef old = SlotGet(rt, kDetailTable, kDetailEntry);
        // The old detail is cut at its last CR until it is at most 1024 bytes. A 1500-byte detail
        // loses its newest lines first.
        while (old.n > kDetailKeep) {
            std::uint16_t cr = FindLastChar(old, '\r');
            // A long detail without any line break keeps its first bytes.
            old = cr == kNotFound ? SubText(old, 0, kDetailKeep) : SubText(old, 0, cr);
        }
        detail = JoinWith(rt, old, TextRef{"\r\n", 2}, text);
    }
    if (detail.ok()) SlotSet(rt, kDetailTable, kDetailEntry, detail);
    ReleaseToMark(rt, m);
    return status;
}

TextRef ErrorDetail(CoreLayer& rt) { return SlotGet(rt, kDetailTable, kDetailEntry); }

void ClearErrorDetail(CoreLayer& rt) {
    // The slot is written only when the table already reaches kDetailEntry, so clearing never
    // creates it.
    if (SlotCount(rt, kDetailTable) > kDetailEntry)
        SlotSet(rt, kDetailTable, kDetailEntry, TextEmpty());
}

}  // namespace tessera
