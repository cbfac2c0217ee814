// Command parameter sets: the numbered parameters that configure menus,
// screens, forms, lines windows, reports and devices, read by name from a
// parameter text («FD$="A#,B#":NOEDIT$=B#»), with an optional name prefix and
// a fallback to the variable of the same name; and the file kinds that name
// an application's definition files.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/sysvars.h"
#include "core/text.h"

namespace tessera {

struct ProcLayer;

// Parameters by number: the name lists and the number each starts after.
extern const char kParamsMenu[];      // 1-9
extern const char kParamsScreen[];    // 11-29
extern const char kParamsLines[];     // 31-48
extern const char kParamsFields[];    // 51-67
extern const char kParamsPrint[];     // 71-81
extern const char kParamsRun[];       // 91-99
extern const char kParamsAccept[];    // 101-116

enum ParamNumber : int {
    PARAM_MODULES = 1, PARAM_MENU = 2, PARAM_CALLER = 3, PARAM_SUBMENU = 4, PARAM_LOAD = 5,
    PARAM_EXEC = 6, PARAM_COUNTER = 7, PARAM_MAX_IDS_ATTR = 8, PARAM_STATMSG = 9,
    PARAM_SCREENSIZE = 11, PARAM_SET = 12, PARAM_OPEN = 13, PARAM_EDIT = 14, PARAM_NOEDIT = 15,
    PARAM_WRITE = 16, PARAM_DOC = 17, PARAM_DOCSETS = 18, PARAM_HELP = 19, PARAM_SAVED = 20,
    PARAM_HIDDEN = 21, PARAM_RELOPT = 22, PARAM_UNICNDX = 23, PARAM_AUTONDX = 24,
    PARAM_KEYMAP = 25, PARAM_SCANDEF = 26, PARAM_SCANWIN = 27, PARAM_SCANSET = 28,
    PARAM_VOIDMODE = 29,
    PARAM_NUMCAB = 31, PARAM_WRITECAB0 = 32, PARAM_WRITECABS = 33, PARAM_WRITELINS = 34,
    PARAM_FITCLC = 35, PARAM_FTCLC = 36, PARAM_READCABS = 37, PARAM_READLINS = 38,
    PARAM_LNINS = 39, PARAM_LNDEL = 40, PARAM_ALARMLINS = 41, PARAM_BOUNDS = 42,
    PARAM_DOCTYPETXT = 43, PARAM_MODE = 44, PARAM_FASTFIND = 45, PARAM_FLDUPDATE = 46,
    PARAM_BEGINFLD = 47, PARAM_MAXLIN = 48,
    PARAM_FD = 51, PARAM_ALARM = 52, PARAM_ASSIGN = 53, PARAM_LNASSIGN = 54, PARAM_FILEDEF = 55,
    PARAM_PERFORM = 56, PARAM_UPDFIELDS = 57, PARAM_WIDTHS = 58, PARAM_TYPES = 59,
    PARAM_WINDOWS = 60, PARAM_CLEAR = 61, PARAM_ON_CONFIRM = 62, PARAM_ON_CANCEL = 63,
    PARAM_USR_COND = 64, PARAM_IK1 = 65, PARAM_IK2 = 66, PARAM_IK3 = 67,
    PARAM_ATEND = 71, PARAM_BRKEND = 72, PARAM_BREAK = 73, PARAM_COND = 74, PARAM_MAXLINE = 75,
    PARAM_LINESTEP = 76, PARAM_TOTALBASE = 77, PARAM_CONTINUE = 78, PARAM_EXTRASTEP = 79,
    PARAM_TITLE = 80, PARAM_WD = 81,
    PARAM_DEVICE = 91, PARAM_DOCNAME = 92, PARAM_ACBOUND = 93, PARAM_INDEX = 94,
    PARAM_LIMITS = 95, PARAM_AUXLOAD = 96, PARAM_RESET = 97, PARAM_STEPS = 98,
    PARAM_PRCNAME = 99,
    PARAM_ACCEPT_PRC = 101, PARAM_WINNAME = 102, PARAM_PROG_MODE = 103, PARAM_PARM_FILE = 104,
    PARAM_PARM_FILE_WRITE = 105, PARAM_SOURCEFILE = 106, PARAM_IMP_MODE = 107,
    PARAM_RD_EXP = 108, PARAM_WR_EXP = 109, PARAM_EOT_EXP = 110, PARAM_RD_COND = 111,
    PARAM_TARGET = 112, PARAM_LOAD_IMPORT = 113, PARAM_MNU_IMPORT = 114,
    PARAM_AUTO_IMPORT = 115, PARAM_STRUCT = 116,
};

// The prefixes of parameter names: item _AUX of this entry's comma list.
constexpr int kParamPrefixTable = 9;
constexpr int kParamPrefixEntry = 8;
// The current parameter text: the top of this table.
constexpr int kParamTextStack = 31;

// The name of parameter n without its prefix (a view of a constant); empty
// for numbers that name nothing.
TextRef ParamBaseName(int n);
// The name of parameter n, qualified by the prefix that _AUX selects. Built.
TextRef ParamName(ProcLayer& rt, int n);

// Whole value (k 0 or -1) or item k of the comma list.
constexpr int kParamWhole = 0;

// The value of parameter n in a parameter text, or item k of it; a
// parameter missing from the text is the variable of the same name (without
// '%'). Built.
TextRef GetParam(ProcLayer& rt, int n, int k, TextRef text);
// GetParam with the current parameter text.
TextRef GetParamCurrent(ProcLayer& rt, int n, int k);
// The integer value of GetParamCurrent, 0 when it does not evaluate.
std::int16_t GetParamInt(ProcLayer& rt, int n, int k);

// File kinds (k from 1): PPN, PAN, STP, DAT, DAT, PDC, PRX, QXA, PMT, PDF,
// TXT, PDI, HLP, CFG.
// base + "." + the extension of kind k. Built.
TextRef KindFileName(ProcLayer& rt, TextRef base, int k);
// The application's default folder joined with KindFileName; an empty base
// stays empty. Built.
TextRef KindFilePath(ProcLayer& rt, TextRef base, int k);

}  // namespace tessera
