// Built-in functions over data files and fields.
#include <cstring>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "expr/eval.h"
#include "expr/fnbodies.h"
#include "expr/scan.h"
#include "expr/variables.h"

namespace tessera {

namespace {

// The data-file operations are not part of this build yet.
StatusCode NotYet(FnCall& c) {
    RecordErrorText(c.rt, ST_FEATUREREMOVED, c.call.name, false);
    return ST_FEATUREREMOVED;
}

}  // namespace

// FN#FLEN (name): the byte length of the file of that name.
StatusCode FnFileLength(FnCall& c) {
    Runtime& rt = c.rt;
    TextRef name;
    if (StatusCode st = ArgText(c.args, 1, &name)) return st;
    TextRef path = ExpandPathMacros(rt, name);
    if (StatusCode st = TextStatus(path)) return st;
    std::uint64_t size = FileSize(rt, path);
    return ResultWhole(rt, c.mark, static_cast<std::int64_t>(size));
}

StatusCode FnFileFind(FnCall& c) { return NotYet(c); }
StatusCode FnFileRel(FnCall& c) { return NotYet(c); }
StatusCode FnFileLocate(FnCall& c) { return NotYet(c); }
StatusCode FnKey(FnCall& c) { return NotYet(c); }
StatusCode FnIer(FnCall& c) { return NotYet(c); }

StatusCode ApplyFileSet(Runtime& rt, TextRef set) {
    RecordErrorText(rt, ST_FEATUREREMOVED, set, false);
    return ST_FEATUREREMOVED;
}

// FN$FLDS (reference; image): the raw value of a field, an array element, a
// variable, or a name the name resolver knows.
StatusCode FnFields(FnCall& c) {
    Runtime& rt = c.rt;
    TextRef args = c.call.args;
    TextRef ref = ArgumentText(args, 1);
    std::int16_t image = 1;
    if (c.args.count >= 2) {
        image = EvalInt(rt, ArgumentsFrom(args, 2));
        ReleaseToMark(rt, c.mark);
    }
    if (!ref.ok() || ref.n == 0) return ST_SINTAXERROR;
    if (FindChar(ref, '{') != kNotFound) return NotYet(c);
    if (FindChar(ref, '(') != kNotFound) {
        // An array element: its value as the evaluator reads it.
        EvalOutcome o = EvalValue(rt, ref);
        if (o.status >= 122) return o.status;
        TextRef v = AreaLast(rt);
        return ResultText(rt, c.mark, o.text ? v : NumberText(rt, NumberOf(v)));
    }
    if (FindVariable(rt, ref).pos == kNoVariable && PredefinedText(ref).p == nullptr) {
        auto* resolver = HookAs<TextRef(Runtime&, TextRef, std::uint16_t)>(rt, kHookNameResolver);
        TextRef v = resolver ? resolver(rt, ref, static_cast<std::uint16_t>(image)) : TextFail(ST_BADINPUTDATA);
        if (!v.ok() || v.n == 0) return ST_SINTAXERROR;
        return ResultText(rt, c.mark, v);
    }
    if (StatusCode st = ReadVariable(rt, ref)) return st;
    TextRef v = AreaLast(rt);
    return ResultText(rt, c.mark, KindOfName(ref) == VAR_TEXT ? v : NumberText(rt, NumberOf(v)));
}

void ReleaseRecordSetStorage(Runtime& rt) { (void)rt; }

}  // namespace tessera
