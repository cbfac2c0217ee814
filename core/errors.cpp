#include "core/errors.h"

#include "core/runtime.h"

namespace tessera {

StatusCode RecordError(Runtime& rt, int mode, std::uint16_t module, StatusCode code,
                       StatusCode ret) {
    if (mode == 1) {
        if (rt.errloc.code == 0 && code >= 128) rt.errloc = ErrorLocation{code, module};
    } else if (mode == 2) {
        rt.errloc = ErrorLocation{code, module};
    }
    return ret;
}

ErrorLocation ErrorLocationGet(Runtime& rt) { return rt.errloc; }

TextRef FailWith(Runtime& rt, bool cond, std::uint16_t module, StatusCode code, TextRef t) {
    if (!cond) return t;
    RecordError(rt, 1, module, code, code);
    return TextFail(code);
}

}  // namespace tessera
