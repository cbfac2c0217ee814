// The bodies of the built-in functions, one per function number, and what
// they share. Internal to expr/.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "expr/functions.h"
#include "expr/state.h"

namespace tessera {

struct ExprLayer;

// Texts, numbers and dates (fntext.cpp).
StatusCode FnTextLength(FnCall& c);
StatusCode FnListNumber(FnCall& c);
StatusCode FnValue(FnCall& c);
StatusCode FnChange(FnCall& c);
StatusCode FnChars(FnCall& c);
StatusCode FnDate(FnCall& c);
StatusCode FnMask(FnCall& c);
StatusCode FnMid(FnCall& c);
StatusCode FnListField(FnCall& c);
StatusCode FnTrim(FnCall& c);
StatusCode FnEnvelop(FnCall& c);
StatusCode FnTime(FnCall& c);
StatusCode FnExp(FnCall& c);

// Accumulators, conditions, loops and nesting (fncontrol.cpp).
StatusCode FnAccumulator(FnCall& c);
StatusCode FnAcum(FnCall& c);
StatusCode FnCheckNumber(FnCall& c);
StatusCode FnCheckText(FnCall& c);
StatusCode FnSqlChild(FnCall& c);
StatusCode FnMacro(FnCall& c);
StatusCode FnExec(FnCall& c);

// Text slots, settings, channels and files (fnsystem.cpp).
StatusCode FnSlot(FnCall& c);
StatusCode FnEnviron(FnCall& c);
StatusCode FnRead(FnCall& c);
StatusCode FnWrite(FnCall& c);

// Local lists (locallists.cpp).
StatusCode FnSort(FnCall& c);
void ReleaseLocalLists(ExprLayer& rt);

}  // namespace tessera
