/*
 * Turns message ids and status codes into texts and shows message boxes. A message comes from a
 * loaded language file when one was parsed, else from a default text written after the id, else
 * from the built-in catalogue. The catalogue's three TAB-separated texts split the ids at 0040 and
 * 0090. A language file's lines go into the line queue; LanguageParse appends their texts to one
 * slot text and records each message's end offset in ends, grouped into ranges of ascending ids.
 * AskBox keeps a record of the last box, then asks the installed handler or picks a default
 * button.
 */
#include "core/messages.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"

namespace tessera {

namespace {

// ---- Built-in catalogue: entries "id text" separated by TAB, in three texts
// by id range. Texts are Windows-1252.

constexpr char kCatalogueLow[] =
    "0001 Unable to initialize String area\t"
    "0002 Unable to Complete Initialization\t"
    "0003 Memory Leaks Detected\t"
    "0004 File not found:%s\t"
    "0005 Process Completed Succesfully\t"
    "0006 Cancelled by user\t"
    "0007 No data Found\t"
    "0008 Warning \t"
    "0009 Error \t"
    "0010 Not defined\t"
    "0011 Yy,Nn\t"
    "0012 Information Message\t"
    "0013 Fatal Error Ocurred\t"
    "0014 Information Request\t"
    "0015 Permision Denied\t"
    "0016 Process in progress.....\t"
    "0017 Bad params for screen field %s\r\n (%s)\t"
    "0018 Posible loss of data. Please Confirm\t"
    "0019 .,'0123456789.-D',' NY','  ,NO,YES'\t"
    "0020 Cancel\t"
    "0021 SQL Connection Fail\t"
    "0022 File Maintenance,Data Capture\t"
    "0023 Key not Found,End of file,,,Bad Key,Repeated Key,Concurrent Change. Update canceled,Data Change. Please confirm,Passwords do not match\t"
    "0024 Key Updated Canceled\t"
    "0025 Delete Record(s)?\t"
    "0026 View,Insert,Delete,Seek\t"
    "0027 Header Capture,Type of Document,Index search [PgDn/PgUp],Editing [PgDn/PgUp],Line editing,Summary editing,Data saved,New,Modify,Insert Mode,Maintenance Mode,Print Disabled,Print Enabled,Read Only\t"
    "0028 New,Top,Prev.,Next,Bottom,Search,Save,Delete\t"
    "0029 Cancel,Find,Save,Insert,Del.Line,Import,Del.Doc.,Print mode\t"
    "0030 Cancel,PgUp.,PgDn.,Save,Insert,Delete,Import,Mode\t"
    "0031 Process not defined\t"
    "0032 There are windows open (%i Screens, %i Windows)\t"
    "0033 Remember your Safety Copies\n\r" "\xBF" "Do you want to Close Program? (%i Screens, %i Windows)\t"
    "0034 Application Selector\t"
    "0035 You must stablish configuration settings in the default folder.\r\nPlease read the documentation\t"
    "0036 %s (Unknown Application)\t"
    "0037 Only available at Index area\t"
    "0038 Only available in Maintenance Mode,For appending data is recommended to use Insertion Mode\t"
    "0039 Continue?";

constexpr char kCatalogueMid[] =
    "0040 View Log?\t"
    "0041 HtmlPage not defined\t"
    "0042 Html Parser/Nav Error\t"
    "0043 Html environ initialization Error\t"
    "0044 DefParms File Load Error\t"
    "0045 Parsing page Error\t"
    "0046 Control Command Error\t"
    "0047 Form Log failure\t"
    "0048 Query Params Error\t"
    "0049 Choose Selection\t"
    "0050 OverWrite?\t"
    "0051 Transaction Confirmation\t"
    "0052 No Transaction mode defined\t"
    "0053 No Transaction table defined\t"
    "0054 Extern SQL table not defined\t"
    "0055 Transaction Data Needed\t"
    "0056 'File Name:':'A40'\t"
    "0057 Transaction Bounds\t"
    "0058 Import Window\t"
    "0059 Deleting %s in %s,Updating %s in %s\t"
    "0060 All Files (%s),%s\t"
    "0061 FileStruct Files (%s),%s\t"
    "0062 Screen Files (%s),%s\t"
    "0063 Print Document Files (%s),%s\t"
    "0064 Script Files (%s),%s\t"
    "0065 AppSelect Files (%s),%s\t"
    "0066 Menu Files (%s),%s\t"
    "0067 PDF Files (%s),%s\t"
    "0068 Text Files (%s),%s\t"
    "0070 Help\t"
    "0071 Help Pages\t"
    "0072 Help Page not defined\t"
    "0073 Untitled Window #%s\t"
    "0074 Variables and Functions\t"
    "0075 About Box\t"
    "0077 PgUp/PgDn Avail.\t"
    "0080 (Bigger than),(Smaller than),(Equal to),(From),(To)  ,(No Equal to)\t"
    "0081 Report Limits Capture\t"
    "0082 Device Selection\t"
    "0083 Speed:,Parity:,Lines:,Width:,Step:,View:\t"
    "0084 No Selection done\t"
    "0085 Table Selection\t"
    "0086 Limit Fields Selection\t"
    "0087 Relational Update\t"
    "0088 Target File\t"
    "0089 Relative,Secuential,Delimited,List";

constexpr char kCatalogueHigh[] =
    "0090 Database access\t"
    "0091 'Host:':'A30'::%s,'Database:':'A30'::%s,'User:':'A30'::%s,'Password:':'P30'::%s,'Remember (Y/N):':'L1'\t"
    "0092 'Host:':'A30'::%s,'Database:':'A30','User:':'A30'::'postgres','Password:':'P30'\t"
    "0093 'Host:':'A30'::%s,'User:':'A30'::'postgres','Password:':'P30'\t"
    "0094 'Relational Update Type:':'N1'\t"
    "0095 'Target File:':'A255'::'%s','Append mode:':'L1'::'1'\t"
    "0096 Fields Selection\t"
    "0097 Save this Configuration?\t"
    "0098 Transaction selector\t"
    "0099 Update Expresion\t"
    "0100 'Update Expresion:':'A256'\t"
    "0101 Counted %s rows in %s\t"
    "0102 No room for another line: a document holds at most %s lines\t"
    "0103 This document has more than %s lines: it is shown read-only and cannot be saved\t"
    "0110 'Reports','\tCreate New,[$]','\tReports,[$]%APNAME%report.ppn'\t"
    "0111 'Transactions','\tExport','\t\tRelative,[$]4','\t\tSecuential,[$]20','\t\tDelimited,[$]52','\t\tList,[$]16404','\tImport','\t\tRelative,[$]5','\t\tSecuential,[$]21','\t\tDelimited,[$]53','\tIntern','\t\tCounter,[$]128','\t\tSelf Update,[$]1','\t\tRelational Update,[$]3','\t\tRelational Unupdate,[$]11','\t\tDeletion,[$]8','\tPredefinined,[$]0'\t"
    "0112 Extern Program has terminated with error code %s\t"
    "0113 'Document Title:':'A40','Multiline:':'L1','Avoid in Menu:':'L1'\t"
    "0114 Report Selection\t"
    "0115 Last session uncorrectly closed. Recovering data\t"
    "0116 'New Database:':'A20'\t"
    "0117 'January,February,March,April,May,June,July,August,September,October,November,December','[M] [D],[Y]'\t"
    "0118 'Server Backup Folder:':'A50'::'%s','Lan Backup Folder:':'A50'::'%s'\t"
    "0119 'Reorganization,Reorg'\t"
    "0120 'Help','\tHelp,Help','\tAbout,Help About'\t"
    "0121 Only Server Side Copy was done\t"
    "0130 Exit,Print,Save";

// Names of status codes 122 to 185, indexed by code - 122. The null entry at 182 makes that code
// read as "Undefined".
constexpr const char* kStatusNames[] = {
    /*122*/ "User Canceled", "Null Expression", "Undef.Warning", "Type Warning",
    /*126*/ "Bad user data", "Out of Data", "Type Mismatch", "Loop Failure",
    /*130*/ "Disk I/O", "File I/O", "Procedure Execution", "PRCSTCKERROR",
    /*134*/ "TRANSUPERROR", "VARHANDLERROR", "DISKREADERROR", "DISKWRITERROR",
    /*138*/ "DISKOPENERROR", "NETACCESERROR", "BADEXPRESION", "INTERNALERROR",
    /*142*/ "FARHEAPINIERR", "Screen Environ", "INDEXCMDERROR", "OUTOFMEMORY",
    /*146*/ "STRINGTOOLONG", "SINTAXERROR", "FEATUREREMOVED", "DIMSTRUCERROR",
    /*150*/ "BADSTRINGTYPE", "BADFILENUMBER", "FORMATFAILURE", "STRCONCATERR",
    /*154*/ "MEMORYALLOCERR", "EXPCALCERROR", "LOADSTRERROR", "VARNAMEERROR",
    /*158*/ "BADCOMMANDLINE", "STROUTBOUND", "MEMTESTERROR", "FILEOUTBOUND",
    /*162*/ "SQLERROR", "BADINPUTDATA", "File Not Found", "File Exist",
    /*166*/ "File Opening", "CHILDEXECERROR", "DATAOUTBOUND", "FILENOTINIT",
    /*170*/ "COMMONCTLERROR", "DEVICETIMEOUT", "DEVICEIOERROR", "SYSTEMCMDERROR",
    /*174*/ "User Check Fail", "Permission Denied", "StructMemError", "ScreenStructErr",
    /*178*/ "Memory Leaks", "Windows Control Error", "Memory Overflow", "Variable ScreenField",
    /*182*/ nullptr, "Data Already exist", "Only Local Access", "Graphic Support Low",
};
constexpr StatusCode kFirstNamed = 122;
constexpr StatusCode kLastNamed = 185;
static_assert(sizeof(kStatusNames) / sizeof(kStatusNames[0]) == kLastNamed - kFirstNamed + 1);

// Module names, indexed by module number - 1. ModuleName gives an empty text outside 1 to
// kModuleCount.
constexpr const char* kModuleNames[] = {
    "STRINGINIT",  "STRINGASSIGN",  "STRCONCAT",   "VARNMASSIGN", "SQLCONNECT",
    "SQLEXEC",     "EXEC_COMPILER", "Malloc-MemAcums", "ExecRunTime", "VarStruct",
    "ExpExec",     "Sort",          "BufferFld",   "DynStrings",  "StructFuncs",
    "FormatStrings", "Streams",     "DataFile",    "LocalLists",  "Screens",
    "Devices",     "HtmlScan",
};
constexpr std::uint16_t kModuleCount = sizeof(kModuleNames) / sizeof(kModuleNames[0]);

constexpr char kUndefined[] = "Undefined";
// kLanguages and kLanguageSuffixes are parallel lists: the n-th language code takes the n-th
// suffix.
constexpr char kLanguages[] = "EN,ES,FR,DE,IT";
constexpr char kLanguageSuffixes[] = "_en,_es,_fr,_de,_it";

// The array overload takes its length from the array size and is chosen for string arrays and
// literals. The pointer overload measures with strlen. Both cut the length to 16 bits.
TextRef Lit(const char* s) { return TextRef{s, static_cast<std::uint16_t>(std::strlen(s))}; }
template <std::size_t N>
TextRef Lit(const char (&s)[N]) {
    return TextRef{s, static_cast<std::uint16_t>(N - 1)};
}

// The message id of a text: TextToInt of its first four bytes, when the
// first byte is a digit (other lines are no messages); 0 otherwise.
int MessageNumber(TextRef t) {
    // For example, "0076 %s..." gives 76 and "x12" gives 0. Only four bytes are read, so a fifth
    // digit is not part of the id.
    if (!t.ok() || t.n == 0 || t.at(0) < '0' || t.at(0) > '9') return 0;
    return TextToInt(SubText(t, 0, 4));
}

// The loaded text of message n, or a failure when the loaded catalogue does
// not hold it.
TextRef LoadedMessage(CoreLayer& rt, int n) {
    const MessageState& ms = rt.messages;
    // Ranges are checked in order, and the first whose last id reaches n decides: an n below that
    // range's first id fails without trying later ranges.
    for (int r = 0; r < ms.rangeCount; ++r) {
        const MessageRange& range = ms.ranges[r];
        if (range.last < n) continue;
        if (n < range.first) return TextFail(ST_UNDEFINED);
        // Message n of a range is entry index + (n - first) of ends. Example: a range with first
        // 10 and index 0, holding "ab" for 10 and "cde" for 12, has ends 2, 2, 5. Then n 12 gives
        // k 2 and bytes 2 to 5, "cde", while the gap id 11 gives an empty text.
        std::size_t k = static_cast<std::size_t>(n - range.first) + range.index;
        if (k >= ms.endCount) return TextFail(ST_UNDEFINED);
        std::uint16_t from = k == 0 ? 0 : ms.ends[k - 1];
        std::uint16_t to = ms.ends[k];
        TextRef all = SlotGet(rt, kLanguageTable, kLanguageEntry);
        // Offsets outside the stored text fail rather than read past it.
        if (to < from || to > all.n) return TextFail(ST_UNDEFINED);
        return SubText(all, from, static_cast<std::uint16_t>(to - from));
    }
    return TextFail(ST_UNDEFINED);
}

TextRef CopyOut(CoreLayer& rt, AreaMark m, TextRef t) { return KeepResult(rt, m, t); }

void KeepAsk(AskRecord& rec, TextRef text, TextRef caption, std::uint8_t kind) {
    ++rec.shown;
    rec.kind = kind;
    // Only the first kAskKeptText and kAskKeptCaption bytes are copied into the record's fixed
    // arrays. shown counts every box.
    rec.textLen = static_cast<std::uint16_t>(std::min<std::size_t>(text.n, kAskKeptText));
    if (rec.textLen) std::memcpy(rec.text, text.p, rec.textLen);
    rec.captionLen =
        static_cast<std::uint16_t>(std::min<std::size_t>(caption.n, kAskKeptCaption));
    if (rec.captionLen) std::memcpy(rec.caption, caption.p, rec.captionLen);
}

}  // namespace

// ---- Status codes ------------------------------------------------------------------

TextRef StatusName(StatusCode code) {
    if (code >= kFirstNamed && code <= kLastNamed) {
        if (const char* name = kStatusNames[code - kFirstNamed]) return Lit(name);
    }
    return Lit(kUndefined);
}

TextRef ModuleName(std::uint16_t module) {
    if (module >= 1 && module <= kModuleCount) return Lit(kModuleNames[module - 1]);
    return TextEmpty();
}

TextRef StatusText(CoreLayer& rt, StatusCode code) {
    AreaMark m = TakeMark(rt);
    // ST_UNDEFINED stands for the code of the last recorded error location, when there is one.
    if (code == ST_UNDEFINED && rt.errloc.code != 0) code = rt.errloc.code;
    TextRef t;
    if (code == 0) {
        t = MessageOf(rt, "0005");
    } else if (code <= 120) {
        t = MessageOf(rt, "0008");
    } else if (code == ST_DETAIL || code == ST_BADUSERDATA) {
        TextRef detail = ErrorDetail(rt);
        t = detail.n ? detail : StatusName(code);
    } else {
        t = StatusName(code);
    }
    return CopyOut(rt, m, t);
}

TextRef ErrorText(CoreLayer& rt, StatusCode code) {
    AreaMark m = TakeMark(rt);
    TextRef t = StatusText(rt, code);
    // A run the user stopped says where it stood.
    if (code == ST_USERCANCELED && rt.errloc.code == code && t.ok() && ErrorDetail(rt).n &&
        AreaCopy(rt, ErrorDetail(rt)) == 0)
        t = JoinWith(rt, t, Lit(": "), AreaLast(rt));
    // Codes below 128 get no "Error" prefix, module or detail. A cancelled run has already had its
    // detail added above.
    if (code < 128 || !t.ok()) return CopyOut(rt, m, t);
    // Example: code 145 with module 1 and detail "x" gives "Error OUTOFMEMORY(STRINGINIT): x". The
    // prefix is message 0009, which ends in a space.
    t = JoinWith(rt, MessageOf(rt, "0009"), TextEmpty(), t);
    if (rt.errloc.module != 0) {
        TextRef name = ModuleName(rt.errloc.module);
        // A module without a name is shown by its number.
        if (name.n == 0) name = IntToText(rt, static_cast<std::int16_t>(rt.errloc.module));
        if (AreaCopy(rt, Lit("(")) == 0 && AreaConcat(rt, AreaLast(rt), name) == 0 &&
            AreaConcat(rt, AreaLast(rt), Lit(")")) == 0)
            t = JoinWith(rt, t, TextEmpty(), AreaLast(rt));
    }
    TextRef detail = ErrorDetail(rt);
    if (detail.n) {
        // The detail is a view into the slots: copy it before building on it.
        if (AreaCopy(rt, detail) == 0) t = JoinWith(rt, t, Lit(": "), AreaLast(rt));
    }
    return CopyOut(rt, m, t);
}

void ShowStatus(CoreLayer& rt, StatusCode code) {
    AreaMark m = TakeMark(rt);
    TextRef text = ErrorText(rt, code);
    // The plain status name is shown when building the full text failed.
    if (!text.ok()) text = StatusName(code);
    // Codes below 128 show as a warning box and the others as an error box. The error detail is
    // cleared only after AskBox returns.
    AskBox(rt, text, TextEmpty(), code < 128 ? ASK_OK_WARNING : ASK_OK_ERROR);
    ReleaseToMark(rt, m);
    ClearErrorDetail(rt);
}

// ---- Messages ----------------------------------------------------------------------

TextRef BuiltInCatalogue(int part) {
    switch (part) {
        case 0: return Lit(kCatalogueLow);
        case 1: return Lit(kCatalogueMid);
        default: return Lit(kCatalogueHigh);
    }
}

TextRef MessageBuiltIn(TextRef id) {
    // A failed id passes its status through. Only the first four bytes are used as the id.
    if (!id.ok()) return id;
    id = SubText(id, 0, 4);
    if (id.n == 0) return TextEmpty();
    // Ids compare as texts: ids below "0040" search the low text, those below "0090" the mid one,
    // and all others the high one.
    int part = CompareTexts(id, Lit("0040")) < 0 ? 0 : CompareTexts(id, Lit("0090")) < 0 ? 1 : 2;
    TextRef cat = BuiltInCatalogue(part);
    // The id counts only at the start of an entry: first in the text or after
    // a TAB, and followed by the space before the message.
    std::size_t from = 0;
    while (true) {
        std::uint16_t pos = FindText(cat, id, from, SEARCH_QUOTES);
        if (pos == kNotFound) return TextEmpty();
        std::size_t after = std::size_t(pos) + id.n;
        // Without this test, an id such as "1640" would match the digits of "[$]16404" inside
        // entry 0111.
        if ((pos == 0 || cat.p[pos - 1] == '\t') && after < cat.n && cat.p[after] == ' ')
            return ListField(SubText(cat, pos + 5), '\t', 1);
        // When a match is rejected, the search resumes one byte after it.
        from = pos + 1u;
    }
}

TextRef MessageOf(CoreLayer& rt, TextRef id) {
    if (!id.ok()) return id;
    AreaMark m = TakeMark(rt);
    int n = MessageNumber(id);
    // The first message request tries to load the language file; later requests reuse its outcome.
    if (rt.messages.loadState == LANG_NOT_TRIED) LanguageLoad(rt);
    if (n != 0 && rt.messages.loadState == LANG_LOADED) {
        TextRef loaded = LoadedMessage(rt, n);
        if (loaded.ok()) return CopyOut(rt, m, loaded);
    }
    // A message missing from the loaded file uses the default text after the id and its space, as
    // the About box's "0076 ..." does. An id with no text falls back to the built-in catalogue.
    if (n != 0 && id.n > 4) return CopyOut(rt, m, SubText(id, 5));
    return CopyOut(rt, m, MessageBuiltIn(id));
}

std::uint8_t LanguageLoad(CoreLayer& rt, LanguageSupplier supplier, std::intptr_t value) {
    MessageState& ms = rt.messages;
    // Nothing can be loaded before the slot tables exist; try again later.
    if (ms.loadState != LANG_NOT_TRIED || !rt.slots.block) return ms.loadState;
    // The state is marked as tried before loading, so a failed load is not retried.
    ms.loadState = LANG_TRIED;
    AreaMark m = TakeMark(rt);
    TextRef code = SlotGet(rt, 0, 4);
    // Slot (0, 4) holds the language code. When it is empty, the file pattern uses "*" instead,
    // under the folder in slot (0, 5).
    const char* lang = code.n ? TextToC(rt, code) : "*";
    TextRef pattern = PathJoin(rt, SlotGet(rt, 0, 5), FormatText(rt, 15, "QX_LANG_%s.MSJ", lang));
    std::uint16_t before = SlotCount(rt, kLineQueue);
    std::uint16_t n = kReadFailed;
    if (pattern.ok() && FileFind(rt, pattern) == ST_OK) {
        // Of the names FileFind leaves as the last area text, separated by NUL bytes, only the
        // first is loaded.
        TextRef first = ListField(AreaLast(rt), '\0', 1);
        n = FileLoadLines(rt, first, 0, 0, kLineQueue);
    } else if (supplier) {
        n = supplier(rt, value, 0, 0);
        std::uint16_t now = SlotCount(rt, kLineQueue);
        // Trust the queue over the supplier's count.
        n = now > before ? static_cast<std::uint16_t>(now - before) : 0;
    }
    ReleaseToMark(rt, m);
    // The new lines start at the queue's former count, before.
    if (n != kReadFailed && n != 0) LanguageParse(rt, before, n);
    return ms.loadState;
}

void LanguageParse(CoreLayer& rt, std::uint16_t first, std::uint16_t n) {
    MessageState& ms = rt.messages;
    std::uint16_t count = SlotCount(rt, kLineQueue);
    // A first past the end of the queue does nothing, and n is cut to the lines actually present.
    if (first >= count) return;
    if (n > count - first) n = static_cast<std::uint16_t>(count - first);
    AreaMark m = TakeMark(rt);
    // A batch of kMessageEntries lines or more, or one with no free range left, leaves the table
    // as it was. Its lines are still removed below.
    if (n != 0 && n < kMessageEntries && ms.rangeCount < kMessageRanges) {
        MessageRange range;
        range.index = ms.endCount;
        bool started = false;
        TextRef all = TextFail(ST_OUTOFMEMORY);
        // The texts build on a copy of the stored table, so the offsets of earlier ranges stay
        // valid and new offsets continue after them.
        if (AreaCopy(rt, SlotGet(rt, kLanguageTable, kLanguageEntry)) == ST_OK) all = AreaLast(rt);
        AreaMark base = TakeMark(rt);
        for (std::uint16_t i = 0; i < n && all.ok(); ++i) {
            TextRef line = SlotGet(rt, kLineQueue, first + i);
            int id = MessageNumber(line);
            // Lines without a leading digit, or with id 0, are skipped.
            if (id <= 0) continue;
            // Ids must ascend: a repeated or smaller id would shift every
            // later message to the wrong number.
            if (started && id <= range.last) continue;
            // Any area failure ends the batch. Whatever was joined so far is still stored.
            if (AreaCopy(rt, line)) break;
            // The text starts after the id and its space, and each backslash-n pair becomes CR LF.
            TextRef text = ReplaceAll(rt, SubText(AreaLast(rt), 5), Lit("\\n"), Lit("\r\n"));
            if (!text.ok()) break;
            TextRef joined = JoinWith(rt, all, TextEmpty(), text);
            if (!joined.ok()) break;
            if (!started) {
                range.first = static_cast<std::uint16_t>(id);
                started = true;
            }
            range.last = static_cast<std::uint16_t>(id);
            std::uint16_t prev = ms.endCount ? ms.ends[ms.endCount - 1] : 0;
            // Ids skipped within the range get entries equal to the previous end, so they read as
            // empty texts. A full ends table stops adding entries.
            while (ms.endCount - range.index < id - range.first && ms.endCount < kMessageEntries)
                ms.ends[ms.endCount++] = prev;
            if (ms.endCount < kMessageEntries) ms.ends[ms.endCount++] = joined.n;
            // Keeping to base after each line frees that line's temporaries but keeps the growing
            // text.
            all = KeepResult(rt, base, joined);
        }
        if (started && SlotSet(rt, kLanguageTable, kLanguageEntry, all) == ST_OK) {
            ms.ranges[ms.rangeCount++] = range;
            ms.loadState = LANG_LOADED;
        } else {
            // Nothing was stored, so the entries added for this range are dropped.
            ms.endCount = range.index;
        }
    }
    ReleaseToMark(rt, m);
    // The lines are consumed whatever became of them.
    for (std::uint16_t i = 0; i < n; ++i) SlotDelete(rt, kLineQueue, first);
}

std::uint16_t LanguageIndex(CoreLayer& rt) {
    TextRef code = SlotGet(rt, 0, 4);
    // No language code gives index 0, for which LanguageFileName returns the name unchanged.
    if (code.n == 0) return 0;
    return ListFind(Lit(kLanguages), code, ',');
}

TextRef LanguageFileName(CoreLayer& rt, TextRef name, std::uint16_t index) {
    if (!name.ok()) return name;
    // kCurrentLanguage means the language set in slot (0, 4).
    if (index == kCurrentLanguage) index = LanguageIndex(rt);
    AreaMark m = TakeMark(rt);
    if (index == 0) return CopyOut(rt, m, name);
    TextRef base = PathParts(rt, name, PART_DRIVE | PART_DIR | PART_NAME);
    TextRef ext = PathParts(rt, name, PART_EXT);
    // If either part failed, that part's failure is returned.
    if (!base.ok() || !ext.ok()) return KeepResult(rt, m, base.ok() ? ext : base);
    // When the base still has an extension, the call recurses on the base to place the suffix
    // before that inner extension, then adds the outer extension back. With index 2, the suffix is
    // "_es".
    TextRef inner = PathParts(rt, base, PART_EXT);
    if (inner.ok() && inner.n)
        base = LanguageFileName(rt, base, index);
    else
        base = JoinWith(rt, base, TextEmpty(), ListField(Lit(kLanguageSuffixes), ',', index));
    return CopyOut(rt, m, JoinWith(rt, base, TextEmpty(), ext));
}

// ---- Boxes -------------------------------------------------------------------------

namespace {

struct KindInfo {
    const char* caption;  // message id of the default caption
    bool ok, cancel, retry, yes, no;
};

// Indexed by kind. caption is the message id used when the caller passes no caption, and the flags
// mark which buttons the box has.
constexpr KindInfo kKinds[] = {
    {"0014", true, false, false, false, false},  // 0 OK, information
    {"0012", true, false, false, false, false},  // 1 OK, warning
    {"0014", true, true, false, false, false},   // 2 OK and Cancel
    {"0013", true, false, false, false, false},  // 3 OK, error
    {"0012", false, true, true, false, false},   // 4 Retry and Cancel
    {"0014", false, false, false, true, true},   // 5 Yes and No
    {"0014", false, true, false, true, true},    // 6 Yes, No and Cancel
};

char AnswerByte(CoreLayer& rt, int field, char fallback) {
    AreaMark m = TakeMark(rt);
    // Message 0011 holds the answer letters as a ','-list: the first byte of field 1 is Yes and of
    // field 2 is No. 'Y' and 'N' are used when a field is empty or missing.
    TextRef f = ListField(MessageOf(rt, "0011"), ',', field);
    char c = f.ok() && f.n ? f.p[0] : fallback;
    ReleaseToMark(rt, m);
    return c;
}

}  // namespace

char YesByte(CoreLayer& rt) { return AnswerByte(rt, 1, 'Y'); }
char NoByte(CoreLayer& rt) { return AnswerByte(rt, 2, 'N'); }

void SetAskHandler(CoreLayer& rt, AskHandler handler, void* context) {
    rt.messages.askHandler = handler;
    rt.messages.askContext = context;
}

std::uint8_t AskBox(CoreLayer& rt, TextRef text, TextRef caption, std::uint8_t kind) {
    // Kinds past ASK_YES_NO_CANCEL are shown as a plain information box.
    if (kind > ASK_YES_NO_CANCEL) kind = ASK_OK_INFO;
    const KindInfo& info = kKinds[kind];
    AreaMark m = TakeMark(rt);
    if (!text.ok()) text = TextEmpty();
    if (!caption.ok() || caption.n == 0) caption = MessageOf(rt, info.caption);
    if (!caption.ok()) caption = TextEmpty();
    // The record is filled before the box is shown; its answer is added afterwards.
    KeepAsk(rt.messages.lastAsk, text, caption, kind);
    AskButton b;
    if (rt.messages.askHandler) {
        b = rt.messages.askHandler(rt, text, caption, kind, rt.messages.askContext);
    } else {
        // Without a handler the box answers at once: Cancel when it has Cancel, else No when it
        // has No, else OK.
        b = info.cancel ? AskButton::Cancel : info.no ? AskButton::No : AskButton::Ok;
    }
    ReleaseToMark(rt, m);
    std::uint8_t answer;
    // Ok, Retry and Yes all return the Yes letter, No returns the No letter, and anything else
    // returns 3.
    switch (b) {
        case AskButton::Ok:
        case AskButton::Retry:
        case AskButton::Yes: answer = static_cast<std::uint8_t>(YesByte(rt)); break;
        case AskButton::No: answer = static_cast<std::uint8_t>(NoByte(rt)); break;
        default: answer = 3; break;
    }
    rt.messages.lastAsk.answer = answer;
    return answer;
}

int Confirm(CoreLayer& rt, TextRef text) {
    // Only an answer equal to the Yes letter counts as 1.
    return AskBox(rt, text, TextEmpty(), ASK_YES_NO) == static_cast<std::uint8_t>(YesByte(rt))
               ? 1
               : 0;
}

}  // namespace tessera
