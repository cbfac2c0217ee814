// Drawn pages come from the desktop plugin (see drawn_pages.h).
#include "platform/drawn_pages.h"

#include "platform/window_system.h"

namespace tessera::platform {

std::unique_ptr<DrawnPages> OpenDrawnPages(const PageSetup& setup, std::string* problem) {
    auto entry = reinterpret_cast<DrawnPagesEntryFn>(DesktopPluginSymbol(kDrawnPagesEntryName, problem));
    if (!entry) return nullptr;
    return std::unique_ptr<DrawnPages>(entry(&setup, problem));
}

}  // namespace tessera::platform
