// The data dictionary: loading the application's dictionary files, the
// registry of up to 30 data files with their fields and keys, queries over
// the definitions, field references written NAME{FILE}, and the relation
// texts of the files.
//
// Files are numbered 1 to FileCount in definition order; fields and keys from
// 1 within their file. A text result marked "view" points into the registry
// and stays valid until the next load; "built" results are new strings of the
// string area.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "datafile/dictstate.h"

namespace tessera {

struct DataLayer;

// Item k of the dictionary file list, behind the application prefix.
enum : int { DICT_DICC = 1, DICT_REL = 2, DICT_RELUP = 3, DICT_RELUPSQL = 4, DICT_MENU = 5 };
constexpr char kDictFileNames[] = "DICC.DAT,REL.DAT,RELUP.DAT,RELUPSQL.DAT,MENU.PPN";
// Longest dictionary line taken; longer lines are refused.
constexpr std::size_t kDictLineMax = 512;
// Deepest nesting of dictionaries that include other dictionaries.
constexpr int kDictIncludeDepth = 8;

// ---- Loading --------------------------------------------------------------------

// Empties the registry (files, fields, keys and relations).
void DictionaryReset(DataLayer& rt);

// Loads prefix + "DICC.DAT" and then prefix + "REL.DAT" from the data folder
// into an empty registry. 0 when both were read (a missing REL.DAT is no
// error); 164 with the path as the detail when DICC.DAT is missing; a refused
// line gives its status (163 for a malformed line) with "path, line n" as the
// detail, and the files registered before it stay. The default folder, when
// not empty, is the folder of every file whose file line names none. The
// evaluator's NAME{FILE} access and the data files' key-fields hook are
// installed (InstallRecordAccess) whatever the outcome.
StatusCode LoadDictionary(DataLayer& rt, TextRef dataFolder, TextRef prefix, TextRef defaultFolder);

// The registry operations the loader uses. They check their arguments and
// report without a detail text:
// - AddFile: 161 when 30 files exist; 163 for an empty name or one with a ','.
//   The name is stored as given (the loader lower-cases it first). The new
//   file's data-file slot starts closed, without a record buffer.
// - AddField: to the last file; 161 with no file; 163 for a width outside
//   1 to 999, an empty name, or a record that would grow past 32767 bytes.
// - AddKey: to file n, after giving the default key to every file between the
//   last keyed file and n; 163 when n is not a file, the segments are not 1 to
//   5, or a segment does not lie inside the record (or a file that would get a
//   default key has no field).
// - AddRelation: 151 when n is not a file; 159 past 65535 bytes of text.
// - AddDefaultKeys: gives the default key to every file after the last keyed
//   file up to m (163 when one of them has no field).
StatusCode AddFile(DataLayer& rt, int attribute, TextRef name, TextRef folder);
StatusCode AddField(DataLayer& rt, TextRef name, int width, char type);
StatusCode AddKey(DataLayer& rt, int file, const KeySegment* segments, int count);
StatusCode AddRelation(DataLayer& rt, int file, TextRef text);
StatusCode AddDefaultKeys(DataLayer& rt, int upTo);

// ---- Definition queries (f from 1; 0 or above FileCount is invalid) -------------

int FileCount(DataLayer& rt);
// The definitions themselves; nullptr when out of range.
const FileDef* FileDefOf(DataLayer& rt, int f);
const FieldDef* FieldDefOf(DataLayer& rt, int f, int n);
const KeyDef* KeyDefOf(DataLayer& rt, int f, int k);

// View of the name; 168 when f is invalid.
TextRef FileName(DataLayer& rt, int f);
enum : int {
    PATH_NAME = 1,   // the name alone
    PATH_DATA = 2,   // folder\name.FD
    PATH_INDEX = 3,  // folder\name.DIR (".NDX" with _COMPAT bit 2)
    PATH_NDX = 4,
    PATH_TMP = 5,
    PATH_TXT = 6,
    PATH_TEMP = 7,   // a fresh temporary path, also pushed on slot table 31
};
// Built; with _COMPAT bit 8 the name is cut to 8 characters for kinds 2 to 6.
// 168 for an invalid f or kind.
TextRef FilePath(DataLayer& rt, int f, int kind);
// The number of the file with that name (lower-cased unless _AUXSTAT bit 8);
// a text whose first byte is 64 or below is read as a number; the empty text
// gives _CURFIL. 0 when there is no such file.
int FileNumberByName(DataLayer& rt, TextRef name);
// Built: all names joined with ','.
TextRef FileNameList(DataLayer& rt);

int FieldCount(DataLayer& rt, int f);
int RecordLength(DataLayer& rt, int f);
// f = -1 gives the key count of the current file.
int KeyCount(DataLayer& rt, int f);
int FieldOffset(DataLayer& rt, int f, int n);
int FieldWidth(DataLayer& rt, int f, int n);
// The type letter; 0 when out of range.
char FieldType(DataLayer& rt, int f, int n);
// View; 168 when out of range.
TextRef FieldName(DataLayer& rt, int f, int n);
// The first field whose name equals the text exactly; 0 when none.
int FieldNumberByName(DataLayer& rt, int f, TextRef name);
// Built: NAME{f}.
TextRef FieldLabel(DataLayer& rt, int f, int n);

// The segments of key k; nullptr with *status 168 when f or k is invalid.
const KeyDef* KeySegments(DataLayer& rt, int f, int k, StatusCode* status);
// Sum of the lengths of the first m segments (m 0 or -1: all); 0 when invalid.
int KeyLength(DataLayer& rt, int f, int k, int m = 0);

struct KeyFieldList {
    StatusCode status = 0;  // 168 invalid key, 141 segment beyond the last field
    std::uint8_t count = 0;
    std::uint16_t field[kMaxKeySegments] = {};
};
// For each segment, the first field whose offset + width exceeds its start.
KeyFieldList KeyFields(DataLayer& rt, int f, int k);

// Built: "f;k".
TextRef FileKeyText(DataLayer& rt, int f, int k);

// ---- Current file and field references ----------------------------------------

// f itself when it is a file, else _CURFIL (0 and values above FileCount
// stand for the current file).
int NormaliseFile(DataLayer& rt, int f);
// Stores a valid f into _CURFIL; returns the normalised current file.
int SetCurrentFile(DataLayer& rt, int f);

struct FieldRef {
    StatusCode status = 0;
    int file = 0;
    int field = 0;  // 0: the reference names no field (nothing before '{')
};
// Resolves NAME{FILE}: 147 with "Field:" + the reference as the detail for a
// badly formed reference or an unknown field name that is not a number; 161
// when the file is unknown. An empty file part names the current file. With
// record false nothing is recorded (for callers that only ask).
FieldRef ResolveFieldRef(DataLayer& rt, TextRef ref, bool record = true);

// ---- Start-up ---------------------------------------------------------------------

// Assigns to the integer variable named after each file's name (in lower
// case) the file's number, in file order; the first failure is returned.
StatusCode DefineFileVariables(DataLayer& rt);

// ---- Relations ------------------------------------------------------------------

// The number written right after "<b>R<c>K" in file a's relation text; 0 when
// absent.
int RelationKey(DataLayer& rt, int a, int b, int c);
// Built: the value of the entry "<b>R<c>K<n>" (n = RelationKey) in file a's
// relation text; empty when absent.
TextRef RelationExpr(DataLayer& rt, int a, int b, int c);

}  // namespace tessera
