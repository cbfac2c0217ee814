// The data layer's part of the run-time (see core/runtime.h).
#pragma once

#include "datafile/data_ops.h"
#include "datafile/dictstate.h"
#include "datafile/recordsets.h"
#include "expr/runtime.h"

namespace tessera {

struct DataLayer : ExprLayer {
    // The data dictionary and the record buffers.
    DictState dict;
    // Data files: control blocks, record buffers, open files.
    DataFileState datafiles;
    // The one record set of the data-file functions.
    RecordSet recordSet;
};

}  // namespace tessera
