#include "platform/window_system.h"

#include <cstdlib>
#include <string>

#include "platform/headless_ws.h"
#ifdef TESSERA_HAVE_QT
#include "platform/qt_ws.h"
#endif

namespace tessera::platform {

BoxAnswer BoxDefaultAnswer(int kind) {
    switch (kind) {
        case 2:
        case 4:
        case 6: return BoxAnswer::Cancel;
        case 5: return BoxAnswer::No;
        default: return BoxAnswer::Ok;
    }
}

bool BoxHasAnswer(int kind, BoxAnswer answer) {
    switch (kind) {
        case 0:
        case 1:
        case 3: return answer == BoxAnswer::Ok;
        case 2: return answer == BoxAnswer::Ok || answer == BoxAnswer::Cancel;
        case 4: return answer == BoxAnswer::Retry || answer == BoxAnswer::Cancel;
        case 5: return answer == BoxAnswer::Yes || answer == BoxAnswer::No;
        case 6: return answer == BoxAnswer::Yes || answer == BoxAnswer::No || answer == BoxAnswer::Cancel;
        default: return false;
    }
}

bool DisplayAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

bool DesktopBackendBuilt() {
#ifdef TESSERA_HAVE_QT
    return true;
#else
    return false;
#endif
}

namespace {

std::string Choice() {
    const char* ui = std::getenv("TESSERA_UI");
    return ui ? ui : "";
}

}  // namespace

std::string WindowSystemProblem(std::string_view program) {
    std::string choice = Choice();
    if (choice == "headless") return "";
    std::string name(program);
    std::string how =
        "Run it on a desktop (with DISPLAY or WAYLAND_DISPLAY set), under a virtual X server:\n"
        "    xvfb-run -a " + name + "\n"
        "or without windows, its input read from a script and the windows written out as text:\n"
        "    TESSERA_UI=headless TESSERA_SCRIPT=steps.txt " + name + "\n";
    if (choice == "qt" || choice.empty()) {
        if (!DesktopBackendBuilt())
            return name + ": this build has no desktop window system (Qt 6 Widgets was not found when it was built).\n"
                          "Install Qt 6 (tools/setup-debian.sh) and build again, or run without windows:\n"
                          "    TESSERA_UI=headless TESSERA_SCRIPT=steps.txt " + name + "\n";
        if (DisplayAvailable()) return "";
        return name + ": there is no display to open the windows on.\n" + how;
    }
    return name + ": TESSERA_UI=" + choice + " names no window system; use qt or headless.\n" + how;
}

// The one place where a backend is chosen.
std::unique_ptr<WindowSystem> CreateWindowSystem() {
    std::string choice = Choice();
    if (choice == "headless") return CreateHeadlessFromEnvironment();
#ifdef TESSERA_HAVE_QT
    if (choice == "qt" || (choice.empty() && DisplayAvailable())) return CreateQtWindowSystem(nullptr);
#endif
    return nullptr;
}

}  // namespace tessera::platform
