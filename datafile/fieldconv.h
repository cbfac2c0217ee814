// The conversions between a value and the bytes a field stores, by the
// field's type and width. Internal to datafile/: the record buffer calls
// them, and they are the only place that reaches the masks and dates.
#pragma once
#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct DataLayer;

// Built: the stored form of a value (the store conversion of its type, then
// for a type F field of width 6 the letter-coded short date when _COMPAT bit
// 4 is set). 168 when a number does not fit the width.
TextRef FieldStoreValue(DataLayer& rt, char type, int width, TextRef value);

// The value read from stored bytes: for a type F field of width 6 the short
// date read when _COMPAT bit 4 is set; for type N a stored "D" number; the
// bytes themselves otherwise (a view).
TextRef FieldReadValue(DataLayer& rt, char type, int width, TextRef stored);

}  // namespace tessera
