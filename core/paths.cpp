/*
 * Builds, splits and resolves path texts in the string area, and asks the platform layer about
 * files and folders. Each function that builds text takes a mark, builds scratch strings and keeps
 * only its result with KeepResult. Paths are turned into backslash form first. Folder kinds are
 * read from the configuration slots of table 0, or from the current folder. ExpandPathMacros
 * replaces folder and environment macros and passes what is left to the configuration macros.
 */
#include "core/paths.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/errors.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "platform/files.h"

namespace tessera {

namespace {

// Item 1 of the kind words is empty because the list starts with a comma.
constexpr char kKindWords[] = ",FD,DIR,NDX,TMP,TXT";
constexpr char kKindExtensions[] = "PPN,PAN,STP,DAT,DAT,PDC,PRX,QXA,PMT,PDF,TXT,PDI,HLP,CFG";
constexpr char kEnvNames[] =
    "ALLUSERSPROFILE,APPDATA,CommonProgramFiles,HOMEDRIVE,HOMEPATH,ProgramFiles,SYSTEMDRIVE,"
    "SystemRoot,TEMP,USERPROFILE";
// This caps the repeat loops in PathResolve and ExpandPathMacros, so a text that never settles
// still ends.
constexpr int kMacroRounds = 256;

TextRef Lit(const char* s) { return TextFromC(s); }

// A copy of a path with every '/' turned into '\'.
TextRef Backslashed(CoreLayer& rt, TextRef path) {
    // A path with no '/' is returned as given, and nothing is built in the area.
    if (!path.ok() || FindChar(path, '/') == kNotFound) return path;
    return TranslateChars(rt, path, Lit("/"), Lit("\\"));
}

bool HasWildcards(TextRef t) { return FindAnyChar(t, Lit("*?")) != kNotFound; }

bool SameName(TextRef a, const char* b) {
    TextRef t = Lit(b);
    if (a.n != t.n) return false;
    for (std::size_t i = 0; i < a.n; ++i)
        if ((a.at(i) | 0x20) != (t.at(i) | 0x20)) return false;
    return true;
}

std::string InsideForm(std::string v) {
    std::replace(v.begin(), v.end(), '/', '\\');
    return v;
}

// An environment value of a macro name. A Linux session rarely sets the
// Windows names, so the temporary folder, the home folder and the settings
// folder stand in for TEMP, USERPROFILE / HOMEPATH and APPDATA when unset.
TextRef MacroEnvValue(CoreLayer& rt, TextRef name) {
    TextRef v = EnvValue(rt, name);
    // The fallbacks apply only when the variable is unset or empty; a failed read is returned
    // unchanged.
    if (!v.ok() || v.n) return v;
    std::string out, home;
    bool hasHome = platform::EnvGet("HOME", &home) && !home.empty();
    if (SameName(name, "TEMP")) {
        out = platform::TempFolder();
    } else if (SameName(name, "USERPROFILE") || SameName(name, "HOMEPATH")) {
        if (hasHome) out = InsideForm(home);
    } else if (SameName(name, "APPDATA")) {
        std::string config;
        if (platform::EnvGet("XDG_CONFIG_HOME", &config) && !config.empty())
            out = InsideForm(config);
        else if (hasHome)
            out = InsideForm(home) + "\\.config";
    }
    // A fallback that is empty, or too long for a text, leaves the empty environment value.
    if (out.empty() || out.size() > kMaxText) return v;
    return AreaText(rt, out);
}

}  // namespace

// ---- Joining and splitting ------------------------------------------------------

TextRef PathJoin(CoreLayer& rt, TextRef folder, TextRef name) {
    if (!folder.ok()) return folder;
    if (!name.ok()) return name;
    AreaMark m = TakeMark(rt);
    folder = Backslashed(rt, folder);
    name = Backslashed(rt, name);
    // Folder "C:\Data" and name "x.txt" give "C:\Data\x.txt". Folder "C:\Data\" gives the same
    // result, with no doubled backslash.
    bool slash = folder.n != 0 && folder.p[folder.n - 1] != '\\' && name.n != 0 &&
                 name.p[0] != '\\';
    TextRef out = JoinWith(rt, folder, slash ? Lit("\\") : TextEmpty(), name);
    // JoinWith leaves out the separator when either side is empty.
    return KeepResult(rt, m, out);
}

TextRef PathJoinExt(CoreLayer& rt, TextRef base, TextRef ext) {
    // Unlike PathJoin, this leaves slashes as they are.
    return JoinWith(rt, base, Lit("."), ext);
}

TextRef PathParts(CoreLayer& rt, TextRef path, int flags) {
    if (!path.ok()) return path;
    AreaMark m = TakeMark(rt);
    TextRef p = Backslashed(rt, path);
    if (!p.ok()) return KeepResult(rt, m, p);
    const std::uint16_t none = kNotFound;
    // The drive colon is the first one found with SEARCH_QUOTES. The name starts after the last
    // backslash, or after the colon when there is no backslash.
    std::uint16_t colon = FindChar(p, ':', 0, SEARCH_QUOTES);
    std::uint16_t slash = FindLastChar(p, '\\');
    std::uint16_t dot = FindLastChar(p, '.');
    std::size_t nameStart = slash != none ? slash + 1u : colon != none ? colon + 1u : 0;
    // A dot inside a folder name, as in "C:\v1.2\file", does not start an extension.
    if (dot != none && dot < nameStart) dot = none;
    std::string out;
    if ((flags & PART_DRIVE) && colon != none) out.append(p.p, colon + 1u);
    if ((flags & PART_DIR) && slash != none) {
        std::size_t from = colon != none ? colon + 1u : 0;
        // The directory part leaves out the final backslash. When the only backslash sits right
        // after the drive or at the start, there is no directory part.
        if (slash > from) out.append(p.p + from, slash - from);
    }
    if (flags & PART_NAME) {
        // A backslash is put between a drive or directory and the name, so DRIVE|NAME of
        // "C:\x.txt" gives "C:\x".
        if (!out.empty() && out.back() != '\\') out += '\\';
        std::size_t end = dot != none ? dot : p.n;
        if (end > nameStart) out.append(p.p + nameStart, end - nameStart);
    }
    // The extension keeps its dot. For "C:\App\Data\f.tar.gz", DRIVE|DIR gives "C:\App\Data", NAME
    // gives "f.tar" and EXT gives ".gz".
    if ((flags & PART_EXT) && dot != none) out.append(p.p + dot, p.n - dot);
    // The parts are already held in out, so the scratch copy can be released before the result is
    // built.
    ReleaseToMark(rt, m);
    return AreaText(rt, out);
}

TextRef PathResolve(CoreLayer& rt, TextRef base, TextRef relative) {
    if (!base.ok()) return base;
    if (!relative.ok()) return relative;
    AreaMark m = TakeMark(rt);
    base = Backslashed(rt, base);
    relative = Backslashed(rt, relative);
    std::size_t ups = 0;
    TextRef rest = relative;
    // Each leading ".." segment drops the last part of the base. Base "C:\App\Docs" with "..\data"
    // gives "C:\App\data".
    while (rest.ok() && rest.n >= 2 && rest.p[0] == '.' && rest.p[1] == '.' &&
           (rest.n == 2 || rest.p[2] == '\\')) {
        ++ups;
        base = PathParts(rt, base, PART_DRIVE | PART_DIR);
        rest = SubText(rest, 3);
    }
    TextRef out = PathJoin(rt, base, rest);
    // "\.\" stands for "\"; repeated so that runs like "\.\.\" go too.
    for (int round = 0; round < kMacroRounds && out.ok() &&
                       FindText(out, Lit("\\.\\")) != kNotFound;
         ++round)
        out = ReplaceAll(rt, out, Lit("\\.\\"), Lit("\\"));
    return KeepResult(rt, m, out);
}

// ---- Folders -------------------------------------------------------------------

TextRef FolderOf(CoreLayer& rt, int kind) {
    AreaMark m = TakeMark(rt);
    TextRef out = TextEmpty();
    switch (kind) {
        case FOLDER_RUN: {
            // The program's folder is the drive and directory of the first space-separated word of
            // the command line, after trimming and unquoting.
            TextRef word = ListField(SlotGet(rt, 0, 1), ' ', 1);
            word = Unquote(TrimText(word));
            if (AreaCopy(rt, word) == ST_OK) out = PathParts(rt, AreaLast(rt), PART_DRIVE | PART_DIR);
            break;
        }
        case FOLDER_DEFAULT:
            out = SlotGet(rt, 0, 5);
            break;
        case FOLDER_DATA: {
            TextRef drive = PathParts(rt, FolderOf(rt, FOLDER_RUN), PART_DRIVE);
            // Drive letters F and later (either case) place the data folder
            // beside the application folder, others beside the documents.
            bool late = drive.ok() && drive.n != 0 &&
                        (drive.at(0) & ~0x20u) >= 'F' && (drive.at(0) & ~0x20u) <= 'Z';
            TextRef anchor = FolderOf(rt, late ? FOLDER_DEFAULT : FOLDER_DOCS);
            // Run from "G:\Tess\run.exe" with slot (0, 5) holding "G:\Tess\App", the data folder
            // is "G:\Tess\data".
            out = PathResolve(rt, anchor, Lit("..\\data"));
            break;
        }
        case FOLDER_DOCS:
            out = SlotGet(rt, 0, 6);
            if (out.n == 0) out = CurrentDir(rt);
            break;
        case FOLDER_HELP:
            out = SlotGet(rt, 0, 7);
            if (out.n == 0) out = PathResolve(rt, FolderOf(rt, FOLDER_DEFAULT), Lit("Help"));
            break;
        case FOLDER_BACKUP:
            // With no ".." in the relative part, this only joins Backups to slot (0, 6); an empty
            // slot gives just "Backups".
            out = PathResolve(rt, SlotGet(rt, 0, 6), Lit("Backups"));
            break;
        case FOLDER_BACKREL: {
            out = PathJoin(rt, CurrentDir(rt), Lit("Backups"));
            TextRef db = SlotGet(rt, 0, 11);
            // The database slot is copied so that its fields stay readable while the joins build
            // new strings. The result is the current folder, then Backups, then field 1, then
            // field 2.
            if (AreaCopy(rt, db) == ST_OK) db = AreaLast(rt);
            out = PathJoin(rt, out, CleanValue(rt, ListField(db, ',', 1)));
            out = PathJoin(rt, out, CleanValue(rt, ListField(db, ',', 2)));
            break;
        }
        default:
            break;
    }
    return KeepResult(rt, m, out);
}

TextRef PathInFolder(CoreLayer& rt, TextRef name, int kind) {
    AreaMark m = TakeMark(rt);
    return KeepResult(rt, m, PathJoin(rt, FolderOf(rt, kind), name));
}

// ---- Entries ---------------------------------------------------------------------

StatusCode FileFind(CoreLayer& rt, TextRef pattern) {
    if (StatusCode st = TextStatus(pattern)) return st;
    std::vector<std::string> names;
    if (!platform::ListFolder(pattern.view(), &names) || names.empty()) return ST_FILENOTFOUND;
    // total counts one NUL between each pair of names, so "a.txt" and "b.txt" need 5 + 5 + 1 = 11
    // bytes.
    std::size_t total = names.size() - 1;
    for (const std::string& n : names) total += n.size();
    if (total > kMaxText) return ST_STRINGTOOLONG;
    TextRef list;
    if (StatusCode st = AreaAlloc(rt, total, &list)) return st;
    // The names are written straight into the bytes just allocated, which are the area's newest
    // string.
    char* w = AreaLastBytes(rt);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) *w++ = '\0';
        w = std::copy(names[i].begin(), names[i].end(), w);
    }
    return ST_OK;
}

StatusCode FileExists(CoreLayer& rt, TextRef path) {
    if (StatusCode st = TextStatus(path)) return st;
    // An empty path never exists. A pattern counts as existing when it matches at least one entry.
    if (path.n == 0) return ST_FILENOTFOUND;
    if (HasWildcards(path)) {
        std::vector<std::string> names;
        return platform::ListFolder(path.view(), &names) && !names.empty() ? ST_OK
                                                                           : ST_FILENOTFOUND;
    }
    (void)rt;
    return platform::PathExists(path.view()) ? ST_OK : ST_FILENOTFOUND;
}

StatusCode FolderExists(CoreLayer& rt, TextRef path) {
    (void)rt;
    if (StatusCode st = TextStatus(path)) return st;
    return platform::IsFolder(path.view()) ? ST_OK : ST_FILENOTFOUND;
}

TextRef FindInFolders(CoreLayer& rt, TextRef folders, TextRef name) {
    if (!folders.ok()) return folders;
    if (!name.ok()) return name;
    AreaMark m = TakeMark(rt);
    if (name.n == 0) return KeepResult(rt, m, TextEmpty());
    // The name is first tried as given, then joined to each folder in turn.
    if (FileExists(rt, name) == ST_OK) return KeepResult(rt, m, name);
    // The folders may be a slot view, which does not move while we only read.
    std::uint16_t count = ListCount(folders, ',');
    for (std::uint16_t i = 1; i <= count; ++i) {
        AreaMark each = TakeMark(rt);
        TextRef path = PathJoin(rt, ListField(folders, ',', i), name);
        if (path.ok() && FileExists(rt, path) == ST_OK) return KeepResult(rt, m, path);
        // Each failed try is released, so the area does not grow with the number of folders.
        ReleaseToMark(rt, each);
    }
    return KeepResult(rt, m, TextEmpty());
}

std::uint32_t StampDate(std::int64_t seconds) {
    platform::LocalClock c;
    if (seconds < 0 || !platform::LocalTimeOf(seconds, &c)) return 0;
    // Year, month and day are packed as decimal digits yyyymmdd, so a later day always gives a
    // larger number.
    return static_cast<std::uint32_t>(c.year * 10000 + c.month * 100 + c.day);
}

std::uint32_t StampMillis(std::int64_t seconds) {
    platform::LocalClock c;
    if (seconds < 0 || !platform::LocalTimeOf(seconds, &c)) return 0;
    // 01:02:03 gives 3600000 + 120000 + 3000 = 3723000. The largest value, 86399000, fits in 32
    // bits.
    return static_cast<std::uint32_t>(c.hour * 3600000 + c.minute * 60000 + c.second * 1000);
}

std::uint32_t TodayDate() { return StampDate(platform::NowSeconds()); }
std::uint32_t NowMillis() { return StampMillis(platform::NowSeconds()); }

std::uint32_t FileTime(CoreLayer& rt, TextRef path, int which, int form) {
    (void)rt;
    if (StatusCode st = TextStatus(path)) return st;
    std::int64_t secs = 0;
    // which selects the creation, access or write time; any other value is answered as a missing
    // entry.
    if (which < 0 || which > 2 || !platform::EntryTime(path.view(), which, &secs))
        return ST_FILENOTFOUND;
    return form == STAMP_DATE ? StampDate(secs) : StampMillis(secs);
}

StatusCode MakeDir(CoreLayer& rt, TextRef path) {
    (void)rt;
    if (StatusCode st = TextStatus(path)) return st;
    return platform::MakeFolder(path.view()) ? ST_OK : ST_UNDEFINED;
}

StatusCode MakeDirs(CoreLayer& rt, TextRef path) {
    if (StatusCode st = TextStatus(path)) return st;
    AreaMark m = TakeMark(rt);
    TextRef p = Backslashed(rt, path);
    StatusCode st = ST_OK;
    // Appending "\." tests whether the path already names a folder. If it does not, a direct
    // MakeDir is tried before any recursion.
    if (FolderExists(rt, PathJoin(rt, p, Lit("."))) == ST_OK || MakeDir(rt, p) == ST_OK) {
        st = ST_OK;
    } else {
        TextRef parent = PathParts(rt, p, PART_DRIVE | PART_DIR);
        // Each parent is shorter than its child, so this ends.
        if (!parent.ok() || parent.n == 0 || parent.n >= p.n) {
            st = RecordErrorText(rt, ST_BADINPUTDATA, p, false);
        } else if ((st = MakeDirs(rt, parent)) == ST_OK) {
            // The parent is made first, recursively, and then this folder. For "C:\A\B\C" with
            // only "C:\A" present, "C:\A\B" is made, then "C:\A\B\C".
            st = MakeDir(rt, p);
        }
    }
    ReleaseToMark(rt, m);
    return st;
}

// ---- Temporary names, environment, current folder --------------------------------

TextRef TempName(CoreLayer& rt, TextRef ext) {
    if (!ext.ok()) return ext;
    AreaMark m = TakeMark(rt);
    std::string base = platform::UniqueTempBase();
    // Dots are removed so that the only dot in the name is the one before the extension.
    std::erase(base, '.');
    if (base.empty()) return KeepResult(rt, m, TextFail(ST_FILEOPENING));
    TextRef name = PathJoinExt(rt, AreaText(rt, base), ext);
    if (name.ok()) {
        std::string full = platform::TempFolder();
        if (!full.empty() && full.back() != '\\') full += '\\';
        full.append(name.p, name.n);
        // The full path is built outside the area, and any existing entry of that name in the
        // temporary folder is deleted.
        if (platform::PathExists(full)) platform::RemoveFile(full);
    }
    return KeepResult(rt, m, name);
}

TextRef TempPath(CoreLayer& rt, TextRef ext) {
    if (!ext.ok()) return ext;
    AreaMark m = TakeMark(rt);
    TextRef folder = AreaText(rt, platform::TempFolder());
    return KeepResult(rt, m, PathJoin(rt, folder, TempName(rt, ext)));
}

TextRef EnvValue(CoreLayer& rt, TextRef name) {
    if (!name.ok()) return name;
    std::string v;
    // An empty name, an unset variable, a value longer than a text or a full area each give the
    // empty text, never a failed one.
    if (name.n == 0 || !platform::EnvGet(name.view(), &v) || v.size() > kMaxText)
        return TextEmpty();
    TextRef out = AreaText(rt, v);
    return out.ok() ? out : TextEmpty();
}

TextRef CurrentDir(CoreLayer& rt) {
    std::string d = platform::CurrentFolder();
    // A folder longer than kCurrentDirMax bytes gives the empty text, the same as a failed query.
    if (d.empty() || d.size() > kCurrentDirMax) return TextEmpty();
    TextRef out = AreaText(rt, d);
    return out.ok() ? out : TextEmpty();
}

// ---- File kinds -----------------------------------------------------------------

TextRef FileKindWord(CoreLayer& rt, int k) {
    // The low seven bits select the item and bit 0x80 asks for lower case: k = 0x83 gives "dir",
    // and k = 3 gives "DIR".
    TextRef word = ListField(Lit(kKindWords), ',', k & 0x7F);
    if (k & 0x80) return ChangeCase(rt, word, CASE_LOWER);
    return word;
}

TextRef FileNameWithKind(CoreLayer& rt, TextRef name, int k) {
    // KIND_MENU (9) gives "name.PMT" and KIND_HELP (13) gives "name.HLP".
    return PathJoinExt(rt, name, ListField(Lit(kKindExtensions), ',', k));
}

// ---- Macros ------------------------------------------------------------------------

TextRef ExpandPathMacros(CoreLayer& rt, TextRef text) {
    if (!text.ok()) return text;
    AreaMark m = TakeMark(rt);
    // Each round replaces every occurrence of the first %...% pair in the text, then searches
    // again from the start.
    for (int round = 0; round < kMacroRounds && text.ok(); ++round) {
        std::uint16_t a = FindChar(text, '%');
        if (a == kNotFound) break;
        std::uint16_t b = FindChar(text, '%', a + 1u);
        if (b == kNotFound) break;
        TextRef key = SubText(text, a + 1, static_cast<std::uint16_t>(b - a - 1));
        TextRef value = TextFail(ST_UNDEFINED);
        // Folder names are matched first, so %APPPATH_HELP% becomes FolderOf(FOLDER_HELP).
        // Environment names are then tried as written, and after that in lower case against the
        // lowered list.
        if (std::uint16_t kind = ListFind(Lit(kFolderNames), key, ',')) {
            value = FolderOf(rt, kind);
        } else if (ListFind(Lit(kEnvNames), key, ',')) {
            value = MacroEnvValue(rt, key);
        } else {
            TextRef lower = ChangeCase(rt, key, CASE_LOWER);
            if (ListFind(ChangeCase(rt, Lit(kEnvNames), CASE_LOWER), lower, ','))
                value = MacroEnvValue(rt, lower);
        }
        if (!value.ok()) {
            // Not a folder or environment name: the configuration macros
            // settle every macro left, and the loop ends.
            text = ExpandConfigMacros(rt, text);
            break;
        }
        TextRef macro = SubText(text, a, static_cast<std::uint16_t>(b - a + 1));
        TextRef next = ReplaceAll(rt, text, macro, value);
        // A value that holds its own macro would never settle.
        if (!next.ok() || (next.n == text.n && next.view() == text.view())) {
            text = next;
            break;
        }
        // Keeping each round's result drops that round's scratch strings.
        text = KeepResult(rt, m, next);
    }
    // This closing pass covers a loop that ended without handing off to the configuration macros:
    // no more pairs, a value that did not settle, or the round cap.
    return KeepResult(rt, m, ExpandConfigMacros(rt, text));
}

}  // namespace tessera
