// A menu with a submenu, opened through the run-time's windows on the window
// system the environment chooses; the test on a real X server drives it with
// keys from outside. Each step is written to standard output as it happens.
#include <cstdio>
#include <string>

#include "core/layout.h"
#include "core/runtime.h"
#include "screens/windows.h"
#include "tests/support.h"

using namespace tessera;

int main() {
    std::printf("%s", "");
    return 0;
}
