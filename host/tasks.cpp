/*
 * Runs commands as tasks and builds menus from menu files. TaskRun clears earlier errors, expands
 * the command through the installed expander, splits off its first word with TaskParse and passes
 * kind, parse status and rest to the registered handler, TaskDefault unless another was set.
 * TaskDefault routes each kind to an opener in rt.tasks and records an error when that opener was
 * never installed. MenuBuild loads a menu file into the line queue, walks its tab-indented levels
 * down a numbered path and stores each chosen item's command in the menu command table, returning
 * the labels.
 */
#include "host/tasks.h"

#include "core/errors.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/paths.h"
#include "host/runtime.h"
#include "proc/prctask.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "format/errorlog.h"

namespace tessera {

// Null is stored as given; TaskHandlerGet then falls back to TaskDefault.
void TaskHandlerSet(Runtime& rt, TaskHandler handler) { rt.taskHandler = handler; }

TaskHandler TaskHandlerGet(Runtime& rt) { return rt.taskHandler ? rt.taskHandler : &TaskDefault; }

TaskParsed TaskParse(Runtime& rt, TextRef command) {
    TaskParsed p;
    // A failed command passes its status on; kind stays 0 and rest is empty.
    if (StatusCode st = TextStatus(command)) {
        p.status = st;
        p.rest = TextEmpty();
        return p;
    }
    AreaMark m = TakeMark(rt);
    // When the command holds a space (searched with SEARCH_QUOTES) the first word ends there;
    // otherwise fields are split at commas, so "Menu,main" gives the word "Menu".
    char sep = FindChar(command, ' ', 0, SEARCH_QUOTES) != kNotFound ? ' ' : ',';
    TextRef word = ListField(command, sep, 1);
    // The kind is the word's 1-based position in kTaskKinds; an empty or unknown word gives 0 with
    // ST_BADINPUTDATA.
    p.kind = word.n ? ListFind(TextFromC(kTaskKinds), word, ',') : 0;
    if (p.kind == 0) p.status = ST_BADINPUTDATA;
    // The rest is kept past the mark so the parse's temporary texts are released; a failed rest
    // becomes empty.
    p.rest = KeepResult(rt, m, ListDeleteField(rt, command, sep, 1));
    if (!p.rest.ok()) p.rest = TextEmpty();
    return p;
}

StatusCode TaskRun(Runtime& rt, TextRef command) {
    AreaMark m = TakeMark(rt);
    // A task's errors are its own: nothing recorded before it is shown with them.
    RecordError(rt, 2, 0, 0, 0);
    ClearErrorDetail(rt);
    // Kept before expansion so a recorded failure names the command as the user wrote it.
    TextRef written = command;
    if (rt.tasks.expand) command = rt.tasks.expand(rt, command);
    // A failed expansion ends the run with its status before any handler is called.
    if (StatusCode st = TextStatus(command)) {
        ReleaseToMark(rt, m);
        return st;
    }
    TaskParsed p = TaskParse(rt, command);
    // Kind 0 with ST_BADINPUTDATA still reaches the handler, which decides what an unknown word
    // means.
    StatusCode st = TaskHandlerGet(rt)(rt, p.kind, p.status, p.rest);
    // A failure names the task it ended, as written: the command on a line
    // of its own after what the task said.
    if (st >= 128 && AreaCopy(rt, written) == ST_OK)
        RecordErrorText(rt, st, AreaLast(rt), ErrorDetail(rt).n != 0);
    // Releases everything the task left in the string area above the mark.
    ReleaseToMark(rt, m);
    return st;
}

namespace {

// Records message "0031" with ST_BADINPUTDATA and returns the status RecordErrorText gives.
StatusCode NotDefined(Runtime& rt) {
    AreaMark m = TakeMark(rt);
    StatusCode st = RecordErrorText(rt, ST_BADINPUTDATA, MessageOf(rt, "0031"), false);
    ReleaseToMark(rt, m);
    return st;
}

// what is the task's name, used as the error text when no opener is installed.
StatusCode Open(Runtime& rt, TaskOpener opener, const char* what, TextRef rest) {
    if (opener) return opener(rt, rest);
    // The subsystem that would run this task is not part of this build.
    return RecordErrorText(rt, ST_FEATUREREMOVED, TextFromC(what), false);
}

}  // namespace

StatusCode TaskDefault(Runtime& rt, std::uint16_t kind, StatusCode, TextRef rest) {
    switch (kind) {
        case TASK_MENU: return Open(rt, rt.tasks.menuOpen, "Menu", rest);
        case TASK_ACCEPT: return Open(rt, rt.tasks.accept, "Accept", rest);
        case TASK_ACCEPTRUN: return Open(rt, rt.tasks.acceptRun, "AcceptRun", rest);
        case TASK_REPORT: return Open(rt, rt.tasks.report, "Report", rest);
        case TASK_REORG: return Open(rt, rt.tasks.reorg, "Reorg", rest);
        // PrcExec is called directly, not through a hook in rt.tasks.
        case TASK_PRCEXEC: return PrcExecTask(rt, rest);
        // A maintenance window opens as the host's handler asks: MantMain
        // with the flags 86, MantAux as a lookup window (102), MantAuto in
        // editing mode with every field computed (86 + 32).
        case TASK_MANTMAIN:
        case TASK_MANTAUX:
        case TASK_MANTAUTO: {
            if (!rt.tasks.maint) return NotDefined(rt);
            std::uint16_t flags = kind == TASK_MANTMAIN ? 86 : kind == TASK_MANTAUX ? 102 : 86 + 32;
            return rt.tasks.maint(rt, rest, flags);
        }
        // These kinds succeed without doing anything.
        case TASK_COPY:
        case TASK_FILETRANS:
        case TASK_FONTSET: return ST_OK;
        // Help's own result is not looked at; the task always succeeds.
        case TASK_HELP: Help(rt, rest); return ST_OK;
        // Kinds 0, 7, 8, 9, 16, 18, 19 and any other value land here.
        default: return NotDefined(rt);
    }
}

namespace {

// A line's level is its count of leading tabs: no tab is level 0, one tab level 1.
std::size_t LeadingTabs(TextRef line) {
    std::size_t t = 0;
    while (t < line.n && line.p[t] == '\t') ++t;
    return t;
}

// A menu file that is not there gives an empty menu; the error log says
// where it was looked for, so that a misspelt name is found.
void NoteMissingMenu(Runtime& rt, TextRef name) {
    AreaMark m = TakeMark(rt);
    // The name is tried as given and in the default folder; the log is written only when neither
    // exists.
    TextRef inFolder = PathInFolder(rt, name, FOLDER_DEFAULT);
    if (FileExists(rt, name) != ST_OK && FileExists(rt, inFolder) != ST_OK) {
        TextRef here = PathShown(rt, PathJoin(rt, CurrentDir(rt), name));
        TextRef there = PathShown(rt, inFolder);
        TextRef text = FormatText(rt, 1024, "Menu file not found: %s (nor %s)", TextToC(rt, there), TextToC(rt, here));
        // When both places are the same path it is named once.
        if (CompareTexts(here, there) == 0) text = FormatText(rt, 1024, "Menu file not found: %s", TextToC(rt, there));
        if (text.ok()) ErrorLogWrite(rt, text, TextEmpty());
    }
    ReleaseToMark(rt, m);
}

}  // namespace

TextRef MenuBuild(Runtime& rt, TextRef menuRef, std::uint16_t* base) {
    // A failed reference passes its status on without touching the tables.
    if (StatusCode st = TextStatus(menuRef)) return TextFail(st);
    AreaMark m = TakeMark(rt);
    // New commands go after those already in the table, so item i's command sits at base + i.
    std::uint16_t b = SlotCount(rt, kMenuCommands);
    if (base) *base = b;
    // A reference such as "main,(2,0)" gives the file "main" (first comma field before '(') and
    // the path "2,0" (the text after '(' without its last character), so depth 2 and want {2,0}.
    std::uint16_t open = FindChar(menuRef, '(');
    TextRef before = open == kNotFound ? menuRef : SubText(menuRef, 0, open);
    TextRef file = TrimText(ListField(before, ',', 1));
    TextRef path = TextEmpty();
    if (open != kNotFound) {
        TextRef after = SubText(menuRef, open + 1);
        path = after.n ? SubText(after, 0, static_cast<std::uint16_t>(after.n - 1)) : after;
    }
    // The path as numbers, one per level.
    std::uint16_t depth = ListCount(path, ',');
    // Only 32 levels fit in want; deeper path parts are ignored.
    if (depth > 32) depth = 32;
    int want[32];
    for (int i = 0; i < depth; ++i) want[i] = TextToInt(TrimText(ListField(path, ',', i + 1)));

    // The queue's length before loading; truncating back to it at the end leaves the queue as it
    // was found.
    std::uint16_t queued = SlotCount(rt, kLineQueue);
    TextRef menuFile = FileNameWithKind(rt, file, KIND_MENU);
    std::uint16_t count = FileLoadLines(rt, menuFile);
    // 0xFFFF from the loader means no file was read; the menu is then empty.
    if (count == 0xFFFF) {
        count = 0;
        NoteMissingMenu(rt, menuFile);
    }
    TextRef labels = TextEmpty();
    // k is the level being searched, j the 0-based count of entries seen at that level, item the
    // index of the next stored item; collecting is set once the target level's items begin.
    std::size_t k = 0, j = 0;
    std::uint16_t item = 0;
    bool collecting = false;
    for (std::uint16_t n = 0; n < count; ++n) {
        TextRef line = SlotPopCopy(rt, kLineQueue);
        if (!line.ok()) break;
        std::size_t level = LeadingTabs(line);
        // A shallower line ends the target block for good: k past depth matches no later line.
        if (collecting && level < k) {
            collecting = false;
            k = depth + 1;  // nothing further is collected
        }
        // Above the target, each line at level k is an entry; the one at position want[k] is
        // entered and its children searched next. For path "2,0": the third level-0 line, then its
        // first level-1 child, whose level-2 lines are collected.
        if (k < depth && level == k) {
            if (static_cast<int>(j) == want[k] && !collecting) {
                ++k;
                j = 0;
            } else {
                ++j;
            }
            continue;
        }
        // Only lines exactly at the target level are items; their sub-items and lines outside the
        // chosen branch are skipped.
        if (k != depth || level != k) continue;
        collecting = true;
        TextRef body = SubText(line, static_cast<int>(level));
        TextRef label = ListField(body, ',', 1);
        std::uint16_t comma = FindChar(body, ',', 0, SEARCH_QUOTES);
        TextRef command = comma == kNotFound ? TextEmpty() : TrimText(SubText(body, comma + 1));
        // An item without a command opens its own submenu: item 1 of file "main" with path "2,0"
        // gets "Menu main,(2,0,1)"; with no path, "Menu main,(1)".
        if (command.n == 0) {
            TextRef sub = path.n ? FormatText(rt, 512, "Menu %s,(%s,%u)", TextToC(rt, file), TextToC(rt, path), unsigned(item))
                                 : FormatText(rt, 512, "Menu %s,(%u)", TextToC(rt, file), unsigned(item));
            if (sub.ok()) command = sub;
        }
        // An item whose command cannot be stored is dropped whole: item is not advanced and its
        // label not added, so labels and table stay aligned.
        if (SlotSet(rt, kMenuCommands, std::size_t(b) + item, command) != ST_OK) continue;
        TextRef joined = ListAppendField(rt, labels, label, ',');
        // A failed append keeps the labels gathered so far.
        if (joined.ok()) labels = joined;
        ++item;
    }
    // Lines the walk did not reach (a failed copy) leave the queue too.
    SlotTruncate(rt, kLineQueue, queued);
    return KeepResult(rt, m, labels);
}

}  // namespace tessera
