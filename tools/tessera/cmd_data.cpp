// tessera data: the data files of an application seen from the command line:
// listing them, dumping and exporting their records, importing records from
// CSV, and checking and rebuilding their indexes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "datafile/recordbuffer.h"
#include "format/masks.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "tools/tessera/commands.h"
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
    "  export FILE [--key K]    the records as CSV, each field as the screens show it\n"
    "  import FILE CSV          adds the records of a CSV file\n"
    "  verify FILE              checks the index against the data file\n"
    "  rebuild FILE             rebuilds the index from the data file\n"
    "\n"
    "'tessera data SUBCOMMAND --help' explains one subcommand.\n"
    "Errors are written as the run-time's messages: '!', the status, a blank and\n"
    "the status's text. Exit status: 0 on success, 1 on failure, 2 for a usage\n"
    "error.\n";

struct Subcommand {
    const char* name;
    int files;         // FILE arguments: 0 or 1
    int extra;         // further positional arguments
    bool takesKey;     // accepts --key K
    const char* help;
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
     "record in the order of key K (default 1), each field in the form the\n"
     "screens show (numbers through their masks, dates in the date format),\n"
     "without the blanks that pad it to its width.\n"},
    {"import", 1, 1, false,
     "usage: tessera data [-C DIR] import FILE CSV\n"
     "\n"
     "Adds one record per line of the CSV file (UTF-8, as export writes it).\n"
     "The header line names the fields, in any order; a name that is no field\n"
     "of the file is an error and nothing is imported. Each value is taken as\n"
     "if typed on a screen; fields without a column or with an empty value\n"
     "stay blank. A line that\n"
     "cannot be stored is reported on standard error with its line number and\n"
     "the message, and the import goes on. At the end the numbers of records\n"
     "stored and refused are printed; the exit status is 1 when a line was\n"
     "refused.\n"},
    {"verify", 1, 0, false,
     "usage: tessera data [-C DIR] verify FILE\n"
     "\n"
     "Checks the file's index against its data file and prints 'ok', or one\n"
     "line per problem found (exit status 1).\n"},
    {"rebuild", 1, 0, false,
     "usage: tessera data [-C DIR] rebuild FILE\n"
     "\n"
     "Rebuilds the file's index from its data file and writes it.\n"},
};

int UsageError(const std::string& what) {
    std::fprintf(stderr, "tessera data: %s\n", what.c_str());
    std::fprintf(stderr, "'tessera data --help' explains the command.\n");
    return 2;
}

std::string ToUtf8(TextRef t) { return platform::Cp1252ToUtf8(t.view()); }

// "!status text", the text on one line.
std::string StatusLine(Runtime& rt, StatusCode st) {
    std::string text;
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

int ReportFailure(Runtime& rt, StatusCode st) {
    std::fprintf(stderr, "%s\n", StatusLine(rt, st).c_str());
    return 1;
}

void ClearErrors(Runtime& rt) {
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
}

bool IsFailure(StatusCode st) { return st >= 122; }

// Starts a run-time on the folder and loads its dictionary.
StatusCode StartWithDictionary(Runtime& rt, const std::string& folder) {
    EvalOptions options;
    options.folder = folder;
    if (StatusCode st = EvalStart(rt, options)) return st;
    ClearErrors(rt);
    AreaMark m = TakeMark(rt);
    TextRef prefix = AppPrefix(rt);
    StatusCode st = ST_OK;
    if (prefix.n < 2) {
        st = RecordErrorText(rt, ST_FILENOTFOUND, TextFromC("*DICC.DAT"), false);
    } else {
        // Files whose line names no folder live in the application folder.
        TextRef dataPath = SlotGet(rt, 0, CFG_DATAPATH);
        st = LoadDictionary(rt, dataPath, prefix, dataPath);
    }
    ReleaseToMark(rt, m);
    return st;
}

// The blanks that pad a value to its field's width come off; text fields
// keep their leading blanks.
std::string Unpad(std::string s, char type) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (type != 'A' && type != 'P') {
        std::size_t i = s.find_first_not_of(' ');
        s.erase(0, i == std::string::npos ? s.size() : i);
    }
    return s;
}

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct CsvRow {
    int line = 0;  // the line the row starts on
    std::vector<std::string> fields;
};

// Parses RFC 4180 text (CRLF or LF line ends). False with *error when a
// quoted field is not closed.
bool ParseCsv(const std::string& text, std::vector<CsvRow>* rows, std::string* error) {
    std::size_t i = 0;
    int line = 1;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // a byte-order mark
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                int openLine = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        *error = "line " + std::to_string(openLine) + ": a quoted field is not closed";
                        return false;
                    }
                    char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                        } else {
                            break;
                        }
                    } else {
                        if (c == '\n') ++line;
                        field += c;
                    }
                }
                // Anything between the closing quote and the separator is kept.
                while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                    field += text[i++];
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                    field += text[i++];
                if (i == text.size() && !field.empty() && field.back() == '\r') field.pop_back();
            }
            row.fields.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == '\r') ++i;
            if (i < text.size() && text[i] == '\n') {
                ++i;
                ++line;
            }
            break;
        }
        // Blank lines are skipped.
        if (!(row.fields.size() == 1 && row.fields[0].empty())) rows->push_back(std::move(row));
    }
    return true;
}

class DataCommand {
public:
    DataCommand(Runtime& rt) : rt_(rt) {}

    // Finds the file named by the argument; 0 with a message when none.
    int FileByName(const std::string& name) {
        std::string cp = platform::Utf8ToCp1252(name);
        int f = 0;
        if (!cp.empty()) {
            AreaMark m = TakeMark(rt_);
            TextRef t = TextView(cp);
            if (t.ok()) f = FileNumberByName(rt_, t);
            ReleaseToMark(rt_, m);
        }
        if (f < 1 || f > FileCount(rt_)) {
            std::fprintf(stderr, "tessera data: the dictionary has no file '%s'\n", name.c_str());
            return 0;
        }
        return f;
    }

    StatusCode Open(int f, std::uint8_t mode) {
        FileLayout layout;
        StatusCode st = FileLayoutOf(rt_, f, &layout);
        if (st == ST_OK) st = DataOpen(rt_, f, layout, mode);
        return IsFailure(st) ? st : ST_OK;
    }

    int List() {
        for (int f = 1; f <= FileCount(rt_); ++f) {
            ClearErrors(rt_);
            AreaMark m = TakeMark(rt_);
            std::string name = ToUtf8(FileName(rt_, f));
            FileLayout layout;
            StatusCode st = FileLayoutOf(rt_, f, &layout);
            if (st == ST_OK) st = Open(f, OPEN_READONLY | OPEN_CURRENT);
            if (st != ST_OK) {
                ReleaseToMark(rt_, m);
                return ReportFailure(rt_, st);
            }
            EngineFile* ef = DataEngine(rt_, f);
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
        if (k < 1 || k > KeyCount(rt_, f)) {
            std::fprintf(stderr, "tessera data: the file has no key %d (it has %d)\n", k, KeyCount(rt_, f));
            return ST_DATAOUTBOUND;
        }
        return ST_OK;
    }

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

    int Export(int f, int k) {
        if (CheckKey(f, k)) return 2;
        if (StatusCode st = Open(f, OPEN_READONLY | OPEN_CURRENT)) return ReportFailure(rt_, st);
        const int fields = FieldCount(rt_, f);
        std::string header;
        for (int n = 1; n <= fields; ++n)
            header += (n > 1 ? "," : "") + CsvField(ToUtf8(FieldName(rt_, f, n)));
        std::printf("%s\r\n", header.c_str());
        StatusCode failed = ST_OK;
        StatusCode st = ForEachRecord(f, k, [&] {
            std::string line;
            for (int n = 1; n <= fields; ++n) {
                char type = FieldType(rt_, f, n);
                TextRef shown = DisplayValue(rt_, type, ReadField(rt_, f, n), FieldWidth(rt_, f, n));
                if (!shown.ok() && !failed) failed = TextStatus(shown);
                if (n > 1) line += ',';
                if (shown.ok()) line += CsvField(Unpad(ToUtf8(shown), type));
            }
            std::printf("%s\r\n", line.c_str());
        });
        DataClose(rt_, f);
        if (!st) st = failed;
        return st ? ReportFailure(rt_, st) : 0;
    }

    int Import(int f, const std::string& csvPath) {
        std::ifstream in(csvPath, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "tessera data: cannot read %s\n", csvPath.c_str());
            return 1;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<CsvRow> rows;
        std::string error;
        if (!ParseCsv(text, &rows, &error)) {
            std::fprintf(stderr, "tessera data: %s: %s\n", csvPath.c_str(), error.c_str());
            return 1;
        }
        if (rows.empty()) {
            std::fprintf(stderr, "tessera data: %s: no header line\n", csvPath.c_str());
            return 1;
        }
        // The column of each field.
        std::vector<int> columnField;
        for (const std::string& h : rows[0].fields) {
            std::string name = platform::Utf8ToCp1252(h);
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            int n = 0;
            AreaMark m = TakeMark(rt_);
            TextRef t = TextView(name);
            if (t.ok() && !name.empty()) n = FieldNumberByName(rt_, f, t);
            ReleaseToMark(rt_, m);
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
        if (StatusCode st = Open(f, OPEN_CURRENT)) return ReportFailure(rt_, st);
        int stored = 0, refused = 0;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const CsvRow& row = rows[r];
            ClearErrors(rt_);
            AreaMark m = TakeMark(rt_);
            StatusCode st = ST_OK;
            std::string problem;
            if (row.fields.size() != columnField.size()) {
                problem = "has " + std::to_string(row.fields.size()) + " values for " +
                          std::to_string(columnField.size()) + " columns";
            } else {
                st = ClearRecord(rt_, f, CLEAR_BLANK);
                for (std::size_t c = 0; c < columnField.size() && !IsFailure(st); ++c) {
                    int n = columnField[c];
                    std::string typed = platform::Utf8ToCp1252(row.fields[c]);
                    // An empty value leaves the field blank (typed input would
                    // make an empty date today's).
                    if (typed.find_first_not_of(' ') == std::string::npos) continue;
                    TextRef value = TextView(typed);
                    if (value.ok())
                        value = InputValue(rt_, FieldType(rt_, f, n), value, FieldWidth(rt_, f, n));
                    st = TextStatus(value);
                    char type = FieldType(rt_, f, n);
                    if (!IsFailure(st) && (type == 'D' || type == 'F') &&
                        TrimText(value, TRIM_BOTH).n == 0) {
                        // A text that is no date reads as no date at all.
                        problem = "field " + ToUtf8(FieldName(rt_, f, n)) + ": '" + row.fields[c] +
                                  "' is not a date";
                        break;
                    }
                    if (!IsFailure(st)) st = SetField(rt_, f, n, value);
                    if (IsFailure(st))
                        problem = "field " + ToUtf8(FieldName(rt_, f, n)) + ": ";
                }
                if (problem.empty() && !IsFailure(st)) st = DataInsert(rt_, f);
                if (IsFailure(st)) problem += StatusLine(rt_, st);
            }
            ReleaseToMark(rt_, m);
            if (problem.empty()) {
                ++stored;
            } else {
                ++refused;
                std::fprintf(stderr, "%s, line %d: %s\n", csvPath.c_str(), row.line, problem.c_str());
            }
        }
        StatusCode st = DataClose(rt_, f);
        std::printf("%d stored, %d refused\n", stored, refused);
        if (IsFailure(st)) return ReportFailure(rt_, st);
        return refused ? 1 : 0;
    }

    int Verify(int f) {
        if (StatusCode st = Open(f, OPEN_READONLY | OPEN_CURRENT)) return ReportFailure(rt_, st);
        std::vector<std::string> problems = DataVerify(rt_, f);
        DataClose(rt_, f);
        if (problems.empty()) {
            std::printf("ok\n");
            return 0;
        }
        for (const std::string& p : problems) std::printf("%s\n", ToUtf8(TextView(p)).c_str());
        return 1;
    }

    int Rebuild(int f) {
        if (StatusCode st = Open(f, OPEN_CURRENT | OPEN_EXCLUSIVE)) return ReportFailure(rt_, st);
        StatusCode st = DataRebuild(rt_, f);
        StatusCode closed = DataClose(rt_, f);
        if (!IsFailure(st)) st = closed;
        if (IsFailure(st)) return ReportFailure(rt_, st);
        std::printf("rebuilt\n");
        return 0;
    }

private:
    Runtime& rt_;
};

}  // namespace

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
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(sub->help, stdout);
            return 0;
        }
        if (sub->takesKey && !std::strcmp(a, "--key")) {
            if (i + 1 >= argc) return UsageError("missing key number after --key");
            const char* v = argv[++i];
            char* end = nullptr;
            long k = std::strtol(v, &end, 10);
            if (!*v || *end || k < 1 || k > 99) return UsageError(std::string("--key takes a key number, not ") + v);
            key = static_cast<int>(k);
            continue;
        }
        if (!std::strcmp(a, "-C") && i + 1 < argc) {
            folder = argv[++i];
            continue;
        }
        if (a[0] == '-' && a[1] != '\0') return UsageError(std::string("unknown option ") + a);
        positional.emplace_back(a);
    }
    const std::size_t wanted = static_cast<std::size_t>(sub->files + sub->extra);
    if (positional.size() != wanted) {
        std::fputs(sub->help, stderr);
        return 2;
    }
    {
        std::error_code ec;
        std::filesystem::path where = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
        if (!ec) folder = where.lexically_normal().string();
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    }

    Runtime rt;
    if (StatusCode st = StartWithDictionary(rt, folder)) {
        if (rt.area.data) return ReportFailure(rt, st);
        std::fprintf(stderr, "tessera data: the run-time did not start: %u\n", unsigned(st));
        return 1;
    }
    DataCommand cmd(rt);
    int f = 0;
    if (sub->files) {
        f = cmd.FileByName(positional[0]);
        if (!f) return 1;
    }
    int rc = 0;
    const std::string name = sub->name;
    if (name == "list") rc = cmd.List();
    else if (name == "dump") rc = cmd.Dump(f, key);
    else if (name == "export") rc = cmd.Export(f, key);
    else if (name == "import") rc = cmd.Import(f, positional[1]);
    else if (name == "verify") rc = cmd.Verify(f);
    else rc = cmd.Rebuild(f);
    std::fflush(stdout);
    return rc;
}

}  // namespace tessera::tool
