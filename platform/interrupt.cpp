#include "platform/interrupt.h"

#include <signal.h>

namespace tessera::platform {

namespace {

// Written by the signal handler: nothing else is safe there.
volatile sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

void CatchInterrupt() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A blocking read or write goes on after the signal.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

void RequestInterrupt() { gInterrupted = 1; }

bool TakeInterrupt() {
    if (!gInterrupted) return false;
    gInterrupted = 0;
    return true;
}

}  // namespace tessera::platform
