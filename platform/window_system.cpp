#include "platform/window_system.h"

#include <cstdlib>
#include <string>

#include "platform/headless_ws.h"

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

// The one place where a backend is chosen. The desktop backend is not part
// of this build yet: choosing it, or running without TESSERA_UI, gives no
// window system.
std::unique_ptr<WindowSystem> CreateWindowSystem() {
    const char* ui = std::getenv("TESSERA_UI");
    std::string choice = ui ? ui : "";
    if (choice == "headless") return CreateHeadlessFromEnvironment();
    return nullptr;
}

}  // namespace tessera::platform
