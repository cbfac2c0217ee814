// The data files' log lines (index rebuilt, torn record ignored, stale lock
// file cleared). Until the log file is written by the run-time's log module,
// lines go to a sink set in the DataLayer, or are kept in memory.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

struct DataLayer;

using DataLogSink = void (*)(DataLayer& rt, std::string_view line);

struct DataLogState {
    DataLogSink sink = nullptr;
    std::vector<std::string> kept;  // lines when no sink is set (the last 256)
};

void DataLog(DataLayer& rt, std::string_view line);

}  // namespace tessera
