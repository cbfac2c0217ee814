/*
 * Turns parameter numbers into names and reads their values from a parameter text. A number picks
 * a group in kGroups and an item of that group's name list. ParamName may put a prefix chosen by
 * the _AUX system slot in front of the name. GetParam looks the name up as a key of the text and,
 * when it is missing, reads the variable of that name. The file kind calls build definition file
 * names and paths.
 */
#include "proc/params.h"

#include "core/paths.h"
#include "proc/runtime.h"
#include "core/slots.h"
#include "core/textops.h"
#include "proc/exprcalls.h"

namespace tessera {

// Item i, counted from 1, of each list is parameter base + i of its group, so SCREENSIZE$ is 10 +
// 1 = 11.
const char kParamsMenu[] =
    "MODULES$,MENU$,CALLER$,SUBMENU$,LOAD$,EXEC$,COUNTER$,MAX_IDS_ATTR%,STATMSG$";
const char kParamsScreen[] =
    "SCREENSIZE$,SET$,OPEN$,EDIT$,NOEDIT$,WRITE$,DOC$,DOCSETS$,HELP$,SAVED$,HIDDEN$,RELOPT%,"
    "UNICNDX%,AUTONDX%,KEYMAP%,SCANDEF$,SCANWIN$,SCANSET$,VOIDMODE%";
const char kParamsLines[] =
    "NUMCAB$,WRITECAB0$,WRITECABS$,WRITELINS$,FITCLC$,FTCLC$,READCABS$,READLINS$,LNINS$,"
    "LNDEL$,ALARMLINS$,BOUNDS$,DOCTYPETXT$,MODE$,FASTFIND$,FLDUPDATE$,BEGINFLD%,MAXLIN%";
const char kParamsFields[] =
    "FD$,ALARM$,ASSIGN$,LNASSIGN$,FILEDEF$,PERFORM$,UPDFIELDS$,WIDTHS$,TYPES$,WINDOWS$,CLEAR$,"
    "ON_CONFIRM$,ON_CANCEL$,USR_COND$,IK$(1),IK$(2),IK$(3)";
const char kParamsPrint[] =
    "ATEND$,BRKEND$,BREAK$,COND$,MAXLINE%,LINESTEP%,TOTALBASE%,CONTINUE%,EXTRASTEP%,TITLE$,WD";
const char kParamsRun[] =
    "DEVICE$,DOCNAME$,ACBOUND$,INDEX%,LIMITS$,AUXLOAD$,RESET$,STEPS$,PRCNAME$";
const char kParamsAccept[] =
    "ACCEPT_PRC%,WINNAME$,PROG_MODE$,PARM_FILE$,PARM_FILE_WRITE$,SOURCEFILE%,IMP_MODE%,RD_EXP$,"
    "WR_EXP$,EOT_EXP$,RD_COND$,TARGET$,LOAD_IMPORT$,MNU_IMPORT$,AUTO_IMPORT$,STRUCT$";

namespace {

struct ParamGroup {
    int base;
    const char* names;
};

// The bases must rise, since ParamBaseName takes the last group whose base is not above n.
constexpr ParamGroup kGroups[] = {
    {0, kParamsMenu},    {10, kParamsScreen}, {30, kParamsLines},  {50, kParamsFields},
    {70, kParamsPrint},  {90, kParamsRun},    {100, kParamsAccept},
};

// Drops every '%' of a name. Built.
TextRef WithoutPercent(ProcLayer& rt, TextRef name) {
    return ReplaceAll(rt, name, TextFromC("%"), TextEmpty());
}

// The value of the variable of exactly this name, as a text. Built.
TextRef VariableText(ProcLayer& rt, TextRef name) {
    AreaMark m = TakeMark(rt);
    int kind = ProcKindOfName(name);
    // Only integer, text and number variables give a value; any other name gives an empty text.
    if (kind != VAR_INT && kind != VAR_TEXT && kind != VAR_NUMBER)
        return KeepResult(rt, m, TextEmpty());
    if (ProcReadVariable(rt, name) != ST_OK) return KeepResult(rt, m, TextEmpty());
    TextRef value = AreaLast(rt);
    // Numeric values are turned into their text form.
    if (kind != VAR_TEXT) value = ProcNumberText(rt, value);
    if (!value.ok()) value = TextEmpty();
    return KeepResult(rt, m, value);
}

}  // namespace

// For example, n 53 falls in the group based at 50 and takes item 3 of its list, ASSIGN$.
TextRef ParamBaseName(int n) {
    if (n < 0) return TextEmpty();
    const ParamGroup* group = &kGroups[0];
    for (const ParamGroup& g : kGroups)
        if (n >= g.base) group = &g;
    return ListField(TextFromC(group->names), ',', n - group->base);
}

TextRef ParamName(ProcLayer& rt, int n) {
    AreaMark m = TakeMark(rt);
    TextRef name = ParamBaseName(n);
    std::int16_t aux = SysSlotGet(rt, SYS_AUX);
    // With _AUX 0, or a number that names nothing, the name stays unprefixed.
    if (name.n == 0 || aux == 0) return KeepResult(rt, m, name);
    if (AreaCopy(rt, SlotGet(rt, kParamPrefixTable, kParamPrefixEntry))) return KeepResult(rt, m, name);
    // Item _AUX of the copied prefix list: with the list 'X,Y' and _AUX 2, the name becomes 'Y.'
    // followed by the base name. An empty item leaves the name unprefixed.
    TextRef prefix = ListField(AreaLast(rt), ',', aux);
    if (prefix.n == 0) return KeepResult(rt, m, name);
    TextRef qualified = JoinWith(rt, prefix, TextFromC("."), name);
    return KeepResult(rt, m, qualified);
}

TextRef GetParam(ProcLayer& rt, int n, int k, TextRef text) {
    if (!text.ok()) text = TextEmpty();
    AreaMark m = TakeMark(rt);
    TextRef name = ParamName(rt, n);
    if (!name.ok() || name.n == 0) return KeepResult(rt, m, TextEmpty());
    TextRef value;
    bool found = TextKeyCopy(rt, text, name) == ST_OK;
    // A prefixed name missing from the text is tried again without its prefix, using the part
    // after its first dot.
    if (!found && SysSlotGet(rt, SYS_AUX) != 0) {
        std::uint16_t dot = FindChar(name, '.');
        if (dot != kNotFound) {
            TextRef plain{name.p + dot + 1, static_cast<std::uint16_t>(name.n - dot - 1)};
            found = TextKeyCopy(rt, text, plain) == ST_OK;
        }
    }
    if (found) {
        value = AreaLast(rt);
    } else if (FindChar(name, '(') == kNotFound) {
        // The variable of that name is read as it is; the name is never
        // evaluated (a prefix is application data).
        TextRef plain = WithoutPercent(rt, name);
        value = plain.ok() ? VariableText(rt, plain) : TextEmpty();
    } else {
        // Names with '(', such as IK$(1), do not fall back on a variable.
        value = TextEmpty();
    }
    // For k other than 0 and -1, the result is item k of the comma list, so a value 'A,B' with k 2
    // gives 'B'.
    if (value.ok() && k != 0 && k != -1) value = ListField(value, ',', k);
    return KeepResult(rt, m, value.ok() ? value : TextEmpty());
}

TextRef GetParamCurrent(ProcLayer& rt, int n, int k) {
    AreaMark m = TakeMark(rt);
    // The slot view moves with the next slot change; work on a copy.
    if (StatusCode st = AreaCopy(rt, SlotTop(rt, kParamTextStack))) {
        ReleaseToMark(rt, m);
        return TextFail(st);
    }
    TextRef value = GetParam(rt, n, k, AreaLast(rt));
    return KeepResult(rt, m, value);
}

std::int16_t GetParamInt(ProcLayer& rt, int n, int k) {
    AreaMark m = TakeMark(rt);
    TextRef value = GetParamCurrent(rt, n, k);
    // A failed value gives 0 without evaluating anything.
    std::int16_t v = value.ok() ? ProcEvalInt(rt, value) : 0;
    ReleaseToMark(rt, m);
    return v;
}

TextRef KindFileName(ProcLayer& rt, TextRef base, int k) { return FileNameWithKind(rt, base, k); }

TextRef KindFilePath(ProcLayer& rt, TextRef base, int k) {
    // A failed base is returned as it is.
    if (!base.ok()) return base;
    if (base.n == 0) return base;
    AreaMark m = TakeMark(rt);
    TextRef name = KindFileName(rt, base, k);
    TextRef path = name.ok() ? PathInFolder(rt, name, FOLDER_DEFAULT) : name;
    return KeepResult(rt, m, path);
}

}  // namespace tessera
