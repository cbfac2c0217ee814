// The procedure runner's part of the ProcLayer.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ProcLayer;

constexpr int kCommandHandlers = 16;
// Operation codes of command statements are below this.
constexpr int kCommandCodes = 64;

// A handler of command statements (operation codes 19 to 53): it receives the
// code and the statement's evaluated arguments, each as a kind (0 number,
// 1 text), an integer (numbers) and a text (numbers written out), and answers
// with a status.
using CommandHandler = StatusCode (*)(ProcLayer& rt, std::uint16_t code, std::uint16_t argc,
                                      const std::uint8_t* kinds, const std::int16_t* ints,
                                      const TextRef* texts);

struct ProcState {
    // Runs in progress: CALL and EXEC$ nest, each one a level.
    std::uint16_t depth = 0;
    // The arguments of the call being run: the argument stack (text slot
    // table 35) held argBase entries below them and argCount of them were
    // pushed for it.
    std::uint16_t argBase = 0;
    std::uint16_t argCount = 0;
    // Set by a call that has just pushed its arguments, for the run it starts.
    bool argsPending = false;
    std::uint16_t pendingBase = 0;
    std::uint16_t pendingCount = 0;
    CommandHandler handlers[kCommandHandlers] = {};
    // Handlers of one command each, by operation code; before the others.
    CommandHandler byCode[kCommandCodes] = {};
};

}  // namespace tessera
