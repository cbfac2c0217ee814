/*
 * Writes the run-time's text log and appended lines, reads input lines, and shows the About box
 * and help through message boxes. LogPath takes the log file from a slot or builds it from the
 * application prefix, and LogLine checks the trace mask before it appends. The help functions
 * search the data and help folders for a file and fall back to its language variant. Each function
 * takes an area mark and then releases to it or keeps its result to it, so temporary texts do not
 * outlive the call.
 */
#include "core/logs.h"

#include "core/errors.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/sysvars.h"
#include "core/textops.h"

namespace tessera {

namespace {

constexpr int kLogPathSlot = 10;  // slot (9, 10)

// Writes the text as an append when it has bytes, then CR LF as a second append, so an empty text
// yields a bare line break. FileWrite returning 0xFFFF is a failure, and a failed text write stops
// before the line break.
StatusCode AppendBytes(CoreLayer& rt, TextRef name, TextRef text) {
    static const char crlf[2] = {'\r', '\n'};
    if (text.n && FileWrite(rt, name, kFileAppend, text.p, text.n) == 0xFFFF) return ST_FILEIO;
    if (FileWrite(rt, name, kFileAppend, crlf, 2) == 0xFFFF) return ST_FILEIO;
    return ST_OK;
}

}  // namespace

TextRef LogPath(CoreLayer& rt) {
    AreaMark m = TakeMark(rt);
    TextRef set = SlotGet(rt, 9, kLogPathSlot);
    if (set.n) return KeepResult(rt, m, set);
    // With no path set, the log file is the application prefix followed by "log.txt".
    TextRef prefix = AppPrefix(rt);
    return KeepResult(rt, m, FormatText(rt, 64, "%slog.txt", TextToC(rt, prefix)));
}

void LogSetFile(CoreLayer& rt, TextRef name) {
    AreaMark m = TakeMark(rt);
    // A failed or empty name keeps the path already in force. Either way the file at that path is
    // deleted, so each call starts an empty log.
    if (name.ok() && name.n) SlotSet(rt, 9, kLogPathSlot, name);
    FileDelete(rt, LogPath(rt));
    ReleaseToMark(rt, m);
}

void LogLine(CoreLayer& rt, TextRef text, std::uint16_t flags) {
    auto trace = static_cast<std::uint16_t>(SysSlotGet(rt, SYS_TRACE)) & 0xFF;
    // Only the low byte of _TRACE counts: a line flagged LOG_ALWAYS is logged only when bit 0 of
    // that byte is set.
    if (!(flags & trace)) return;
    AreaMark m = TakeMark(rt);
    // A failed text is logged as its status number, e.g. status 145 gives "Error #145".
    if (!text.ok()) text = FormatText(rt, 32, "Error #%u", unsigned(TextStatus(text)));
    AppendBytes(rt, LogPath(rt), text);
    ReleaseToMark(rt, m);
}

int AppendLine(CoreLayer& rt, TextRef name, TextRef text) {
    if (!name.ok() || name.n == 0) return 0;
    AreaMark m = TakeMark(rt);
    // A failed text appends an empty line.
    AppendBytes(rt, name, text.ok() ? text : TextEmpty());
    ReleaseToMark(rt, m);
    return 1;
}

TextRef InputLine(CoreLayer& rt) {
    AreaMark m = TakeMark(rt);
    auto handle = static_cast<std::uint16_t>(SysSlotGet(rt, SYS_INHND));
    // Handle 0 in _INHND means no input stream. A failed read also gives an empty line.
    if (handle == 0) return KeepResult(rt, m, TextEmpty());
    TextRef line = StreamReadLine(rt, handle);
    return KeepResult(rt, m, line.ok() ? line : TextEmpty());
}

StatusCode InfoBox(CoreLayer& rt, TextRef caption, TextRef text) {
    AskBox(rt, text, caption, 0);
    return ST_OK;
}

void AboutBox(CoreLayer& rt, TextRef precision) {
    AreaMark m = TakeMark(rt);
    // The About text has no built-in catalogue entry; this default stands in
    // until a language file supplies one.
    TextRef format = MessageOf(rt,
                               "0076 %s  %s\r\n\r\nTessera run-time %s (%s)\r\nLanguage: %s   Decimals: %s   "
                               "Build %i\r\nProgram: %s\r\nApplication folder: %s\r\nData folder: %s");
    TextRef program = Unquote(TrimText(ListField(SlotGet(rt, 0, CFG_COMMANDLINE), ' ', 1)));
    TextRef text = FormatArgs(rt, 1024, format,
                              {TextFromC("2017"), SlotGet(rt, 0, CFG_APDESCRIP), TextFromC("2.20"),
                               TextFromC("Linux"), SlotGet(rt, 0, CFG_LANGUAGE), precision,
                               TextFromC("1700"), program, FolderOf(rt, FOLDER_DEFAULT),
                               FolderOf(rt, FOLDER_DATA)});
    InfoBox(rt, MessageOf(rt, "0075"), text.ok() ? text : TextEmpty());
    ReleaseToMark(rt, m);
}

void Help(CoreLayer& rt, TextRef topic) {
    AreaMark m = TakeMark(rt);
    // Any non-empty topic shows the About box instead, with _PRECIS as its decimals.
    if (topic.ok() && topic.n) {
        TextRef precision = IntToText(rt, SysSlotGet(rt, SYS_PRECIS));
        AboutBox(rt, precision);
        ReleaseToMark(rt, m);
        return;
    }
    // The second ':'-field of the application name is taken as an online help page. Without it,
    // "<prefix>index.html" is searched for, then a plain "index.html".
    TextRef online = ListField(SlotGet(rt, 0, CFG_APNAME), ':', 2);
    TextRef page = online;
    if (!page.n && AreaConcat(rt, AppPrefix(rt), TextFromC("index.html")) == ST_OK)
        page = HelpFileFind(rt, AreaLast(rt));
    if (!online.n && !page.n) page = HelpFileFind(rt, TextFromC("index.html"));
    if (!page.n) {
        InfoBox(rt, MessageOf(rt, "0071"), MessageOf(rt, "0072"));
    } else {
        // There is no page viewer: the request ends as a removed feature.
        RecordErrorText(rt, ST_FEATUREREMOVED, TextFromC("ProcessChild"), false);
    }
    ReleaseToMark(rt, m);
}

TextRef HelpFileFind(CoreLayer& rt, TextRef name) {
    AreaMark m = TakeMark(rt);
    // With no name, the default is "<prefix>HELP.HLP". The search runs over the data path, then
    // the help path, joined into one ','-list.
    if (!name.ok() || name.n == 0) name = FormatText(rt, 64, "%sHELP.HLP", TextToC(rt, AppPrefix(rt)));
    TextRef folders = JoinWith(rt, SlotGet(rt, 0, CFG_DATAPATH), TextFromC(","), SlotGet(rt, 0, CFG_HELPPATH));
    TextRef found = FindInFolders(rt, folders, name);
    // Only a search that ran and found nothing tries the language variant of the name; a failed
    // search returns empty at once.
    if (found.ok() && !found.n) found = FindInFolders(rt, folders, LanguageFileName(rt, name, 0xFFFF));
    if (!found.ok() || !found.n) return KeepResult(rt, m, TextEmpty());
    // A found name with no drive or folder is made absolute on the current directory.
    if (PathParts(rt, found, PART_DRIVE | PART_DIR).n == 0)
        found = PathJoin(rt, CurrentDir(rt), found);
    return KeepResult(rt, m, found);
}

StatusCode HelpText(CoreLayer& rt, TextRef fileAndNumber) {
    if (StatusCode st = TextStatus(fileAndNumber)) return st;
    AreaMark m = TakeMark(rt);
    // The argument is "file,number": field 1 names the help file and field 2 the message number.
    // Numbers above 100 load with mode 3, the others with mode 1.
    TextRef file = HelpFileFind(rt, ListField(fileAndNumber, ',', 1));
    int n = TextToInt(TrimText(ListField(fileAndNumber, ',', 2)));
    std::uint16_t count = file.n ? FileLoadLines(rt, file, n > 100 ? 3 : 1, n) : 0xFFFF;
    if (count == 0xFFFF || count == 0) {
        ReleaseToMark(rt, m);
        return ST_FILENOTFOUND;
    }
    // The first loaded line becomes the caption, and the remaining count - 1 lines are joined by
    // CR LF into the body.
    TextRef caption = SlotPopCopy(rt, kLineQueue);
    TextRef body = LinesJoin(rt, static_cast<std::uint16_t>(count - 1), TextFromC("\r\n"));
    InfoBox(rt, caption, body.ok() ? body : TextEmpty());
    ReleaseToMark(rt, m);
    return ST_OK;
}

}  // namespace tessera
