// Parameter screens (task AcceptRun): inline ones whose definition is the
// ACBOUND$ of a parameter section, and file-defined screens whose
// confirmation starts a process through a process hook; the task openers.
#include <string>

#include "core/errors.h"
#include "screens/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "expr/eval.h"
#include "proc/params.h"
#include "screens/form_state.h"
#include "screens/forms.h"
#include "screens/screen_params.h"
#include "screens/screendef.h"
#include "screens/windows.h"

namespace tessera {

namespace {

// A text that is not ok gives an empty string, so a failed lookup reads as an absent value.
std::string Str(TextRef t) { return t.ok() ? t.str() : std::string(); }

// Records an ST_BADINPUTDATA error for the screens module, attaches the given parameter name as
// its text, and returns whatever status RecordErrorText answers.
StatusCode Missing(ScreenLayer& rt, const char* name) {
    RecordError(rt, 1, MOD_SCREENS, ST_BADINPUTDATA, ST_BADINPUTDATA);
    return RecordErrorText(rt, ST_BADINPUTDATA, TextFromC(name), false);
}

// Numbers outside 1 to kFormHooks - 1 give a null hook, which callers report as a missing
// ACCEPT_PRC%.
FormHook HookOf(ScreenLayer& rt, int number) { return FormProcessHook(rt, number); }

// The window procedure of a file-defined parameter screen: as every form,
// and when it goes, its window record and form state go with it.
bool ParameterScreenProc(ScreenLayer& rt, WinHandle window, const platform::Event& ev) {
    // On Destroyed it searches the records of array 5 for this window, deletes the FormState that
    // RunParameterScreen allocated, clears the pointer and closes the record. The event stops here
    // with false. Every other event goes to FormWindowProc.
    if (ev.type == platform::EventType::Destroyed) {
        for (int i = 0; i < ArrayCount(rt, 5); ++i) {
            ScreenWindow* sw = ScreenWindowAt(rt, i);
            if (!sw || sw->window != window) continue;
            delete static_cast<FormState*>(sw->data);
            sw->data = nullptr;
            CloseScreenWindow(rt, i);
            break;
        }
        return false;
    }
    return FormWindowProc(rt, window, ev);
}

// The first comma item, cut at its first ';', names the base, and the second item is the section
// number: "BASE;X, 3" gives base "BASE" and section 3. The section's parameter text stays pushed
// on kParamTextStack while the form and its hook run. Every path from here on pops it and releases
// the area to m.
StatusCode InlineParameterScreen(ScreenLayer& rt, TextRef reference, int hook) {
    std::string ref = Str(reference);
    TextRef r = TextView(ref);
    std::string first = Str(TrimText(ListField(r, ',', 1)));
    std::string base = first.substr(0, first.find(';'));
    int section = TextToInt(TrimText(ListField(r, ',', 2)));
    AreaMark m = TakeMark(rt);
    std::string params = SectionParams(rt, AreaText(rt, base), section);
    SlotPush(rt, kParamTextStack, AreaText(rt, params));
    TextRef p = TextView(params);
    std::string bound = ParamWhole(rt, p, PARAM_ACBOUND);
    std::string title = ParamWhole(rt, p, PARAM_WINNAME);
    StatusCode st = ST_OK;
    // An empty ACBOUND$ leaves nothing to show, so no form is run.
    if (bound.empty()) {
        st = Missing(rt, "ACBOUND$");
    } else {
        FormResult res = RunInlineForm(rt, TextView(title), TextView(bound));
        st = res.status;
        if (st == ST_OK) {
            // A hook of 0 or 255 means none was given, so the section's ACCEPT_PRC% number is
            // used. Any other value, such as 3, is taken as it is.
            int number = hook != 255 && hook != 0 ? hook : ParamNumber(rt, p, PARAM_ACCEPT_PRC);
            FormHook fn = HookOf(rt, number);
            if (!fn) st = Missing(rt, "ACCEPT_PRC%");
            else st = fn(rt, &res, MakeCommand(CMD_ACTION, ACT_OK));
            // Only statuses of 128 and up are passed back. Lower ones, whether from the hook or
            // from Missing, become ST_OK.
            if (st < 128) st = ST_OK;
        } else if (st == ST_USERCANCELED) {
            st = ST_OK;
        }
    }
    SlotPop(rt, kParamTextStack);
    ReleaseToMark(rt, m);
    return st;
}

// The process hook a file-defined screen asks for; 0 for none. Hook 4 runs
// the PARM_FILE$ statement file first.
int ChooseHook(ScreenLayer& rt, TextRef params) {
    // The first match wins, in this order: a nonzero ACCEPT_PRC% number, then STEPS (7), PRCNAME
    // (6), DOCNAME (5) and PARM_FILE (4). So with several of them set, STEPS beats the rest.
    if (int n = ParamNumber(rt, params, PARAM_ACCEPT_PRC)) return n;
    if (!ParamWhole(rt, params, PARAM_STEPS).empty()) return 7;
    if (!ParamWhole(rt, params, PARAM_PRCNAME).empty()) return 6;
    if (!ParamWhole(rt, params, PARAM_DOCNAME).empty()) return 5;
    std::string parmFile = ParamWhole(rt, params, PARAM_PARM_FILE);
    if (!parmFile.empty()) {
        AreaMark m = TakeMark(rt);
        // The statement file runs inside its own area mark, so its temporaries are released before
        // 4 is returned. Its status is not looked at.
        ExecStatementFile(rt, AreaText(rt, parmFile), 0);
        ReleaseToMark(rt, m);
        return 4;
    }
    return 0;
}

}  // namespace

StatusCode RunParameterScreen(ScreenLayer& rt, TextRef reference, std::uint16_t windowFlags, int hook) {
    // A reference that carries an error status is answered with that status at once.
    if (StatusCode st = TextStatus(reference)) return st;
    std::string ref = Str(reference);
    TextRef r = TextView(ref);
    int items = ListCount(r, ',');
    int item7 = TextToInt(TrimText(ListField(r, ',', 7)));
    // Fewer than four comma items, or 8 in item 7, make the screen inline. Otherwise item 3 gives
    // the columns, item 4 the rows, and item 7 the window flags used when windowFlags is 0.
    if (items < 4 || item7 == 8) return InlineParameterScreen(rt, reference, hook);
    if (windowFlags == 0) windowFlags = static_cast<std::uint16_t>(item7);
    int cols = TextToInt(TrimText(ListField(r, ',', 3)));
    int rows = TextToInt(TrimText(ListField(r, ',', 4)));
    StatusCode st = ST_OK;
    // A size of 0 or less is passed as -1. OpenWindow reports its own failure through st.
    WinHandle w = OpenWindow(rt, 3, TextEmpty(), rows > 0 ? rows : -1, cols > 0 ? cols : -1, 0,
                             ParameterScreenProc, &st);
    if (!w) return st ? st : ST_WINDOWSCONTROLERROR;
    // Any failure closes the window; its record and state go with it.
    auto fail = [&](StatusCode e) {
        // The window is closed only while it is still on the window stack, so a window that is
        // already gone is not closed a second time.
        if (StackSlot(rt.windows.stack, w)) CloseWindow(rt, w);
        return e;
    };
    if ((st = LoadScreen(rt, reference))) return fail(st);
    if ((st = ScreenSetWin(rt, static_cast<std::uint8_t>(windowFlags & 0xFF)))) return fail(st);
    int number = hook != 255 && hook != 0 ? hook : ChooseHook(rt, ScreenParams(rt));
    FormHook fn = HookOf(rt, number);
    if (!fn) return fail(Missing(rt, "ACCEPT_PRC%"));
    // Once ScreenActionSet accepts it, state is freed by ParameterScreenProc when the window is
    // destroyed. If ScreenActionSet refuses it, it is deleted here.
    auto* state = new FormState;
    state->hook = fn;
    state->record = ScreenWindowCurrentIndex(rt);
    if ((st = ScreenActionSet(rt, &FormAction, nullptr, state))) {
        delete state;
        return fail(st);
    }
    if ((st = ConfirmButton(rt, w))) return fail(st);
    // Unlike the other steps, RefreshFields fails the screen only with a status of 128 or more.
    if ((st = RefreshFields(rt, SET_READ_FILE | SET_ASSIGN, 1, 0, FF_BOUND | FF_ASSIGN)) >= 128) return fail(st);
    if ((st = ScannerArm(rt, w))) return fail(st);
    // ST_OK here means the screen is open and shown, not that its hook has run. The function does
    // not wait for the user.
    ShowTop(rt, -1);
    return ST_OK;
}

// Window flags 0 take item 7 of the reference, and hook 255 lets ChooseHook pick the process hook.
StatusCode AcceptRunTask(ScreenLayer& rt, TextRef reference) { return RunParameterScreen(rt, reference, 0, 255); }

void FormProcessHookSet(ScreenLayer& rt, int number, FormHook hook) {
    // Number 0 and numbers of kFormHooks and above are ignored. The hook is kept as a generic
    // function pointer and cast back by FormProcessHook.
    if (number > 0 && number < kFormHooks) rt.windows.formHooks[number] = reinterpret_cast<void (*)()>(hook);
}

void FormHelpHookSet(ScreenLayer& rt, FormHelpHook hook) {
    // Kept as a generic function pointer, as the process hooks are.
    rt.windows.formHelpHook = reinterpret_cast<void (*)()>(hook);
}

FormHook FormProcessHook(ScreenLayer& rt, int number) {
    // Out-of-range numbers give nullptr rather than reading past formHooks.
    if (number <= 0 || number >= kFormHooks) return nullptr;
    return reinterpret_cast<FormHook>(rt.windows.formHooks[number]);
}

}  // namespace tessera
