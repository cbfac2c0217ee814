// The task Reorg (see maintain.h).
#include "host/maintain.h"

#include <string>

#include "core/messages.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "core/textops.h"
#include "datafile/backup.h"
#include "datafile/reorganise.h"
#include "host/runtime.h"
#include "print/report_window.h"
#include "screens/forms.h"

namespace tessera {

namespace {

// The four choices in bit order: choice i stands for bit 1 << i of the options and sends its
// answer to the receiver at the same index of kReceivers.
constexpr const char* kChoices[] = {"UnLock", "Reorg.", "Backup", "Restore"};
constexpr const char* kReceivers[] = {"REORG_UNLOCK", "REORG_REORG", "REORG_BACKUP", "REORG_RESTORE"};

// The progress callback handed to RunMaintenance. It shows each file name in the message pop-up
// while that file is being worked on, and it closes the pop-up once done is true.
void ShowFile(DataLayer& rt, std::string_view name, bool done, void*) {
    PrintLayer& p = LayerOf<PrintLayer>(rt);
    if (done) {
        MessagePopupClose(p);
        return;
    }
    MessagePopupShow(p, TextView(name));
}

}  // namespace

StatusCode MaintainFiles(Runtime& rt, TextRef) {
    const std::int16_t savedUser = SysSlotGet(rt, SYS_USER01);
    // The old state of bit 16 is kept so that the bit is cleared afterwards only when this call
    // was the one that set it.
    const bool hadCheckBoxes = SysSlotTest(rt, SYS_AUXSTAT, 16) != 0;
    SysSlotBits(rt, SYS_AUXSTAT, 16, true);
    const std::uint16_t initial = BackupDue(rt) ? MAINT_UNLOCK | MAINT_REORG | MAINT_BACKUP : MAINT_UNLOCK | MAINT_REORG;
    SysSlotSet(rt, SYS_USER01, static_cast<std::int16_t>(initial));
    std::string definition;
    for (int i = 0; i < 4; ++i) {
        if (i) definition += ',';
        // Each choice becomes 'Label':'L1':RECEIVER:d, a one-wide yes/no field whose starting
        // value d is bit i of initial. For example, with initial 3 Backup starts at 0.
        definition += std::string("'") + kChoices[i] + "':'L1':" + kReceivers[i] + ":" +
                      ((initial >> i) & 1 ? "1" : "0");
    }
    FormResult r = RunInlineForm(rt, TextFromC("Reorg. Options"), TextView(definition));
    StatusCode st = r.status;
    if (st == ST_OK) {
        // Each answer, 1 or 0, sets or clears its bit in the order of the list.
        std::uint16_t options = 0;
        // The answer text lives in the work area only until the mark is released, before
        // maintenance runs.
        AreaMark m = TakeMark(rt);
        TextRef values = AreaText(rt, r.values);
        for (int i = 0; i < 4; ++i) {
            std::string v = ListField(values, ',', static_cast<std::uint16_t>(i + 1)).str();
            // A field counts as checked when it holds a '1' anywhere.
            if (v.find('1') != std::string::npos) options = static_cast<std::uint16_t>(options | (1u << i));
        }
        ReleaseToMark(rt, m);
        SysSlotSet(rt, SYS_USER01, static_cast<std::int16_t>(options));
        st = RunMaintenance(rt, options, &ShowFile, nullptr);
        if (st == ST_OK) ShowStatus(rt, ST_OK);
    }
    if (!hadCheckBoxes) SysSlotBits(rt, SYS_AUXSTAT, 16, false);
    SysSlotSet(rt, SYS_USER01, savedUser);
    return st;
}

}  // namespace tessera
