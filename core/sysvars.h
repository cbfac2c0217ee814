// The system variables' slots: element n of the integer-variable array is
// the n-th system variable (SysSlotGet, SysSlotSet), in this order.
#pragma once
#include <cstddef>

namespace tessera {

enum SysVar : std::size_t {
    SYS_AUXSTAT = 0,
    SYS_RELRES = 1,
    SYS_CURFIL = 2,
    SYS_CUREDFLD = 3,
    SYS_DEVHIG = 4,
    SYS_DEVWID = 5,
    SYS_DEVLIN = 6,
    SYS_DEVPOS = 7,
    SYS_DEVPAG = 8,
    SYS_CURROW = 9,
    SYS_STAT = 10,
    SYS_LASTKEY = 11,
    SYS_SGN = 12,
    SYS_UPSTAT = 13,
    SYS_IER = 14,
    SYS_SYSCOMPAT = 15,
    SYS_SQLSTK = 16,
    SYS_COUNT = 17,
    SYS_HCOUNT = 18,
    SYS_ADMSTAT = 19,
    SYS_COMPAT = 20,
    SYS_SCRSTAT = 21,
    SYS_LMAX = 22,
    SYS_LNUM = 23,
    SYS_LLST = 24,
    SYS_HNUM = 25,
    SYS_SAFE = 26,
    SYS_LB = 27,
    SYS_AUX = 28,
    SYS_KEYMAP = 29,
    SYS_SERIAL = 30,
    SYS_TRACE = 31,
    SYS_PRECIS = 32,
    SYS_BYEAR = 33,
    SYS_BKYEAR = 34,
    SYS_DX = 35,
    SYS_INHND = 36,
    SYS_OUTHND = 37,
    SYS_DATE = 38,
    SYS_DOCST = 39,
    SYS_WMAXROW = 40,
    SYS_USER01 = 41,
    SYS_USER02 = 42,
    SYS_USER03 = 43,
};

}  // namespace tessera
