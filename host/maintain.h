// The task Reorg: the "Reorg. Options" dialog with its four choices, then the
// maintenance run over every data file of the dictionary, with the file it
// is at shown in the message pop-up.
#pragma once
#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct Runtime;

// Keeps _USER01 for the dialog (7: unlock, reorganise and back up on the
// first maintenance of the day; else 3) with bit 16 of _AUXSTAT set, so the
// choices are check boxes; on confirmation runs the chosen maintenance and
// shows "Process Completed Succesfully" when it ends with 0. A cancelled
// dialog does nothing. _USER01 and _AUXSTAT are put back afterwards.
StatusCode MaintainFiles(Runtime& rt, TextRef rest);

}  // namespace tessera
