// The data files' log lines (index rebuilt, torn record ignored, stale lock
// file cleared). Until the log file is written by the run-time's log module,
// lines go to a sink set in the DataLayer, or are kept in memory.
#pragma once
#include <cstddef>
#include <cstdint>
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
// Fails with st: the line (which names the file and the reason) goes to the
// log and becomes the error's detail text. Returns st.
std::uint16_t DataFailWith(DataLayer& rt, std::uint16_t st, const std::string& line);

// How long a process waits for another one's lock on a data file before it
// gives up: the environment variable below, in seconds (fractions allowed),
// 5 when it is not set.
constexpr char kLockWaitVariable[] = "TESSERA_LOCK_WAIT";
constexpr int kLockWaitDefaultMs = 5000;
int DataLockWaitMs(DataLayer& rt);

}  // namespace tessera
