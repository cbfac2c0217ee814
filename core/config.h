// The configuration macros of texts: %KEY% replaced by a configuration slot.
#pragma once
#include "core/text.h"

namespace tessera {

struct Runtime;

// Keys naming slots (0, 1) to (0, 6), and the fields of slot (0, 11).
constexpr char kConfigKeys[] = "COMMANDLINE,APNAME,APDESCRIP,LANGMODULE.DOCPATH,DATAPATH,HELPPATH";
constexpr char kDatabaseKeys[] = "DATABASE_HOST,DATABASE_DBNAME,DATABASE_USER,DATABASE_PASSW";

// Replaces each %KEY% (outside quotes) by its configuration value: APNAME by
// the application prefix, the other keys by their slots, the database keys
// by their fields; unknown keys by an empty text. Built.
TextRef ExpandConfigMacros(Runtime& rt, TextRef text);

}  // namespace tessera
