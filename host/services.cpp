/*
 * Fills the run-time's hook tables so that lower layers reach the window system, the date and
 * folder shown on screens, and the task openers without depending on these modules. The ask
 * handler is set only when rt.ws already exists, so InstallWindowBoxes must run after the window
 * system is made for questions to go through its message boxes.
 */
#include "host/services.h"

#include "host/maintain.h"
#include "host/menu.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/paths.h"
#include "format/dates.h"
#include "host/runtime.h"
#include "expr/eval.h"
#include "screens/forms.h"
#include "screens/maint.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// Maps the window system's answer to the core's button; any answer not listed here counts as
// Cancel.
AskButton WindowAsk(CoreLayer& rt, TextRef text, TextRef caption, std::uint8_t kind, void*) {
    using platform::BoxAnswer;
    switch (WindowMessageBox(LayerOf<ScreenLayer>(rt), text, caption, kind)) {
        case BoxAnswer::Ok: return AskButton::Ok;
        case BoxAnswer::Yes: return AskButton::Yes;
        case BoxAnswer::No: return AskButton::No;
        case BoxAnswer::Retry: return AskButton::Retry;
        case BoxAnswer::Abort: return AskButton::Abort;
        case BoxAnswer::Ignore: return AskButton::Ignore;
        default: return AskButton::Cancel;
    }
}

// Menu commands may hold bracketed expressions and macros.
TextRef ExpandCommand(Runtime& rt, TextRef command) { return ExpandConfigMacros(rt, ExpandBrackets(rt, command, kBracketsPlain, TextEmpty())); }

// The mark lets KeepResult release the texts made along the way and keep only the shown date in
// the string area.
TextRef TodayShown(ScreenLayer& rt) {
    AreaMark m = TakeMark(rt);
    return KeepResult(rt, m, DateDisplay(rt, DateText(rt, ClockToday(rt)), 1));
}

// Same pattern as TodayShown: only the last path part of the current folder is kept past the mark.
TextRef CurrentFolderName(ScreenLayer& rt) {
    AreaMark m = TakeMark(rt);
    return KeepResult(rt, m, PathParts(rt, CurrentDir(rt), PART_NAME));
}

void StatusShown(ScreenLayer& rt, StatusCode st) { ShowStatus(rt, st); }

}  // namespace

void InstallWindowBoxes(Runtime& rt) {
    // Without a window system the ask handler stays as it was before this call.
    if (rt.ws) SetAskHandler(rt, &WindowAsk);
    rt.windows.showStatus = &StatusShown;
    rt.windows.services.dateText = &TodayShown;
    rt.windows.services.folderName = &CurrentFolderName;
    rt.tasks.menuOpen = &MenuOpen;
    rt.tasks.expand = &ExpandCommand;
    // Screen services are installed before the remaining task openers.
    InstallScreens(rt);
    rt.tasks.accept = [](Runtime& r, TextRef rest) { return AcceptTask(r, rest); };
    rt.tasks.acceptRun = [](Runtime& r, TextRef rest) { return AcceptRunTask(r, rest); };
    rt.tasks.maint = [](Runtime& r, TextRef rest, std::uint16_t flags) { return MantWindow(r, rest, flags); };
    // Reorganisation is set directly; report is left as it was, so a Report task may still end
    // with ST_FEATUREREMOVED.
    rt.tasks.reorg = &MaintainFiles;
}

}  // namespace tessera
