#include "app/rubrella.h"

#include <string_view>

#include "core/layout.h"
#include "format/errorlog.h"
#include "core/mem.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/dictlayout.h"
#include "datafile/recordsets.h"
#include "host/runtime.h"
#include "host/tasks.h"
#include "screens/forms.h"

namespace tessera {

namespace {

// The data files' log lines (an index rebuilt at open, a dictionary that no
// longer fits a data file) go to the error log, where the user sees them.
void DataLineToErrorLog(DataLayer& rt, std::string_view line) {
    AreaMark m = TakeMark(rt);
    TextRef text = TextView(line);
    if (text.ok()) ErrorLogWrite(rt, text, TextEmpty());
    ReleaseToMark(rt, m);
}

// Rubrella's process hook (ACCEPT_PRC%=20). Confirmed limits of the article
// list count the articles within them; a screen closes on confirm and cancel.
StatusCode RubrellaProcess(ScreenLayer& rt, const FormResult* result, ScreenCommand) {
    if (!result) return 24;
    constexpr int kArticles = 1;
    if (DataOpenMode(rt, kArticles) == 0) {
        FileLayout layout;
        StatusCode st = FileLayoutOf(rt, kArticles, &layout);
        if (st == ST_OK) st = DataOpen(rt, kArticles, layout, OPEN_CURRENT);
        if (st >= 128) return st;
    }
    AreaMark m = TakeMark(rt);
    StatusCode st = BuildRecordSet(rt, kArticles, 1, TextEmpty(), TextEmpty(), -1, 0, AreaText(rt, result->limits));
    if (st < 128) {
        std::uint16_t rows = st == ST_OK ? RecordSetCount(rt, kArticles) : 0;
        ReleaseRecordSet(rt, kArticles);
        TextRef text = FormatArgs(rt, 256, MessageOf(rt, "0101"),
                                  {IntToText(rt, static_cast<std::int16_t>(rows)), FileName(rt, kArticles)});
        InfoBox(rt, MessageOf(rt, "0012"), text);
        st = ST_OK;
    }
    ReleaseToMark(rt, m);
    return st;
}

// Logical fields show as check boxes.
StatusCode RubrellaEvent(Runtime& rt, std::uint16_t event) {
    if ((event & 15) == 2) SysSlotBits(rt, SYS_AUXSTAT, 16, true);
    return ST_OK;
}

}  // namespace

void RubrellaConfigure(Runtime& rt) {
    rt.datafiles.log.sink = DataLineToErrorLog;
    MemConfigure(rt, 512, 0xFFFF);
    LayoutSet(rt, 26, 8, true);
    LayoutMargins(rt, 0, 0, 0, 0);
    ScreenSizeSet(rt, 294, 240);
    AddScreenFont(rt, 26, 9, 700, "Courier New");
    TaskHandlerSet(rt, &RubrellaTaskHandler);
    FormProcessHookSet(rt, kRubrellaProcessHook, &RubrellaProcess);
}

AppDescriptor RubrellaDescriptor(TextRef commandLine) {
    AppDescriptor d;
    d.commandLine = commandLine;
    d.name = TextFromC("QV0001");
    d.title = TextFromC("Rubrella");
    d.mainMenu = TextFromC("QVMENU");
    d.mode = APP_LOAD;
    d.callback = &RubrellaEvent;
    return d;
}

StatusCode RubrellaTaskHandler(Runtime& rt, std::uint16_t kind, StatusCode kindStatus, TextRef rest) {
    // Maintenance windows (MantMain, MantAux, MantAuto) open through the
    // default dispatcher's maintenance opener, as every other kind.
    return TaskDefault(rt, kind, kindStatus, rest);
}

std::uint16_t RubrellaMain(Runtime& rt, TextRef commandLine) {
    RubrellaConfigure(rt);
    return RunApplication(rt, RubrellaDescriptor(commandLine));
}

}  // namespace tessera
