// Status codes and module numbers shared by every part of the run-time.
#pragma once
#include <cstdint>

namespace tessera {

using StatusCode = std::uint16_t;

// Statuses below 128 are outcomes a caller may test for, and IsError treats only 128 and above as
// errors.
inline constexpr StatusCode ST_OK = 0;
// Positioning outcomes of the data files.
inline constexpr StatusCode ST_KEYNOTFOUND = 1;
inline constexpr StatusCode ST_ENDOFFILE = 2;
inline constexpr StatusCode ST_CLEARED = 3;
inline constexpr StatusCode ST_BADKEY = 5;
inline constexpr StatusCode ST_REPEATEDKEY = 6;
inline constexpr StatusCode ST_CONCURRENTCHANGE = 7;
// Soft failures.
inline constexpr StatusCode ST_DETAIL = 121;
// Soft failures sit just below 128, so IsError passes them as non-errors.
inline constexpr StatusCode ST_USERCANCELED = 122;
inline constexpr StatusCode ST_NULLEXPRESSION = 123;
inline constexpr StatusCode ST_UNDEFWARNING = 124;
inline constexpr StatusCode ST_TYPEWARNING = 125;
inline constexpr StatusCode ST_BADUSERDATA = 126;
inline constexpr StatusCode ST_OUTOFDATA = 127;
// Errors.
inline constexpr StatusCode ST_TYPEMISMATCH = 128;
inline constexpr StatusCode ST_LOOPFAILURE = 129;
// The stream readers return this for any read failure and also for reading at or past the end,
// which FileLoadLines treats as the normal end of a file.
inline constexpr StatusCode ST_DISKIO = 130;
inline constexpr StatusCode ST_FILEIO = 131;
inline constexpr StatusCode ST_PROCEXECUTION = 132;
inline constexpr StatusCode ST_PRCSTCKERROR = 133;
inline constexpr StatusCode ST_TRANSUPERROR = 134;
inline constexpr StatusCode ST_VARHANDLERROR = 135;
inline constexpr StatusCode ST_DISKREADERROR = 136;
inline constexpr StatusCode ST_DISKWRITERROR = 137;
inline constexpr StatusCode ST_DISKOPENERROR = 138;
inline constexpr StatusCode ST_NETACCESERROR = 139;
inline constexpr StatusCode ST_BADEXPRESION = 140;
inline constexpr StatusCode ST_INTERNALERROR = 141;
inline constexpr StatusCode ST_FARHEAPINIERR = 142;
inline constexpr StatusCode ST_SCREENENVIRON = 143;
inline constexpr StatusCode ST_INDEXCMDERROR = 144;
// SlotsStart returns this when its block can't be had, and the stream readers when the text area
// has no room for what they read.
inline constexpr StatusCode ST_OUTOFMEMORY = 145;
// The stream readers return this when a line or count exceeds the caller's buffer; the byte count
// they report still holds the full length.
inline constexpr StatusCode ST_STRINGTOOLONG = 146;
inline constexpr StatusCode ST_SINTAXERROR = 147;
inline constexpr StatusCode ST_FEATUREREMOVED = 148;
inline constexpr StatusCode ST_DIMSTRUCERROR = 149;
inline constexpr StatusCode ST_BADSTRINGTYPE = 150;
inline constexpr StatusCode ST_BADFILENUMBER = 151;
inline constexpr StatusCode ST_FORMATFAILURE = 152;
inline constexpr StatusCode ST_STRCONCATERR = 153;
inline constexpr StatusCode ST_MEMORYALLOCERR = 154;
inline constexpr StatusCode ST_EXPCALCERROR = 155;
inline constexpr StatusCode ST_LOADSTRERROR = 156;
inline constexpr StatusCode ST_VARNAMEERROR = 157;
inline constexpr StatusCode ST_BADCOMMANDLINE = 158;
// SlotFail returns this and records it together with ST_LOADSTRERROR.
inline constexpr StatusCode ST_STROUTBOUND = 159;
inline constexpr StatusCode ST_MEMTESTERROR = 160;
inline constexpr StatusCode ST_FILEOUTBOUND = 161;
inline constexpr StatusCode ST_SQLERROR = 162;
// StreamOpen gives this for an empty or over-long name, and the index calls give it for a bad
// array or slot.
inline constexpr StatusCode ST_BADINPUTDATA = 163;
inline constexpr StatusCode ST_FILENOTFOUND = 164;
inline constexpr StatusCode ST_FILEEXIST = 165;
inline constexpr StatusCode ST_FILEOPENING = 166;
inline constexpr StatusCode ST_CHILDEXECERROR = 167;
// StreamOpen gives this when every file entry of the stream table is in use.
inline constexpr StatusCode ST_DATAOUTBOUND = 168;
inline constexpr StatusCode ST_FILENOTINIT = 169;
inline constexpr StatusCode ST_COMMONCTLERROR = 170;
inline constexpr StatusCode ST_DEVICETIMEOUT = 171;
inline constexpr StatusCode ST_DEVICEIOERROR = 172;
inline constexpr StatusCode ST_SYSTEMCMDERROR = 173;
inline constexpr StatusCode ST_USERCHECKFAIL = 174;
inline constexpr StatusCode ST_PERMISSIONDENIED = 175;
// ArraysStart returns this when its directory can't be allocated, and ArrayDelete for a bad array
// or element.
inline constexpr StatusCode ST_STRUCTMEMERROR = 176;
inline constexpr StatusCode ST_SCREENSTRUCTERR = 177;
inline constexpr StatusCode ST_MEMORYLEAKS = 178;
inline constexpr StatusCode ST_WINDOWSCONTROLERROR = 179;
inline constexpr StatusCode ST_MEMORYOVERFLOW = 180;
inline constexpr StatusCode ST_VARIABLESCREENFIELD = 181;
inline constexpr StatusCode ST_DATAALREADYEXIST = 183;
inline constexpr StatusCode ST_ONLYLOCALACCESS = 184;
inline constexpr StatusCode ST_GRAPHICSUPPORTLOW = 185;
// Equal to the 16-bit failure value that several stream and file calls return in place of a count.
// It is also the generic failure of the write and whole-file calls.
inline constexpr StatusCode ST_UNDEFINED = 0xFFFF;

// Module numbers: they name error locations and tag pool blocks.
enum MemPool : std::int16_t {
    // Each pool allocation is tagged with one of these, so the slot block belongs to
    // MOD_STRINGINIT and the arrays to MOD_STRUCTFUNCS. RecordError takes one to say where a
    // failure arose.
    MOD_STRINGINIT = 1,
    MOD_STRINGASSIGN = 2,
    MOD_STRCONCAT = 3,
    MOD_VARNMASSIGN = 4,
    MOD_SQLCONNECT = 5,
    MOD_SQLEXEC = 6,
    MOD_EXEC_COMPILER = 7,
    MOD_MALLOC_MEMACUMS = 8,
    MOD_EXECRUNTIME = 9,
    MOD_VARSTRUCT = 10,
    MOD_EXPEXEC = 11,
    MOD_SORT = 12,
    MOD_BUFFERFLD = 13,
    MOD_DYNSTRINGS = 14,
    MOD_STRUCTFUNCS = 15,
    MOD_FORMATSTRINGS = 16,
    MOD_STREAMS = 17,
    MOD_DATAFILE = 18,
    MOD_LOCALLISTS = 19,
    MOD_SCREENS = 20,
    MOD_DEVICES = 21,
    MOD_HTMLSCAN = 22,
};

// Splits statuses at 128; StreamOpen passes a text's status through only when this holds.
inline bool IsError(StatusCode s) { return s >= 128; }

}  // namespace tessera
