// A main menu with a submenu, opened through the run-time's windows on the
// window system the environment chooses. The test on a real X server drives
// it with keys sent by another X client and follows it in what it writes:
// one line for every event that reaches the logic and for every step of the
// menus.
#include <cstdio>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/mem.h"
#include "core/run.h"
#include "core/runtime.h"
#include "screens/windows.h"

using namespace tessera;

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

const char* EventName(platform::EventType t) {
    switch (t) {
        case platform::EventType::Key: return "Key";
        case platform::EventType::Char: return "Char";
        case platform::EventType::Command: return "Command";
        case platform::EventType::FocusMoved: return "FocusMoved";
        case platform::EventType::Activated: return "Activated";
        case platform::EventType::CloseRequest: return "CloseRequest";
        case platform::EventType::Quit: return "Quit";
        default: return "Other";
    }
}

struct Tracer : platform::EventSink {
    Runtime* rt = nullptr;
    bool OnEvent(const platform::Event& ev) override {
        std::string title;
        rt->ws->GetText(ev.window, &title);
        Say(std::string("event ") + EventName(ev.type) + " '" + title + "' control " +
            std::to_string(rt->ws->IdOf(ev.control)) + " key " + std::to_string(int(ev.key)));
        return rt->windows.sink.OnEvent(ev);
    }
};

bool SubmenuProc(Runtime& rt, WinHandle w, const platform::Event& ev) {
    if (ev.type == platform::EventType::Destroyed) Say("closed Submenu");
    return MenuWindowProc(rt, w, ev);
}

WinHandle OpenMenu(Runtime& rt, const char* title, const std::vector<std::string>& items, WindowProc proc,
                   MenuChoiceFn choice) {
    WinHandle m = OpenWindow(rt, 0, TextView(title), int(items.size()) + 1, 24, 0, proc);
    if (!m) return m;
    MenuWindowSetChoice(rt, m, choice);
    CellMetrics c = CellSize(rt);
    WinHandle first = platform::kNoWindow;
    for (std::size_t i = 0; i < items.size(); ++i) {
        platform::Rect r{CellToPixel(rt, CellAxis::X, 2), CellToPixel(rt, CellAxis::Y, std::uint16_t(i + 1)),
                         16 * c.width, c.height};
        WinHandle b = MakeButton(rt, m, r, TextView(items[i]), ID_MENU_FIRST + int(i), -1, 0);
        if (!first) first = b;
    }
    SetWindowFont(rt, m, 2);
    ShowTop(rt, -1);
    // The first entry has the focus, as a keyboard user expects.
    if (first) FocusControl(rt, first);
    Say(std::string("open ") + title);
    return m;
}

StatusCode SubmenuChoice(Runtime&, WinHandle, int item) {
    Say("sub " + std::to_string(item));
    return ST_OK;
}

StatusCode MainChoice(Runtime& rt, WinHandle, int item) {
    Say("item " + std::to_string(item));
    if (item == 1) OpenMenu(rt, "Submenu", {"One", "Two"}, SubmenuProc, SubmenuChoice);
    return ST_OK;
}

}  // namespace

int main() {
    Runtime rt;
    MemConfigure(rt, 512, 0xFFFF);
    if (CoreStart(rt) != ST_OK) return 1;
    std::string problem = platform::WindowSystemProblem("tessera_qt_menu");
    if (!problem.empty() || WindowsStart(rt) != ST_OK) {
        std::fputs(problem.empty() ? "no window system\n" : problem.c_str(), stderr);
        return ST_WINDOWSCONTROLERROR;
    }
    Tracer tracer;
    tracer.rt = &rt;
    rt.ws->SetEventSink(&tracer);
    Say(std::string("window system ") + std::string(rt.ws->Name()));
    LayoutSet(rt, 26, 8, true);
    AddScreenFont(rt, 26, 9, 700, "Courier New");
    OpenMenu(rt, "Main menu", {"Articles", "Submenu", "About"}, MenuWindowProc, MainChoice);
    Say("ready");
    RunMessageLoop(rt);
    Say("end");
    rt.ws.reset();
    return 0;
}
