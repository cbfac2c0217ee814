// tessera data: the data files of an application seen from the command line:
// listing them, dumping and exporting their records, importing records from
// CSV, and checking and rebuilding their indexes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/options.h"
#include "host/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"
#include "datafile/dictlayout.h"
#include "datafile/backup.h"
#include "datafile/file_check.h"
#include "datafile/reorganise.h"
#include "datafile/recordbuffer.h"
#include "format/masks.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "tools/tessera/commands.h"
#include "tools/tessera/data_csv.h"
#include "tools/tessera/eval_session.h"

namespace tessera::tool {

namespace {

const char kGeneralHelp[] =
    "usage: tessera data [-C DIR] SUBCOMMAND [ARGS...]\n"
    "\n"
    "Works on the data files of the application in DIR (default: the current\n"
    "folder), as its data dictionary describes them. FILE is the name of a\n"
    "file of the dictionary, in any case (e.g. articles), or its number.\n"
    "\n"
    "subcommands:\n"
    "  list                     the files: number, name, record length, records, path\n"
    "  dump FILE [--key K]      the records as stored, in the order of key K\n"
    "  export FILE [--key K]    the records as CSV, each field as it is stored\n"
    "  import FILE CSV          adds the records of a CSV file, as export writes it\n"
    "  verify FILE              checks the data file, its index and journal; repairs nothing\n"
    "  rebuild FILE             rebuilds the index from the data file\n"
    "  unlock FILE [--yes]      shows the file's lock file and its owner, and clears it\n"
    "  reorg [FILE]             reorganises a file (every file without FILE)\n"
    "  backup                   copies the application's folder to its backup folder\n"
    "  restore                  copies the backup folder back over the application's folder\n"
    "\n"
    "'tessera data SUBCOMMAND --help' explains one subcommand.\n"
    "list, dump, export and verify only read: they change no byte of any file.\n"
    "Errors are written as the run-time's messages: '!', the status, a blank and\n"
    "the status's text. Exit status: 0 on success, 1 on failure, 2 for a usage\n"
    "error, 145 when memory ran out.\n";

struct Subcommand {
    const char* name;
    int files;         // FILE arguments: 0 or 1
    int extra;         // further positional arguments
    bool takesKey;     // accepts --key K
    const char* help;
    bool takesCp1252 = false;  // accepts --cp1252
};

const Subcommand kSubcommands[] = {
    {"list", 0, 0, false,
     "usage: tessera data [-C DIR] list\n"
     "\n"
     "One line per file of the dictionary: its number, name, record length,\n"
     "number of live records and the path of its data file, separated by\n"
     "' | '. A data file that does not exist yet counts 0 records.\n"},
    {"dump", 1, 0, true,
     "usage: tessera data [-C DIR] dump FILE [--key K]\n"
     "\n"
     "One line per live record in the order of key K (default 1): the record\n"
     "number, then each field's bytes exactly as stored (Windows-1252 shown as\n"
     "UTF-8), separated by ' | '.\n"},
    {"export", 1, 0, true,
     "usage: tessera data [-C DIR] export FILE [--key K]\n"
     "\n"
     "Writes the live records as CSV (RFC 4180: CRLF line ends, a field quoted\n"
     "when it holds a comma, a quote, CR or LF, quotes doubled) in UTF-8 to\n"
     "standard output: a header line of the field names, then one line per\n"
     "record in the order of key K (default 1), each field as it is stored:\n"
     "texts without the blanks that pad them on the right, numbers with every\n"
     "stored decimal and '.' before the decimals, dates as yyyymmdd, yes/no\n"
     "fields as 1 or 0. A backslash is written \\\\, a control character (NUL,\n"
     "TAB, CR, LF...) or a byte that Windows-1252 leaves unassigned as \\xHH.\n"
     "'import' reads this back to the same stored bytes.\n"},
    {"import", 1, 1, false,
     "usage: tessera data [-C DIR] import FILE CSV [--cp1252]\n"
     "\n"
     "Adds one record per line of the CSV file, written as export writes it\n"
     "(UTF-8; with --cp1252 the file is read as Windows-1252). The header line\n"
     "names the fields, in any order; a name that is no field of the file is\n"
     "an error and nothing is imported. Fields without a column or with an\n"
     "empty value stay blank; dates may also be written yyyy-mm-dd.\n"
     "A value that cannot be stored exactly as written (a text longer than its\n"
     "field, a number with more decimals than its field keeps or too large for\n"
     "it, a text that is no number or no date, a character that Windows-1252\n"
     "lacks), an empty key 1 and a key 1 that is already stored refuse the\n"
     "whole line: it is reported on standard error with its line, column and\n"
     "the reason, nothing of it is stored, and the import goes on. At the end\n"
     "the numbers of records stored and refused are printed; the exit status\n"
     "is 1 when a line was refused.\n",
     true},
    {"verify", 1, 0, false,
     "usage: tessera data [-C DIR] verify FILE\n"
     "\n"
     "Checks the data file, its index and its journal as they are on disk,\n"
     "without changing them, and prints 'ok', or one line per fault found\n"
     "(which key, which entry of its list counted from 1, which record counted\n"
     "from 0) with exit status 1. 'rebuild' repairs an index.\n"},
    {"rebuild", 1, 0, false,
     "usage: tessera data [-C DIR] rebuild FILE\n"
     "\n"
     "Rebuilds the file's index from its data file and writes it. A data file\n"
     "that does not fit the dictionary's record length is refused.\n"},
    {"unlock", 1, 0, false,
     "usage: tessera data [-C DIR] unlock FILE [--yes]\n"
     "\n"
     "Shows the lock file that an exclusive open of FILE left (FILE.lock beside\n"
     "the data file) and the process that owns it, then removes it. A lock file\n"
     "whose owner on this machine no longer runs is removed at once; when the\n"
     "owner may still run (it runs here, runs on another machine, or is not\n"
     "recorded) the command asks first, unless --yes is given. Exit status: 0\n"
     "when no lock file is left, 1 when it stays.\n"},
    {"reorg", 0, 0, false,
     "usage: tessera data [-C DIR] reorg [FILE]\n"
     "\n"
     "Reorganises FILE, or every file of the dictionary: its live records are\n"
     "copied in their order into a new file without the deleted ones, which\n"
     "then replaces the data file in one step, and the index is rebuilt. The\n"
     "file must not be open anywhere else (175). A FILE.TMP left by a\n"
     "reorganisation that did not finish is refused (163): it may hold the only\n"
     "complete copy of the records. Any failure leaves the data file as it was.\n"
     "Prints one line per file: its name and its records.\n"},
    {"backup", 0, 0, false,
     "usage: tessera data [-C DIR] backup\n"
     "\n"
     "Copies every file of the application's folder (not its lock files and\n"
     "temporary files) to its backup folder, Backups, made when missing. The\n"
     "copies are complete and flushed before any file of the backup folder is\n"
     "replaced.\n"},
    {"restore", 0, 0, false,
     "usage: tessera data [-C DIR] restore\n"
     "\n"
     "Copies every file of the backup folder back over the application's\n"
     "folder, once all copies are complete. Refused (175) while any process has\n"
     "a data file of the application open.\n"},
};

// Prints the reason and a pointer to the general help on standard error, and returns 2, the exit
// status this command uses for a usage error.
int UsageError(const std::string& what) {
    std::fprintf(stderr, "tessera data: %s\n", what.c_str());
    std::fprintf(stderr, "'tessera data --help' explains the command.\n");
    return 2;
}

// Texts of the run-time are Windows-1252; every text that reaches the terminal passes through here
// to become UTF-8.
std::string ToUtf8(TextRef t) { return platform::Cp1252ToUtf8(t.view()); }

// "!status text", the text on one line.
std::string StatusLine(Runtime& rt, StatusCode st) {
    // Builds the text on one line: each run of CR and LF becomes one blank, and trailing blanks
    // are cut. For example, status 130 with the text "A\r\nB\r\n" goes "A", "A ", "A B", "A B "
    // and ends as "!130 A B".
    std::string text;
    // ErrorText takes memory from the run-time's area, so the mark is taken first and released
    // once the text is copied into the std::string.
    AreaMark m = TakeMark(rt);
    for (char c : ToUtf8(ErrorText(rt, st))) {
        if (c == '\r' || c == '\n') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    ReleaseToMark(rt, m);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return "!" + std::to_string(st) + " " + text;
}

// Always returns 1, so callers can return its result as their exit status.
int ReportFailure(Runtime& rt, StatusCode st) {
    std::fprintf(stderr, "%s\n", StatusLine(rt, st).c_str());
    return 1;
}

// Called before each step that may record an error, so that a later StatusLine reports what that
// step recorded.
void ClearErrors(Runtime& rt) {
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
}

// Statuses below 122 do not count as failures. Open and ForEachRecord fold them into ST_OK, and
// Import and Rebuild test only IsFailure.
bool IsFailure(StatusCode st) { return st >= 122; }

// Starts a run-time on the folder and loads its dictionary.
StatusCode StartWithDictionary(Runtime& rt, const std::string& folder) {
    EvalOptions options;
    options.folder = folder;
    options.openDataFiles = false;  // each command opens only its own file
    // A failure here leaves the dictionary unloaded; CmdData then checks whether the run-time's
    // area exists before it formats the status with StatusLine.
    if (StatusCode st = EvalStart(rt, options)) return st;
    ClearErrors(rt);
    AreaMark m = TakeMark(rt);
    TextRef prefix = AppPrefix(rt);
    StatusCode st = ST_OK;
    // A prefix of fewer than 2 characters is reported as file not found, with "*DICC.DAT" as the
    // error's text.
    if (prefix.n < 2) {
        st = RecordErrorText(rt, ST_FILENOTFOUND, TextFromC("*DICC.DAT"), false);
    } else {
        // Files whose line names no folder live in the application folder.
        TextRef dataPath = SlotGet(rt, 0, CFG_DATAPATH);
        st = LoadDictionary(rt, dataPath, prefix, dataPath);
    }
    // The mark taken before AppPrefix is released on both branches; the status of the load passes
    // through unchanged.
    ReleaseToMark(rt, m);
    return st;
}

// One method per subcommand, each returning the process exit status. The methods share only the
// run-time reference. Every TakeMark is paired with a ReleaseToMark on each path, so the
// run-time's area does not grow from one file or record to the next.
class DataCommand {
public:
    DataCommand(Runtime& rt) : rt_(rt) {}

    // Finds the file named by the argument; 0 with a message when none.
    int FileByName(const std::string& name) {
        // The name is matched in Windows-1252. An empty conversion, or a TextView that fails,
        // leaves f at 0 and ends in the message below.
        std::string cp = platform::Utf8ToCp1252(name);
        int f = 0;
        if (!cp.empty()) {
            AreaMark m = TakeMark(rt_);
            TextRef t = TextView(cp);
            if (t.ok()) f = FileNumberByName(rt_, t);
            ReleaseToMark(rt_, m);
        }
        // Also refuses any number that FileNumberByName gives outside 1..FileCount.
        if (f < 1 || f > FileCount(rt_)) {
            std::fprintf(stderr, "tessera data: the dictionary has no file '%s'\n", name.c_str());
            return 0;
        }
        return f;
    }

    // Fetches the file's layout, then opens it with the given mode. A status below 122 counts as
    // success, so callers can test the result for non-zero only.
    StatusCode Open(int f, std::uint8_t mode) {
        FileLayout layout;
        StatusCode st = FileLayoutOf(rt_, f, &layout);
        if (st == ST_OK) st = DataOpen(rt_, f, layout, mode);
        return IsFailure(st) ? st : ST_OK;
    }

    // Opens each file read-only in turn and closes it before the next one. The first file that
    // fails ends the listing with exit 1, and the lines already printed stay.
    int List() {
        for (int f = 1; f <= FileCount(rt_); ++f) {
            ClearErrors(rt_);
            AreaMark m = TakeMark(rt_);
            std::string name = ToUtf8(FileName(rt_, f));
            FileLayout layout;
            // The layout is fetched here as well as inside Open because the printed path comes
            // from it.
            StatusCode st = FileLayoutOf(rt_, f, &layout);
            if (st == ST_OK) st = Open(f, OPEN_READONLY | OPEN_CURRENT);
            if (st != ST_OK) {
                ReleaseToMark(rt_, m);
                return ReportFailure(rt_, st);
            }
            EngineFile* ef = DataEngine(rt_, f);
            // No engine for the file counts 0 live records.
            unsigned live = ef ? ef->live : 0;
            std::printf("%d | %s | %d | %u | %s\n", f, name.c_str(), RecordLength(rt_, f), live,
                        ToUtf8(TextView(platform::HostPath(layout.dataPath))).c_str());
            DataClose(rt_, f);
            ReleaseToMark(rt_, m);
        }
        return 0;
    }

    // Calls each(record) for every live record in the order of key k.
    template <typename Each>
    StatusCode ForEachRecord(int f, int k, Each each) {
        // The walk selects key k, moves to the first record and then to each next one while the
        // status stays ST_OK. Each call of each() gets its own mark, so what GetField takes is
        // freed per record. The status that stops the walk counts as success unless it is 122 or
        // above.
        StatusCode st = DataSelectKey(rt_, f, k);
        if (IsFailure(st)) return st;
        st = DataMove(rt_, f, MOVE_FIRST);
        while (st == ST_OK) {
            AreaMark m = TakeMark(rt_);
            each();
            ReleaseToMark(rt_, m);
            st = DataMove(rt_, f, MOVE_NEXT);
        }
        return IsFailure(st) ? st : ST_OK;
    }

    StatusCode CheckKey(int f, int k) {
        // --key is already limited to 1..99 in CmdData; this check holds it to the keys the file
        // really has. A non-zero result makes Dump and Export return 2, a usage error.
        if (k < 1 || k > KeyCount(rt_, f)) {
            std::fprintf(stderr, "tessera data: the file has no key %d (it has %d)\n", k, KeyCount(rt_, f));
            return ST_DATAOUTBOUND;
        }
        return ST_OK;
    }

    // Opens the file read-only and prints each live record as its record number followed by each
    // field's current image. A record 5 with the fields "AB" and "7" prints "5 | AB | 7". The file
    // is closed before any failure is reported.
    int Dump(int f, int k) {
        if (CheckKey(f, k)) return 2;
        if (StatusCode st = Open(f, OPEN_READONLY | OPEN_CURRENT)) return ReportFailure(rt_, st);
        const int fields = FieldCount(rt_, f);
        StatusCode st = ForEachRecord(f, k, [&] {
            std::string line = std::to_string(DataCurrentRecord(rt_, f));
            for (int n = 1; n <= fields; ++n) line += " | " + ToUtf8(GetField(rt_, f, n, IMAGE_CURRENT));
            std::printf("%s\n", line.c_str());
        });
        DataClose(rt_, f);
        return st ? ReportFailure(rt_, st) : 0;
    }

    // Writes the header of the field names, then one CSV line per record with CRLF ends. Each
    // value is first turned into its export form by field type (ExportValue), then quoted when
    // needed (CsvField).
    int Export(int f, int k) {
        if (CheckKey(f, k)) return 2;
        if (StatusCode st = Open(f, OPEN_READONLY | OPEN_CURRENT)) return ReportFailure(rt_, st);
        const int fields = FieldCount(rt_, f);
        std::string header;
        for (int n = 1; n <= fields; ++n)
            header += (n > 1 ? "," : "") + CsvField(ToUtf8(FieldName(rt_, f, n)));
        std::printf("%s\r\n", header.c_str());
        StatusCode st = ForEachRecord(f, k, [&] {
            std::string line;
            for (int n = 1; n <= fields; ++n) {
                if (n > 1) line += ',';
                line += CsvField(ExportValue(GetField(rt_, f, n, IMAGE_CURRENT).view(), FieldType(rt_, f, n)));
            }
            std::printf("%s\r\n", line.c_str());
        });
        DataClose(rt_, f);
        return st ? ReportFailure(rt_, st) : 0;
    }

    // Reads the whole CSV, maps its header to fields, opens the file read-write and stores the
    // rows one by one. A row that is refused is reported and skipped. A failure of the file itself
    // ends the import. Any problem found before the file is opened stores nothing.
    int Import(int f, const std::string& csvPath, bool cp1252) {
        std::string text;
        // A folder gets its own message here, before any attempt to open it as a stream.
        if (platform::IsFolder(csvPath)) {
            std::fprintf(stderr, "tessera data: cannot read %s: it is a folder\n", csvPath.c_str());
            return 1;
        }
        {
            std::ifstream in(csvPath, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "tessera data: cannot read %s: %s\n", csvPath.c_str(), std::strerror(errno));
                return 1;
            }
            std::ostringstream all;
            all << in.rdbuf();
            // Only a hard read error of the stream stops the import here.
            if (in.bad()) {
                std::fprintf(stderr, "tessera data: cannot read %s\n", csvPath.c_str());
                return 1;
            }
            text = all.str();
        }
        std::vector<CsvRow> rows;
        std::string error;
        if (!ParseCsv(text, &rows, &error)) {
            std::fprintf(stderr, "tessera data: %s: %s\n", csvPath.c_str(), error.c_str());
            return 1;
        }
        // rows[0] is always the header; its line number is used in the messages about columns.
        if (rows.empty()) {
            std::fprintf(stderr, "tessera data: %s: no header line\n", csvPath.c_str());
            return 1;
        }
        // The field of each column.
        std::vector<int> columnField;
        // Each header name is converted to Windows-1252 and its ASCII letters are uppercased
        // before the lookup, so "price" and "Price" both look up "PRICE". Other letters are left
        // as they are.
        for (const std::string& h : rows[0].fields) {
            std::string name = platform::Utf8ToCp1252(h);
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            int n = 0;
            AreaMark m = TakeMark(rt_);
            TextRef t = TextView(name);
            if (t.ok() && !name.empty()) n = FieldNumberByName(rt_, f, t);
            ReleaseToMark(rt_, m);
            // An unknown name or a repeated field ends the command before the file is opened, so
            // nothing is stored.
            if (n < 1) {
                std::fprintf(stderr, "tessera data: %s, line %d: '%s' is no field of the file\n",
                             csvPath.c_str(), rows[0].line, h.c_str());
                return 1;
            }
            for (int used : columnField)
                if (used == n) {
                    std::fprintf(stderr, "tessera data: %s, line %d: the field '%s' is named twice\n",
                                 csvPath.c_str(), rows[0].line, h.c_str());
                    return 1;
                }
            columnField.push_back(n);
        }
        // Opened without OPEN_READONLY, since records will be inserted.
        if (StatusCode st = Open(f, OPEN_CURRENT)) return ReportFailure(rt_, st);
        if (EngineFile* ef = DataEngine(rt_, f); ef && !ef->misfit.empty()) {
            // Nothing can be stored in a file the dictionary does not fit.
            RecordErrorText(rt_, ST_BADINPUTDATA, TextView(ef->misfit), false);
            DataClose(rt_, f);
            return ReportFailure(rt_, ST_BADINPUTDATA);
        }
        // The column of the first field of key 1, for a refused key.
        int keyColumn = 0;
        {
            KeyFieldList keyFields = KeyFields(rt_, f, 1);
            // Takes the first column, in column order, that holds any field of key 1. For example,
            // with columns for fields 4, 2 and 7 and key 1 made of fields 2 and 7, keyColumn
            // becomes 2. It stays 0 when no column holds a field of key 1, and then no column is
            // named for a key problem.
            for (std::size_t c = 0; c < columnField.size() && !keyColumn; ++c)
                for (int i = 0; i < keyFields.count; ++i)
                    if (keyFields.field[i] == columnField[c]) keyColumn = static_cast<int>(c + 1);
        }
        const std::uint32_t length = static_cast<std::uint32_t>(RecordLength(rt_, f));
        int stored = 0, refused = 0;
        StatusCode failed = ST_OK;
        // The loop also stops at the first failure of the file; the rows after it are neither
        // stored nor counted.
        for (std::size_t r = 1; r < rows.size() && !failed; ++r) {
            const CsvRow& row = rows[r];
            ClearErrors(rt_);
            int column = 0;
            std::string problem;
            // The record starts as blanks, so every field without a column keeps blanks.
            std::string record(length, ' ');
            // A row with the wrong number of values is refused with column 0, so its message names
            // no column.
            if (row.fields.size() != columnField.size()) {
                problem = "has " + std::to_string(row.fields.size()) + " values for " +
                          std::to_string(columnField.size()) + " columns";
            } else {
                // The first value that cannot be stored stops this row; column is 1-based.
                for (std::size_t c = 0; c < columnField.size() && problem.empty(); ++c) {
                    const int n = columnField[c];
                    std::string bytes, reason;
                    if (!ImportValue(rt_, row.fields[c], FieldType(rt_, f, n), FieldWidth(rt_, f, n), cp1252,
                                     &bytes, &reason)) {
                        column = static_cast<int>(c + 1);
                        problem = ToUtf8(FieldName(rt_, f, n)) + ": " + reason;
                    } else {
                        // Exactly bytes.size() bytes are replaced by as many, so the record keeps
                        // its length.
                        record.replace(static_cast<std::size_t>(FieldOffset(rt_, f, n)), bytes.size(), bytes);
                    }
                }
            }
            // Only a row whose every value converted is handed to StoreRow, which may still refuse
            // its key.
            if (problem.empty()) problem = StoreRow(f, record, &column, keyColumn, &failed);
            if (problem.empty()) {
                ++stored;
                continue;
            }
            ++refused;
            std::string where = csvPath + ", line " + std::to_string(row.line);
            if (column) where += ", column " + std::to_string(column);
            std::fprintf(stderr, "%s: %s\n", where.c_str(), problem.c_str());
        }
        // The file is closed and the totals are printed even after a failure.
        StatusCode st = DataClose(rt_, f);
        std::printf("%d stored, %d refused\n", stored, refused);
        // A failure from StoreRow was already printed with its row and takes precedence over the
        // status of the close.
        if (failed) return 1;  // reported with its row
        if (IsFailure(st)) return ReportFailure(rt_, st);
        // Exit 1 when any row was refused, even though the others were stored.
        return refused ? 1 : 0;
    }

    // Stores one record's bytes unless its key 1 is empty or already
    // stored; the problem, or empty when stored. An error of the file
    // itself goes to *failed (the import ends).
    std::string StoreRow(int f, const std::string& record, int* column, int keyColumn, StatusCode* failed) {
        std::string problem;
        AreaMark m = TakeMark(rt_);
        // The record is cleared, given the row's bytes as its current image, and key 1 is read
        // from that image.
        StatusCode st = ClearRecord(rt_, f, CLEAR_BLANK);
        if (!IsFailure(st)) st = PutImage(rt_, f, IMAGE_CURRENT, TextView(record));
        if (!IsFailure(st)) {
            std::string key = DataKeyValue(rt_, f, 1, IMAGE_CURRENT);
            // A key of only blanks, or of no bytes at all, counts as empty.
            if (key.find_first_not_of(' ') == std::string::npos) {
                *column = keyColumn;
                problem = "the key is empty";
            } else {
                // ST_OK from DataLocate means the key is found. Another status below 122 means it
                // is not found, and the insert goes on.
                StatusCode found = DataLocate(rt_, f, 1, key, 0);
                if (found == ST_OK) {
                    *column = keyColumn;
                    problem = "the key '" + ToUtf8(TextView(key)) + "' is already stored";
                } else if (IsFailure(found)) {
                    st = found;
                }
            }
        }
        if (problem.empty() && !IsFailure(st)) st = DataInsert(rt_, f);
        // A failure from the clear, the put, the locate or the insert becomes both the row's
        // problem and *failed, which ends Import. Key problems never set *failed.
        if (problem.empty() && IsFailure(st)) {
            problem = StatusLine(rt_, st);
            *failed = st;
        }
        ReleaseToMark(rt_, m);
        return problem;
    }

    // Works from the layout's paths without opening the file through DataOpen. A status of 122 or
    // above from CheckDataFile is reported as a failure. Otherwise the list of faults decides
    // between "ok" with exit 0 and one line per fault with exit 1.
    int Verify(int f) {
        FileLayout layout;
        StatusCode st = FileLayoutOf(rt_, f, &layout);
        if (IsFailure(st)) return ReportFailure(rt_, st);
        std::vector<std::string> faults = CheckDataFile(rt_, layout, &st);
        if (IsFailure(st)) return ReportFailure(rt_, st);
        if (faults.empty()) {
            std::printf("ok\n");
            return 0;
        }
        for (const std::string& p : faults) std::printf("%s\n", ToUtf8(TextView(p)).c_str());
        return 1;
    }

    // Opens the file exclusively and rebuilds its index. The file is closed even when the rebuild
    // failed, and the rebuild's failure is reported in preference to that of the close.
    int Rebuild(int f) {
        if (StatusCode st = Open(f, OPEN_CURRENT | OPEN_EXCLUSIVE)) return ReportFailure(rt_, st);
        StatusCode st = DataRebuild(rt_, f);
        StatusCode closed = DataClose(rt_, f);
        if (!IsFailure(st)) st = closed;
        if (IsFailure(st)) return ReportFailure(rt_, st);
        std::printf("rebuilt\n");
        return 0;
    }

    // Prints the lock file's description first. With no lock file the exit is 0. A lock whose
    // owner is Gone is removed without asking. Any other owner needs --yes or an answer starting
    // with y or Y; end of input counts as no.
    int Unlock(int f, bool yes) {
        FileLayout layout;
        if (StatusCode st = FileLayoutOf(rt_, f, &layout)) return ReportFailure(rt_, st);
        LockFileInfo info = LockFileRead(layout.lockPath);
        std::printf("%s\n", ToUtf8(TextView(LockFileDescribe(layout.lockPath, info))).c_str());
        if (info.owner == LockOwner::None) return 0;
        // Exit 1 both when the lock is left in place and when its removal fails.
        if (info.owner != LockOwner::Gone && !yes) {
            std::printf("The owner may still use the file. Remove the lock file? [y/N] ");
            std::fflush(stdout);
            char answer[16] = {};
            if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y')) {
                std::printf("\nleft in place\n");
                return 1;
            }
        }
        if (!LockFileClear(layout.lockPath, info)) {
            std::fprintf(stderr, "%s: the lock file could not be removed\n",
                         platform::HostPath(layout.lockPath).c_str());
            return 1;
        }
        std::printf("removed\n");
        return 0;
    }

    int Reorg(int only) {
        // only is 0 when no FILE was given, and then the range covers every file of the
        // dictionary, 1..FileCount.
        const int first = only ? only : 1, last = only ? only : FileCount(rt_);
        for (int f = first; f <= last; ++f) {
            ClearErrors(rt_);
            StatusCode st = ReorganiseFile(rt_, f);
            // The first failure ends the command; files already reorganised stay so, and their
            // lines are already printed.
            if (IsFailure(st)) return ReportFailure(rt_, st);
            AreaMark m = TakeMark(rt_);
            std::string name = ToUtf8(FileName(rt_, f));
            ReleaseToMark(rt_, m);
            FileLayout layout;
            unsigned live = 0;
            // The live records are counted by opening the new file read-only. A missing data file,
            // or an open that fails, prints 0.
            if (FileLayoutOf(rt_, f, &layout) == ST_OK && platform::PathExists(layout.dataPath) &&
                Open(f, OPEN_READONLY | OPEN_CURRENT) == ST_OK) {
                if (EngineFile* ef = DataEngine(rt_, f)) live = ef->live;
                DataClose(rt_, f);
            }
            std::printf("%s: %u records\n", name.c_str(), live);
        }
        return 0;
    }

    // The flag selects the direction of the copy; in both directions the backup folder is the one
    // named on output.
    int Copy(bool restore) {
        ClearErrors(rt_);
        StatusCode st = CopyFolder(rt_, restore);
        if (IsFailure(st)) return ReportFailure(rt_, st);
        std::string where = ToUtf8(TextView(ShownPath(BackupFolder(rt_))));
        std::printf(restore ? "restored from %s\n" : "backed up to %s\n", where.c_str());
        return 0;
    }

private:
    Runtime& rt_;
};

}  // namespace

// Arguments are read in two passes. Before the subcommand, only --help/-h and -C are taken. After
// it, the options that subcommand accepts and the positional arguments are taken.
int CmdData(int argc, char** argv) {
    std::string folder;
    int i = 0;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kGeneralHelp, stdout);
            return 0;
        }
        if (!std::strcmp(a, "-C")) {
            if (i + 1 >= argc) return UsageError("missing folder after -C");
            folder = argv[++i];
            continue;
        }
        // Any other argument starting with '-' before the subcommand is a usage error.
        if (a[0] == '-') return UsageError(std::string("unknown option ") + a);
        break;
    }
    if (i >= argc) return UsageError("no subcommand given");
    const Subcommand* sub = nullptr;
    for (const Subcommand& s : kSubcommands)
        if (!std::strcmp(argv[i], s.name)) sub = &s;
    if (!sub) return UsageError(std::string("unknown subcommand ") + argv[i]);
    ++i;

    std::vector<std::string> positional;
    int key = 1;
    bool cp1252 = false;
    bool yes = false;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        // --yes is taken only by unlock; for the other subcommands it falls through to "unknown
        // option".
        if (!std::strcmp(sub->name, "unlock") && !std::strcmp(a, "--yes")) {
            yes = true;
            continue;
        }
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(sub->help, stdout);
            return 0;
        }
        if (sub->takesKey && !std::strcmp(a, "--key")) {
            if (i + 1 >= argc) return UsageError("missing key number after --key");
            const char* v = argv[++i];
            char* end = nullptr;
            long k = std::strtol(v, &end, 10);
            // The whole argument must be a decimal number from 1 to 99: "3x" and "0" are refused.
            if (!*v || *end || k < 1 || k > 99) return UsageError(std::string("--key takes a key number, not ") + v);
            key = static_cast<int>(k);
            continue;
        }
        if (sub->takesCp1252 && !std::strcmp(a, "--cp1252")) {
            cp1252 = true;
            continue;
        }
        // -C is also accepted after the subcommand. A -C with nothing after it reaches the
        // "unknown option" check below.
        if (!std::strcmp(a, "-C") && i + 1 < argc) {
            folder = argv[++i];
            continue;
        }
        // A lone "-" is kept as a positional argument.
        if (a[0] == '-' && a[1] != '\0') return UsageError(std::string("unknown option ") + a);
        positional.emplace_back(a);
    }
    const std::size_t wanted = static_cast<std::size_t>(sub->files + sub->extra);
    // reorg declares no FILE but also accepts exactly one, which then names the only file to
    // reorganise.
    const bool optionalFile = !std::strcmp(sub->name, "reorg") && positional.size() == 1;
    if (positional.size() != wanted && !optionalFile) {
        std::fputs(sub->help, stderr);
        return 2;
    }
    {
        std::error_code ec;
        // The folder is made absolute and normalised. If that fails, the folder is kept as given.
        // A trailing '/' that lexically_normal keeps is removed, except for "/" itself, so
        // "apps/shop/" becomes an absolute path ending in "apps/shop".
        std::filesystem::path where = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
        if (!ec) folder = where.lexically_normal().string();
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    }

    Runtime rt;
    LogDataToStderr(rt);
    if (StatusCode st = StartWithDictionary(rt, folder)) {
        // StatusLine needs the run-time's area, so without one only the bare status number is
        // printed.
        if (rt.area.data) return ReportFailure(rt, st);
        std::fprintf(stderr, "tessera data: the run-time did not start: %u\n", unsigned(st));
        return 1;
    }
    DataCommand cmd(rt);
    int f = 0;
    // FILE is resolved before any subcommand runs, so an unknown name stops the command with exit
    // 1 and opens nothing.
    if (sub->files || optionalFile) {
        f = cmd.FileByName(positional[0]);
        if (!f) return 1;
    }
    int rc = 0;
    const std::string name = sub->name;
    // The subcommand's name selects its method; rebuild is the only name left for the last branch.
    if (name == "list") rc = cmd.List();
    else if (name == "dump") rc = cmd.Dump(f, key);
    else if (name == "export") rc = cmd.Export(f, key);
    else if (name == "import") rc = cmd.Import(f, positional[1], cp1252);
    else if (name == "verify") rc = cmd.Verify(f);
    else if (name == "unlock") rc = cmd.Unlock(f, yes);
    else if (name == "reorg") rc = cmd.Reorg(f);
    else if (name == "backup" || name == "restore") rc = cmd.Copy(name == "restore");
    else rc = cmd.Rebuild(f);
    // Standard output is flushed before the exit status is returned.
    std::fflush(stdout);
    return rc;
}


}  // namespace tessera::tool
