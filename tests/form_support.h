// A run-time on the headless window system with the real screens and forms
// installed, recording the statuses shown with their messages.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/slots.h"
#include "host/runtime.h"
#include "screens/forms.h"
#include "screens/screendef.h"
#include "tests/tempdir.h"
#include "tests/ui_support.h"

namespace tessera {

struct Shown {
    StatusCode status = 0;
    std::string detail;
};

struct FormRuntime : UiRuntime {
    std::vector<Shown> shown;

    explicit FormRuntime(std::string_view script) : UiRuntime(script) {
        InstallScreens(*this);
        tasks.accept = [](Runtime& r, TextRef rest) { return AcceptTask(r, rest); };
        tasks.acceptRun = [](Runtime& r, TextRef rest) { return AcceptRunTask(r, rest); };
        windows.showStatus = [](ScreenLayer& rt, StatusCode st) {
            auto& f = static_cast<FormRuntime&>(rt);
            f.shown.push_back(Shown{st, ErrorDetail(rt).str()});
            ClearErrorDetail(rt);
        };
    }

    // The folder the screen files are read from.
    void UseFolder(const testing::TempDir& dir) {
        AreaMark m = TakeMark(*this);
        SlotSet(*this, 0, 5, AreaText(*this, dir.inside()));
        ReleaseToMark(*this, m);
    }

    std::string Dump() { return hs ? hs->DumpText() : std::string(); }
};

// Runs an inline form with a script; the result.
inline FormResult RunForm(FormRuntime& rt, const std::string& definition, const char* title = "Form") {
    // The last window of a form closing ends the event loop; the test goes on.
    rt.windows.quit = false;
    return RunInlineForm(rt, TextView(title), TextView(definition));
}

}  // namespace tessera
