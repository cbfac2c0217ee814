/*
 * The PrcExec task splits «ENTRY,FILE[,ARG...]» into an unquoted entry name, an unquoted file name
 * and at most kMaxCallArguments trimmed argument texts, and hands them to CallProcedure with
 * RUN_LOCAL.
 */
#include "proc/prctask.h"

#include "core/errors.h"
#include "proc/runtime.h"
#include "core/textops.h"
#include "proc/runner.h"

namespace tessera {

StatusCode PrcExecTask(ProcLayer& rt, TextRef rest) {
    if (StatusCode st = TextStatus(rest)) return st;
    AreaMark m = TakeMark(rt);
    TextRef entry = Unquote(TrimText(ListField(rest, ',', 1)));
    TextRef file = Unquote(TrimText(ListField(rest, ',', 2)));
    std::uint16_t fields = ListCount(rest, ',');
    TextRef args[kMaxCallArguments];
    std::uint16_t count = 0;
    // Fields are numbered from 1 and arguments start at field 3. For example,
    // «MAIN,'A.PRC',x+1,'b'» has 4 fields and gives count 2, with the arguments "x+1" and "'b'".
    for (std::uint16_t i = 3; i <= fields && count < kMaxCallArguments; ++i)
        args[count++] = TrimText(ListField(rest, ',', i));
    // More arguments than a call takes are refused, not dropped.
    StatusCode st = fields > 2u + kMaxCallArguments
                        ? RecordError(rt, 1, MOD_EXECRUNTIME, ST_SINTAXERROR, ST_SINTAXERROR)
                        : CallProcedure(rt, entry, file, RUN_LOCAL, args, count);
    // This releases whatever the trimming, unquoting and the call left in the area.
    ReleaseToMark(rt, m);
    return st >= 122 ? st : ST_OK;
}

}  // namespace tessera
