// The names of the task kinds, as menu items, lookup entries and task
// commands write them; a kind's number is its position in the list, counted
// from 1 (TASK_MENU is 1, see host/tasks.h).
#pragma once

namespace tessera {

inline constexpr char kTaskKinds[] =
    "Menu,Accept,AcceptRun,MantAux,MantMain,MantAuto,MantMovs,LnManMain,LnNavMain,PrcExec,Report,"
    "Reorg,Copy,FileTrans,Help,Perform,FontSet,WizzSelect,ExpEval";

}  // namespace tessera
