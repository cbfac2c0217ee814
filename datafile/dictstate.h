// The data dictionary's state: the registry of files with their field and key
// definitions. One instance lives in the DataLayer; it is filled by LoadDictionary and never shrinks afterwards (a new
// load starts from an empty registry).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/record_file.h"

namespace tessera {

constexpr int kMaxFiles = 30;
constexpr int kMaxKeySegments = 5;
// Both images of a record must fit one text of at most 65535 bytes.
constexpr std::uint16_t kMaxRecordLength = 32767;
constexpr std::uint16_t kMaxFieldWidth = 999;

// KeySegment (start from 0, length) is the engine's, shared with its key layouts.
static_assert(kMaxKeySegments == kMaxSegments);

struct KeyDef {
    std::uint8_t segmentCount = 0;  // 1 to kMaxKeySegments
    KeySegment segments[kMaxKeySegments] = {};
};

struct FieldDef {
    std::uint8_t file = 0;     // owning file, 1 to 30
    std::uint16_t number = 0;  // 1 upward within the file
    std::uint16_t offset = 0;  // byte offset in the record
    std::uint16_t width = 0;   // bytes, 1 to 999
    char type = 0;             // type letter
    std::string name;
};

struct FileDef {
    std::uint8_t number = 0;     // 1 to 30
    std::uint8_t attribute = 0;  // 0 to 99, kept but not interpreted
    std::uint16_t recordLength = 0;
    std::string name;       // lower case unless _AUXSTAT bit 8 was set at load
    std::string folder;     // as written in the dictionary, or empty
    std::string relations;  // the joined relation lines
    std::vector<FieldDef> fields;
    std::vector<KeyDef> keys;
    // Where the file was defined (dictionary path and line), for messages.
    std::string sourcePath;
    std::uint32_t sourceLine = 0;
};

struct DictState {
    std::uint8_t fileCount = 0;
    std::uint8_t lastKeyed = 0;  // the last file that received a key while loading
    FileDef files[kMaxFiles];
};

}  // namespace tessera
