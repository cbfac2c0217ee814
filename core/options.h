// The command line and the configuration slots of table 0.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

// Configuration slots of table 0.
enum ConfigSlot : int {
    CFG_LOCALE = 0,
    CFG_COMMANDLINE = 1,
    CFG_APNAME = 2,
    CFG_APDESCRIP = 3,
    CFG_LANGUAGE = 4,
    CFG_DATAPATH = 5,
    CFG_DOCPATH = 6,
    CFG_HELPPATH = 7,
    CFG_FUNCNAMES = 8,
    CFG_BUTTONS = 9,
    CFG_DECIMALS = 10,
    CFG_DATABASE = 11,
    CFG_WEBADDRESS = 12,  // shown at the end of the status line; empty: none
};

// Command-line options by number (from 1).
enum Option : int {
    OPT_HELP = 1,
    OPT_APNAME = 2,
    OPT_APSTART = 3,
    OPT_DPATH = 4,
    OPT_SCRWID = 5,
    OPT_SCRHIG = 6,
    OPT_INPUT = 7,
    OPT_OUTPUT = 8,
    OPT_FILE = 9,
    OPT_INDEX = 10,
    OPT_DEVICE = 11,
    OPT_RUN = 12,
    OPT_MODE = 13,
    OPT_TRACE = 14,
    OPT_CONFIG = 15,
    OPT_HOST = 16,
    OPT_DATABASE = 17,
    OPT_USER = 18,
    OPT_PASSW = 19,
};

extern const char kOptionList[];
extern const char kConfigKeys[];
extern const char kDatabaseKeys[];

TextRef NormaliseCommandLine(CoreLayer& rt, TextRef raw);
TextRef OptionName(int n);
TextRef OptionValue(CoreLayer& rt, int n);
std::uint16_t OptionIs(CoreLayer& rt, int n, TextRef list);
TextRef ExpandConfigMacros(CoreLayer& rt, TextRef text);
// The application prefix: the first two characters of field 1 of slot (0, 2).
TextRef AppPrefix(CoreLayer& rt);

}  // namespace tessera
