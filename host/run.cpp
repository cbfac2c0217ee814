/*
 * Starts, runs and ends an application described by an AppDescriptor. StartApplication brings up
 * the core, the window system, the locale, command-line, name and folder slots, and, when the mode
 * asks for it, the dictionary. RunMainMenuOrTask then runs option RUN as a task or opens the main
 * menu, and enters the message loop while a window is showing. RunFinish releases state. The
 * descriptor's callback is called with mode*16+1 after the core starts, with mode*16+2 after
 * loading, and with 3 at the end.
 */
#include "host/run.h"

#include "core/errors.h"
#include "core/logs.h"
#include "core/mem.h"
#include "host/menu.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/paths.h"
#include "host/services.h"
#include "core/streams.h"
#include "host/tasks.h"
#include "core/textops.h"
#include "datafile/dictionary.h"
#include "datafile/fnfiles.h"
#include "datafile/recordsets.h"
#include "datafile/recordbuffer.h"
#include "screens/windows.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "expr/functions.h"
#include "expr/variables.h"
#include "proc/runner.h"

namespace tessera {

// The steps run in this order and stop at the first nonzero status, which is returned.
StatusCode CoreStart(Runtime& rt) {
    if (StatusCode st = MemStart(rt)) return st;
    if (StatusCode st = SlotsStart(rt)) return st;
    if (StatusCode st = ArraysStart(rt)) return st;
    if (StatusCode st = DefineSystemVariables(rt)) return st;
    // The name resolver: the screens put their own in its place.
    if (!rt.eval.hooks.nameResolver) rt.eval.hooks.nameResolver = &NoFieldResolver;
    InstallBuiltinFunctions(rt);
    InstallDataFileFunctions(rt);
    if (StatusCode st = ProcStart(rt)) return st;
    return ST_OK;
}

namespace {


// Writes into slot table 0. A failed text is stored as the empty text.
StatusCode SetSlot(Runtime& rt, int index, TextRef value) {
    AreaMark m = TakeMark(rt);
    StatusCode st = SlotSet(rt, 0, index, value.ok() ? value : TextEmpty());
    ReleaseToMark(rt, m);
    return st;
}

// Folder selection: mode 1 takes the run folder as the default folder when
// none is set; mode 2 takes option DPATH, else "..\APPS" below the current
// folder. The help folder follows.
void SelectFolders(Runtime& rt, int mode) {
    AreaMark m = TakeMark(rt);
    if (mode == 2) {
        TextRef dpath = OptionValue(rt, OPT_DPATH);
        if (!dpath.ok() || dpath.n == 0) dpath = PathResolve(rt, CurrentDir(rt), TextFromC("..\\APPS"));
        SetSlot(rt, CFG_DATAPATH, dpath);
    } else if (SlotGet(rt, 0, CFG_DATAPATH).n == 0) {
        SetSlot(rt, CFG_DATAPATH, FolderOf(rt, FOLDER_RUN));
    }
    if (mode == 2 || SlotGet(rt, 0, CFG_HELPPATH).n == 0) SetSlot(rt, CFG_HELPPATH, FolderOf(rt, FOLDER_HELP));
    ReleaseToMark(rt, m);
}

void ClearErrors(Runtime& rt) {
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
}

StatusCode LoadApplication(Runtime& rt, const AppDescriptor& app) {
    AreaMark m = TakeMark(rt);
    ClearErrors(rt);
    TextRef prefix = AppPrefix(rt);
    StatusCode st = ST_OK;
    // A prefix shorter than two characters fails with ST_LOADSTRERROR without any attempt to load.
    if (prefix.n < 2) {
        st = ST_LOADSTRERROR;
    } else {
        // Data files whose lines name no folder lie in the application folder.
        auto load = [&] {
            // CFG_DATAPATH is read again on every call, so the retry after SelectFolders(rt, 2)
            // uses the new folder. A failed copy passes the empty folder.
            TextRef folder = AreaCopy(rt, SlotGet(rt, 0, CFG_DATAPATH)) == ST_OK ? AreaLast(rt) : TextEmpty();
            return LoadDictionary(rt, folder, prefix, folder);
        };
        st = load();
        if (st != ST_OK) {
            SelectFolders(rt, 2);
            st = load();
        }
        // With APP_DICT_OPTIONAL, a missing dictionary counts as success: file variables are not
        // defined, but record buffers are still initialised.
        if ((app.mode & APP_DICT_OPTIONAL) && (st == ST_LOADSTRERROR || st == ST_FILENOTFOUND)) st = ST_OK;
        else if (st == ST_OK) st = DefineFileVariables(rt);
        if (st == ST_OK) st = InitRecordBuffers(rt);
    }
    ReleaseToMark(rt, m);
    return st;
}

void LoadScreenFontFile(Runtime& rt) {
    AreaMark m = TakeMark(rt);
    // A result of 0xFFFF means nothing was pushed, so nothing is read and nothing is popped. Only
    // the first ':' field of the top line is used.
    if (SettingsPush(rt, TextFromC("QXFONT.PPN")) != 0xFFFF) {
        AddScreenFontFromLine(rt, ListField(SlotTop(rt, kSettingsStack), ':', 1));
        SettingsPop(rt);
    }
    ReleaseToMark(rt, m);
}

StatusCode StartApplication(Runtime& rt, const AppDescriptor& app) {
    if (StatusCode st = CoreStart(rt)) return st;
    // The window system, when there is one, shows the boxes from now on.
    WindowsStart(rt);
    InstallWindowBoxes(rt);
    AreaMark m = TakeMark(rt);
    // The locale texts: message 0019, NUL, message 0117, NUL, space.
    {
        static const char nul[1] = {0};
        TextRef a = MessageOf(rt, "0019");
        TextRef locale = a;
        // When a concatenation fails, the loop stops and the text built so far is stored.
        for (TextRef piece : {TextRef{nul, 1}, MessageOf(rt, "0117"), TextRef{nul, 1}, TextRef{" ", 1}}) {
            if (AreaConcat(rt, locale, piece) != ST_OK) break;
            locale = AreaLast(rt);
        }
        SetSlot(rt, CFG_LOCALE, locale);
    }
    SetSlot(rt, CFG_COMMANDLINE, NormaliseCommandLine(rt, app.commandLine));
    ReleaseToMark(rt, m);
    if (app.callback) {
        // The phase code comes from mode * 16 + 1, so mode 2 gives 33. A nonzero status ends the
        // start.
        if (StatusCode st = app.callback(rt, static_cast<std::uint16_t>(app.mode * 16 + 1))) return st;
    }
    if (SlotGet(rt, 0, CFG_LANGUAGE).n == 0) SetSlot(rt, CFG_LANGUAGE, TextFromC("EN"));
    // Bit 1 of _TRACE is always set, on top of the number given by option TRACE.
    SysSlotSet(rt, SYS_TRACE, static_cast<std::int16_t>(TextToInt(OptionValue(rt, OPT_TRACE)) | 1));
    ReleaseToMark(rt, m);

    TextRef name = OptionValue(rt, OPT_APNAME);
    if (!name.ok() || name.n == 0) name = app.name;
    if (name.ok() && name.n) {
        // The second ':' field of the existing CFG_APNAME is kept. For example, the name SALES
        // with an existing OLD:X gives SALES:X.
        TextRef second = ListField(SlotGet(rt, 0, CFG_APNAME), ':', 2);
        TextRef full = second.n ? JoinWith(rt, name, TextFromC(":"), second) : name;
        SetSlot(rt, CFG_APNAME, full);
    }
    if (app.title.ok() && app.title.n) SetSlot(rt, CFG_APDESCRIP, app.title);
    if (app.webAddress.ok() && app.webAddress.n) SetSlot(rt, CFG_WEBADDRESS, app.webAddress);
    ReleaseToMark(rt, m);
    SelectFolders(rt, 1);

    StatusCode st = ST_OK;
    // renamed is true when, for example, option APNAME has put a name other than the descriptor's
    // into CFG_APNAME.
    bool renamed = CompareTexts(app.name, ListField(SlotGet(rt, 0, CFG_APNAME), ':', 1)) != 0;
    if ((app.mode & APP_LOAD) || ((app.mode & APP_LOAD_IF_RENAMED) && renamed)) st = LoadApplication(rt, app);
    if (st == ST_OK) LoadScreenFontFile(rt);
    // Trace bit 0x100 ends the start with ST_DETAIL after one line is written to log.txt.
    // RunApplication does not show that status.
    if (SysSlotTest(rt, SYS_TRACE, 0x100)) {
        LogSetFile(rt, TextFromC("log.txt"));
        TextRef line = FormatText(rt, 256, "Diagnostic stop: trace 0x%04X, language %s",
                                  unsigned(static_cast<std::uint16_t>(SysSlotGet(rt, SYS_TRACE))),
                                  TextToC(rt, SlotGet(rt, 0, CFG_LANGUAGE)));
        LogLine(rt, line, LOG_ALWAYS);
        ReleaseToMark(rt, m);
        return ST_DETAIL;
    }
    // The second callback also runs after ST_LOADSTRERROR, and its status replaces st.
    if ((st == ST_OK || st == ST_LOADSTRERROR) && app.callback)
        st = app.callback(rt, static_cast<std::uint16_t>(app.mode * 16 + 2));
    if (st == ST_OK) ClearErrors(rt);
    ReleaseToMark(rt, m);
    return st;
}

// The main menu: the descriptor's, else option APSTART, else the prefix
// followed by MENU; empty when neither its menu file nor its parameter file
// exists.
TextRef MainMenuName(Runtime& rt, const AppDescriptor& app) {
    AreaMark m = TakeMark(rt);
    // A menu given by the descriptor is used without checking that its files exist.
    if (app.mainMenu.ok() && app.mainMenu.n) return KeepResult(rt, m, app.mainMenu);
    TextRef menu = CleanValue(rt, OptionValue(rt, OPT_APSTART));
    if (!menu.ok() || menu.n == 0) menu = JoinWith(rt, AppPrefix(rt), TextEmpty(), TextFromC("MENU"));
    // Only the first ',' field names the file, but the whole menu text is what gets returned.
    TextRef file = ListField(menu, ',', 1);
    bool found = false;
    // The file is looked for as KIND_MENU and as kind 1, each directly and in the default folder,
    // and any one hit is enough.
    for (int kind : {int(KIND_MENU), 1}) {
        TextRef path = FileNameWithKind(rt, file, kind);
        if (FileExists(rt, path) == ST_OK || FileExists(rt, PathInFolder(rt, path, FOLDER_DEFAULT)) == ST_OK) found = true;
    }
    return KeepResult(rt, m, found ? menu : TextEmpty());
}

StatusCode RunMainMenuOrTask(Runtime& rt, const AppDescriptor& app) {
    AreaMark m = TakeMark(rt);
    TextRef menu = MainMenuName(rt, app);
    TextRef run = OptionValue(rt, OPT_RUN);
    if (!run.ok()) run = TextEmpty();
    StatusCode st;
    // With neither a menu nor RUN, the result is ST_BADINPUTDATA. RUN takes precedence over the
    // menu and sets bit 8 of _SCRSTAT first.
    if (menu.n == 0 && run.n == 0) {
        st = ST_BADINPUTDATA;
    } else if (run.n) {
        SysSlotBits(rt, SYS_SCRSTAT, 8, true);
        st = TaskRun(rt, run);
    } else {
        st = MenuOpen(rt, menu);
    }
    ReleaseToMark(rt, m);
    if (st != ST_OK) ShowStatus(rt, st);
    // The message loop runs only after success and while a top window exists.
    if (st == ST_OK && TopWindow(rt) != platform::kNoWindow) RunMessageLoop(rt);
    return st;
}

}  // namespace

std::uint16_t RunApplication(Runtime& rt, const AppDescriptor& app) {
    rt.instance = app.instance;
    StatusCode st = StartApplication(rt, app);
    if (st != ST_OK) {
        // Only statuses above ST_DETAIL are shown, and a failed start skips RunFinish, so the
        // callback never gets 3.
        if (st > ST_DETAIL) ShowStatus(rt, st);
        return st;
    }
    StatusCode runStatus = RunMainMenuOrTask(rt, app);
    return RunFinish(rt, app.callback, runStatus);
}

std::uint16_t RunFinish(Runtime& rt, AppCallback callback, StatusCode runStatus) {
    StatusCode c = callback ? callback(rt, 3) : ST_OK;
    ReleaseFunctionState(rt);
    ReleaseRecordSetStorage(rt);
    StatusCode m = MemShutdown(rt);
    // The run status comes first, then the callback's, then the shutdown's. Values below 128 are
    // returned as 0: 40 gives 0, while 168 stays 168.
    StatusCode x = runStatus ? runStatus : c ? c : m;
    return x < 128 ? 0 : x;
}

}  // namespace tessera
