#include "app/rubrella.h"

#include "core/layout.h"
#include "core/mem.h"
#include "host/runtime.h"
#include "host/tasks.h"

namespace tessera {

void RubrellaConfigure(Runtime& rt) {
    MemConfigure(rt, 512, 0xFFFF);
    LayoutSet(rt, 26, 8, true);
    LayoutMargins(rt, 0, 0, 0, 0);
    ScreenSizeSet(rt, 294, 240);
    AddScreenFont(rt, 26, 9, 700, "Courier New");
    TaskHandlerSet(rt, &RubrellaTaskHandler);
}

AppDescriptor RubrellaDescriptor(TextRef commandLine) {
    AppDescriptor d;
    d.commandLine = commandLine;
    d.name = TextFromC("QV0001");
    d.title = TextFromC("Rubrella");
    d.mainMenu = TextFromC("QVMENU");
    d.mode = APP_LOAD;
    return d;
}

StatusCode RubrellaTaskHandler(Runtime& rt, std::uint16_t kind, StatusCode kindStatus, TextRef rest) {
    // Maintenance (5) and document (7) windows are handled here once the
    // screens exist; every other kind goes to the default dispatcher.
    return TaskDefault(rt, kind, kindStatus, rest);
}

std::uint16_t RubrellaMain(Runtime& rt, TextRef commandLine) {
    RubrellaConfigure(rt);
    return RunApplication(rt, RubrellaDescriptor(commandLine));
}

}  // namespace tessera
