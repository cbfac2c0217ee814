// Feeds one input to the dictionary loader and then exercises the queries and
// record operations over whatever it registered. Shared by the fuzz target
// and the test that replays the inputs kept in tests/fuzz/dict/.
//
// The input is split at NUL bytes into up to four files: QVDICC.DAT,
// QVREL.DAT, XXDICC.DAT and XXREL.DAT (a dictionary line "..*$*..XX" includes
// the second pair). A part that is absent leaves its file missing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/mem.h"
#include "host/run.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "datafile/dictionary.h"
#include "datafile/recordbuffer.h"
#include "platform/files.h"

namespace tessera::fuzz {

inline const std::filesystem::path& DictFuzzFolder() {
    static const std::filesystem::path dir = [] {
        auto base = std::filesystem::temp_directory_path();
        for (int i = 0;; ++i) {
            auto p = base / ("tessera-dict-fuzz-" + std::to_string(i));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) return p;
        }
    }();
    return dir;
}

inline void RunDictInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"QVDICC.DAT", "QVREL.DAT", "XXDICC.DAT", "XXREL.DAT"};
    const auto& dir = DictFuzzFolder();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view last;
    for (int part = 0; part < 4; ++part) {
        std::error_code ec;
        std::filesystem::remove(dir / kNames[part], ec);
        if (input.data() == nullptr) continue;
        std::size_t cut = input.find('\0');
        std::string_view piece = input.substr(0, cut);
        std::ofstream(dir / kNames[part], std::ios::binary).write(piece.data(), std::streamsize(piece.size()));
        last = piece;
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }

    Runtime rt;
    MemConfigure(rt, 512, 0xFFFF);
    if (CoreStart(rt) != 0) return;
    // The first input byte chooses the option bits the loader and paths read.
    if (size > 0) {
        SysSlotSet(rt, 0, static_cast<std::int16_t>(data[0] & 8));        // _AUXSTAT
        SysSlotSet(rt, 20, static_cast<std::int16_t>(data[0] & (2 | 4 | 8)));  // _COMPAT
    }
    std::string folder = platform::InsidePath(dir.string());
    LoadDictionary(rt, TextView(folder), TextFromC("QV"), TextEmpty());

    // Whatever was registered must answer every query without harm.
    AreaMark m = TakeMark(rt);
    FileNameList(rt);
    TextRef probe = TextView(last.substr(0, 200));
    ResolveFieldRef(rt, probe);
    FileNumberByName(rt, probe);
    for (int f = 1; f <= FileCount(rt); ++f) {
        for (int kind = PATH_NAME; kind <= PATH_TXT; ++kind) FilePath(rt, f, kind);
        InitRecordBuffer(rt, f);
        for (int n = 1; n <= FieldCount(rt, f); ++n) {
            FieldLabel(rt, f, n);
            SetField(rt, f, n, probe);
            ReadField(rt, f, n);
            GetField(rt, f, n, IMAGE_SAVED);
        }
        for (int k = 1; k <= KeyCount(rt, f); ++k) {
            KeyFields(rt, f, k);
            KeyLength(rt, f, k, 0);
            SetKeyFields(rt, f, k, probe);
            KeyValueCurrent(rt, f, k);
            KeyValue(rt, f, k, RecordImage(rt, f, IMAGE_SAVED));
        }
        for (int b = 1; b <= FileCount(rt); ++b) RelationExpr(rt, f, b, 1);
        RecordChanged(rt, f);
        CopyImage(rt, f, COPY_CURRENT_TO_SAVED);
        ClearRecord(rt, f, CLEAR_DELETED);
        ReleaseToMark(rt, m);
    }
    ReleaseToMark(rt, m);
}

}  // namespace tessera::fuzz
