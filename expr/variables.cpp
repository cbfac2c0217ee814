/*
 * Keeps the expression language's variables: the kind a name's characters give selects one comma
 * list of names in table 12, and a name's place in its list indexes its value in array 7, array 8,
 * table 13 or the array records of array 6. Lookups go through a small cache that a change to
 * table 12 invalidates. Names beginning with '_' are first offered to the name resolver hook, and
 * only its not-mine answer falls through to the store. Results leave the area through marks, so
 * each public read or assignment leaves at most its value as the newest string. Snapshots record
 * list lengths and counts so later creations can be cut off again.
 */
#include "expr/variables.h"

#include <cstring>

#include "core/errors.h"
#include "core/mem.h"
#include "core/numbers.h"
#include "expr/runtime.h"
#include "core/slots.h"
#include "core/textops.h"

namespace tessera {

// DefineSystemVariables creates these names in this order, so if the integer list starts empty
// each name's position, and so its slot in array 7, is its index here; "=n" gives the default
// text.
const char kSystemIntegers[] =
    "_AUXSTAT,_RELRES,_CURFIL,_CUREDFLD,_DEVHIG=24,_DEVWID=80,_DEVLIN,_DEVPOS,_DEVPAG,_CURROW,"
    "_STAT,_LASTKEY=4,_SGN,_UPSTAT=1,_IER,_SYSCOMPAT,_SQLSTK,_COUNT,_HCOUNT,_ADMSTAT,_COMPAT,"
    "_SCRSTAT,_LMAX,_LNUM,_LLST,_HNUM,_SAFE,_LB=128,_AUX,_KEYMAP,_SERIAL,_TRACE=1,_PRECIS=2,"
    "_BYEAR=2000,_BKYEAR=80,_DX,_INHND,_OUTHND,_DATE,_DOCST,_WMAXROW,_USER01,_USER02,_USER03";
// These go to the text list (list 2) and their values to table 13.
const char kSystemTexts[] = "_ACUM$,_ACUMX$,_LTEXT$";

namespace {

// Any resolver answer with this status, whether meant as a refusal or not, makes the caller fall
// back to the store.
constexpr std::uint16_t kResolverNotMine = ST_BADINPUTDATA;

// Index of each kind's name list in table 12.
int ListOfKind(int kind) {
    // The numbers are the entries of table 12; -1 for VAR_NONE and anything else, which callers
    // must check before use.
    switch (kind) {
        case VAR_INT: return 0;
        case VAR_NUMBER: return 1;
        case VAR_TEXT: return 2;
        case VAR_ARRAY: return 3;
        default: return -1;
    }
}

// Position of a name in a comma list, kNoVariable when absent. Names are
// short, so the fields are walked byte by byte.
std::uint16_t FindName(TextRef list, TextRef name) {
    // An empty or failed list or name is never found.
    if (!list.ok() || list.n == 0 || !name.ok() || name.n == 0) return kNoVariable;
    const char* p = list.p;
    const std::size_t n = list.n, len = name.n;
    const char first = name.p[0];
    std::size_t i = 0;
    std::uint16_t index = 0;
    while (true) {
        // A match needs the name's bytes at a field start followed by a comma or the end, so in
        // list "A,AB,B" the name "A" is not matched inside "AB", and "AB" is found at index 1.
        if (p[i] == first && n - i >= len && std::memcmp(p + i, name.p, len) == 0 &&
            (i + len == n || p[i + len] == ','))
            return index;
        while (i < n && p[i] != ',') ++i;
        // A trailing comma or the list's end stops the search without a match.
        if (i >= n) return kNoVariable;
        ++i;
        ++index;
        if (i >= n) return kNoVariable;
    }
}

// The place of a name in list `list` of table 12, through the cache.
std::uint16_t NamePosition(ExprLayer& rt, int list, TextRef name) {
    // Entry.name holds only kLongest bytes, so longer or empty names skip the cache.
    if (!name.ok() || name.n == 0 || name.n > VarNameCache::kLongest)
        return FindName(SlotGet(rt, kVarNameTable, list), name);
    // Hashes the list number and the name's bytes, folding the high half into the low before
    // picking one of the 256 buckets.
    std::uint32_t h = static_cast<std::uint32_t>(list) * 0x9E3779B1u;
    for (std::size_t i = 0; i < name.n; ++i) h = (h ^ static_cast<unsigned char>(name.p[i])) * 0x01000193u;
    VarNameCache::Entry& e = rt.eval.names.entries[(h ^ (h >> 16)) % VarNameCache::kEntries];
    // One change counter covers the whole table, so any change to any list invalidates every
    // cached entry at once.
    const std::uint32_t changes = SlotChanges(rt, kVarNameTable);
    if (e.length == name.n && e.list == list && e.changes == changes &&
        std::memcmp(e.name, name.p, name.n) == 0)
        return e.pos;
    // On a miss the bucket is overwritten; a kNoVariable result is cached too and holds only while
    // table 12's change count stays the same.
    std::uint16_t pos = FindName(SlotGet(rt, kVarNameTable, list), name);
    e.changes = changes;
    e.list = static_cast<std::uint8_t>(list);
    e.length = static_cast<std::uint8_t>(name.n);
    std::memcpy(e.name, name.p, name.n);
    e.pos = pos;
    return pos;
}

// Commas plus one, so "A,B,C" gives 3; an empty list gives 0, which is also the position the next
// name receives.
std::uint16_t CountNames(TextRef list) {
    if (!list.ok() || list.n == 0) return 0;
    std::size_t commas = 0;
    for (std::size_t i = 0; i < list.n; ++i) commas += list.p[i] == ',';
    return static_cast<std::uint16_t>(commas + 1);
}

NameResolverFn Resolver(ExprLayer& rt) { return rt.eval.hooks.nameResolver; }

// Only names that begin with '_' are ever given to the resolver.
bool OffersToResolver(TextRef name) { return name.ok() && name.n > 0 && name.p[0] == '_'; }

StatusCode StoreInt(ExprLayer& rt, std::uint16_t pos, std::int16_t v) {
    // A failed ArrayWrite is reported as out of memory.
    return ArrayWrite(rt, kVarIntArray, pos, &v, sizeof v) ? ST_OK : ST_OUTOFMEMORY;
}

StatusCode StoreNumber(ExprLayer& rt, std::uint16_t pos, std::int64_t v) {
    return ArrayWrite(rt, kVarNumberArray, pos, &v, sizeof v) ? ST_OK : ST_OUTOFMEMORY;
}

// Keeps the low 16 bits as a signed value: 70000 becomes 4464 and 65535 becomes -1.
std::int16_t Low16(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF));
}

// Finds the variable, creating it when absent; 157 when it cannot be made.
StatusCode FindOrCreate(ExprLayer& rt, TextRef name, VarRef* ref) {
    *ref = FindVariable(rt, name);
    // Arrays and names of no kind cannot be assigned here; arrays are made by CreateArray.
    if (ref->kind == VAR_NONE || ref->kind == VAR_ARRAY) return ST_SINTAXERROR;
    if (ref->pos == kNoVariable) {
        *ref = CreateVariable(rt, name, ref->kind);
        if (ref->pos == kNoVariable) return ST_VARNAMEERROR;
    }
    return ST_OK;
}

// Records the failure under the assignment module and hands the same status back.
StatusCode AssignFailed(ExprLayer& rt, StatusCode st) {
    return RecordError(rt, 1, MOD_VARNMASSIGN, st, st);
}

// Offers an assignment to the name resolver: 163 when it is not the resolver's.
StatusCode OfferAssignment(ExprLayer& rt, TextRef name, TextRef value) {
    NameResolverFn resolve = Resolver(rt);
    // No resolver, a name without '_' or a failed value all count as not the resolver's.
    if (!resolve || !OffersToResolver(name) || !value.ok()) return kResolverNotMine;
    // Mode 5 assigns the value on top of the area, so it is copied there first and the copy is
    // dropped afterwards.
    AreaMark m = TakeMark(rt);
    if (StatusCode st = AreaCopy(rt, value)) return st;
    StatusCode answer = TextStatus(resolve(rt, name, 5));
    ReleaseToMark(rt, m);
    return answer;
}

// Offers a read to the name resolver: 163 when it is not the resolver's, else
// its answer with *out the value (kept where the resolver left it).
StatusCode OfferRead(ExprLayer& rt, TextRef name, TextRef* out) {
    NameResolverFn resolve = Resolver(rt);
    if (!resolve || !OffersToResolver(name)) return kResolverNotMine;
    // Mode 1 reads; the answer is left wherever the resolver put it, and the area is not released
    // here.
    TextRef answer = resolve(rt, name, 1);
    *out = answer;
    return TextStatus(answer);
}

// "N#(" gives "N#", whose kind (number) is the element kind.
TextRef ArrayNameElementKind(TextRef name) {
    // The element kind is the kind of the name without its '('.
    std::uint16_t paren = FindChar(name, '(');
    if (paren == kNotFound) return name;
    return TextRef{name.p, paren};
}

int ElementKindOf(TextRef arrayName) { return KindOfName(ArrayNameElementKind(arrayName)); }

ArrayRecord* RecordAt(ExprLayer& rt, std::uint16_t pos) {
    // A record size other than ArrayRecord's means the records are not of this layout; null is
    // returned then.
    if (ArrayElementSize(rt, kVarArrayRecords) != sizeof(ArrayRecord)) return nullptr;
    return static_cast<ArrayRecord*>(ArrayElement(rt, kVarArrayRecords, pos));
}

StatusCode ArrayFailed(ExprLayer& rt, StatusCode st) {
    return RecordError(rt, 1, MOD_VARSTRUCT, st, st);
}

// Places an element's value on the area.
StatusCode PushElement(ExprLayer& rt, const ArrayRecord& a, std::int64_t e) {
    // e is an element number already checked against count, so the offset e times width stays in
    // the block.
    const unsigned char* p = a.data + std::size_t(e) * a.width;
    if (a.kind == VAR_INT) {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        // Integer elements are widened to scaled numbers before being pushed.
        TextRef t = NumberValue(rt, IntToNumber(rt, v));
        return TextStatus(t);
    }
    if (a.kind == VAR_NUMBER) {
        std::int64_t v;
        std::memcpy(&v, p, sizeof v);
        return TextStatus(NumberValue(rt, v));
    }
    // A text element is pushed as its full width, padding included.
    return AreaCopy(rt, TextRef{reinterpret_cast<const char*>(p), a.width});
}

// Stores a value into one element by the element kind.
void StoreElement(ExprLayer& rt, const ArrayRecord& a, std::int64_t e, TextRef value) {
    unsigned char* p = a.data + std::size_t(e) * a.width;
    if (a.kind == VAR_INT) {
        // Integer elements take the value divided by the number scale, then its low 16 bits: with
        // a scale of 100, the value 250 stores 2.
        std::int64_t scale = NumberScale(rt);
        std::int64_t v = NumberOf(value);
        std::int16_t i = Low16(scale ? v / scale : v);
        std::memcpy(p, &i, sizeof i);
    } else if (a.kind == VAR_NUMBER) {
        std::int64_t v = NumberOf(value);
        std::memcpy(p, &v, sizeof v);
    } else {
        // Text longer than the width is cut; a shorter text overwrites only its own length and
        // leaves the rest of the element as it was.
        std::size_t n = value.n < a.width ? value.n : a.width;
        if (n) std::memcpy(p, value.p, n);
    }
}

}  // namespace

// ---- Names ---------------------------------------------------------------------

int KindOfName(TextRef name) {
    // '@' anywhere makes the name no variable; otherwise '(' outranks '$', which outranks '#', so
    // "A$(" is an array and "N#$" a text.
    if (!name.ok() || name.n == 0) return VAR_NONE;
    bool paren = false, dollar = false, hash = false;
    for (std::size_t i = 0; i < name.n; ++i) {
        switch (name.p[i]) {
            case '@': return VAR_NONE;
            case '(': paren = true; break;
            case '$': dollar = true; break;
            case '#': hash = true; break;
            default: break;
        }
    }
    if (paren) return VAR_ARRAY;
    if (dollar) return VAR_TEXT;
    if (hash) return VAR_NUMBER;
    return VAR_INT;
}

// A name of no kind returns VAR_NONE with pos kNoVariable.
VarRef FindVariable(ExprLayer& rt, TextRef name) {
    VarRef r;
    r.kind = static_cast<std::uint8_t>(KindOfName(name));
    int list = ListOfKind(r.kind);
    if (list < 0) return r;
    r.pos = NamePosition(rt, list, name);
    return r;
}

// Nothing checks for the name already being in the list; callers look it up first.
VarRef CreateVariable(ExprLayer& rt, TextRef name, int kind) {
    VarRef r;
    r.kind = static_cast<std::uint8_t>(kind);
    int list = ListOfKind(kind);
    if (list < 0 || !name.ok() || name.n == 0 || FindChar(name, ',') != kNotFound) return r;
    AreaMark m = TakeMark(rt);
    TextRef old = SlotGet(rt, kVarNameTable, list);
    std::uint16_t count = CountNames(old);
    // Builds old list + "," + name on the area, or just the name when the list is empty, then
    // stores it back into table 12.
    StatusCode st = old.n ? AreaConcat(rt, old, TextRef{",", 1}) : AreaCopy(rt, old);
    if (!st) st = AreaConcat(rt, AreaLast(rt), name);
    if (!st) st = SlotSet(rt, kVarNameTable, list, AreaLast(rt));
    ReleaseToMark(rt, m);
    if (st) return r;
    // The new position is the count before appending: list "A,B" becomes "A,B,C" and C gets 2.
    r.pos = count;
    return r;
}

// ---- Reading and assigning ------------------------------------------------------

TextRef PredefinedText(TextRef name) {
    static const char* const kNames[] = {"lf$", "tab$", "pchr$", "null$"};
    static const char* const kValues[] = {"\r\n", "\t", "\\", ""};
    // Only names of '.' followed by a character at or above 'A' are checked; the lookup is
    // case-sensitive, so ".tab$" matches and ".TAB$" does not.
    if (!name.ok() || name.n < 2 || name.p[0] != '.' || name.at(1) < 'A') return TextFail(ST_UNDEFINED);
    std::string_view rest(name.p + 1, name.n - 1u);
    for (int i = 0; i < 4; ++i)
        if (rest == kNames[i]) return TextRef{kValues[i], static_cast<std::uint16_t>(std::strlen(kValues[i]))};
    return TextFail(ST_UNDEFINED);
}

// The output is zeroed first, so every failure and every unknown variable leaves 0.
StatusCode VarReadNumber(ExprLayer& rt, TextRef name, int kind, std::int64_t* out) {
    *out = 0;
    TextRef answer;
    StatusCode st = OfferRead(rt, name, &answer);
    if (st != kResolverNotMine) {
        if (st) return st;
        if (kind == VAR_INT) *out = IntToNumber(rt, TextToInt(answer));
        else *out = TextToNumber(rt, answer);
        return ST_OK;
    }
    int list = ListOfKind(kind);
    if (kind != VAR_INT && kind != VAR_NUMBER) return ST_SINTAXERROR;
    std::uint16_t pos = NamePosition(rt, list, name);
    // An unknown name reads as 0 and is not created.
    if (pos == kNoVariable) return ST_OK;
    if (kind == VAR_INT) {
        // A position without a stored value (no element yet) also reads as 0.
        auto* p = static_cast<const std::int16_t*>(ArrayElement(rt, kVarIntArray, pos));
        *out = IntToNumber(rt, p ? *p : 0);
    } else {
        auto* p = static_cast<const std::int64_t*>(ArrayElement(rt, kVarNumberArray, pos));
        *out = p ? *p : 0;
    }
    return ST_OK;
}

StatusCode VarReadText(ExprLayer& rt, TextRef name, TextRef* out) {
    *out = TextEmpty();
    TextRef answer;
    StatusCode st = OfferRead(rt, name, &answer);
    if (st != kResolverNotMine) {
        if (st) return st;
        if (StatusCode c = AreaCopy(rt, answer)) return c;
        *out = AreaLast(rt);
        return ST_OK;
    }
    if (KindOfName(name) != VAR_TEXT) return ST_SINTAXERROR;
    // Constants come after the resolver but before the store, so a stored variable with one of
    // these names still reads as the constant.
    TextRef constant = PredefinedText(name);
    if (constant.ok()) {
        *out = constant;
        return ST_OK;
    }
    std::uint16_t pos = NamePosition(rt, ListOfKind(VAR_TEXT), name);
    if (pos == kNoVariable) return ST_OK;
    if (StatusCode c = AreaCopy(rt, SlotGet(rt, kVarTextTable, pos))) return c;
    *out = AreaLast(rt);
    return ST_OK;
}

namespace {

// Stores by kind, without the name resolver.
StatusCode StoreNumberVariable(ExprLayer& rt, TextRef name, int kind, std::int64_t value) {
    if (kind != VAR_INT && kind != VAR_NUMBER) return AssignFailed(rt, ST_SINTAXERROR);
    VarRef ref;
    if (StatusCode st = FindOrCreate(rt, name, &ref)) return AssignFailed(rt, st);
    // Integers keep the low 16 bits of NumberToInt of the value.
    StatusCode st = kind == VAR_INT ? StoreInt(rt, ref.pos, Low16(NumberToInt(rt, value)))
                                    : StoreNumber(rt, ref.pos, value);
    return st ? AssignFailed(rt, st) : ST_OK;
}

StatusCode StoreTextVariable(ExprLayer& rt, TextRef name, TextRef value) {
    if (KindOfName(name) != VAR_TEXT) return AssignFailed(rt, ST_SINTAXERROR);
    VarRef ref;
    if (StatusCode st = FindOrCreate(rt, name, &ref)) return AssignFailed(rt, st);
    if (StatusCode st = SlotSet(rt, kVarTextTable, ref.pos, value)) return AssignFailed(rt, st);
    return ST_OK;
}

}  // namespace

StatusCode VarAssignNumber(ExprLayer& rt, TextRef name, int kind, std::int64_t value) {
    // The number is turned into a text only when the resolver could take it.
    if (OffersToResolver(name) && Resolver(rt)) {
        AreaMark m = TakeMark(rt);
        // The resolver takes every value as a text.
        TextRef v = NumberText(rt, value);
        StatusCode st = TextStatus(v);
        if (!st) st = OfferAssignment(rt, name, v);
        ReleaseToMark(rt, m);
        // Statuses from 128 up are recorded as assignment errors; lower statuses, including a
        // failed conversion, return unrecorded.
        if (st != kResolverNotMine) return st >= 128 ? AssignFailed(rt, st) : st;
    }
    return StoreNumberVariable(rt, name, kind, value);
}

StatusCode VarAssignText(ExprLayer& rt, TextRef name, TextRef value) {
    // A failed value returns its status before anything is offered or stored.
    if (StatusCode st = TextStatus(value)) return st;
    StatusCode offered = OfferAssignment(rt, name, value);
    if (offered != kResolverNotMine) return offered >= 128 ? AssignFailed(rt, offered) : offered;
    return StoreTextVariable(rt, name, value);
}

StatusCode AssignVariable(ExprLayer& rt, TextRef name, TextRef value) {
    if (StatusCode st = TextStatus(value)) return st;
    AreaMark m = TakeMark(rt);
    // The resolver is given the value as it is; the store converts it by kind.
    StatusCode st = OfferAssignment(rt, name, value);
    if (st == kResolverNotMine) {
        int kind = KindOfName(name);
        // Every non-text kind is stored as a number, so array and no-kind names end in the syntax
        // error StoreNumberVariable records.
        st = kind == VAR_TEXT ? StoreTextVariable(rt, name, value)
                              : StoreNumberVariable(rt, name, kind, NumberOf(value));
    } else if (st >= 128) {
        AssignFailed(rt, st);
    }
    if (st) {
        ReleaseToMark(rt, m);
        return st;
    }
    // On success only the value remains above the mark, as the newest string of the area.
    TextRef kept = KeepResult(rt, m, value);
    return TextStatus(kept);
}

// Numbers release the area before pushing the 8-byte value; texts and resolver answers are kept
// above the mark with KeepResult.
StatusCode ReadVariable(ExprLayer& rt, TextRef name) {
    AreaMark m = TakeMark(rt);
    int kind = KindOfName(name);
    StatusCode st;
    if (kind == VAR_TEXT) {
        TextRef t;
        st = VarReadText(rt, name, &t);
        if (!st) return TextStatus(KeepResult(rt, m, t));
    } else if (kind == VAR_INT || kind == VAR_NUMBER) {
        std::int64_t v;
        st = VarReadNumber(rt, name, kind, &v);
        if (!st) {
            ReleaseToMark(rt, m);
            return TextStatus(NumberValue(rt, v));
        }
    } else {
        TextRef answer;
        st = OfferRead(rt, name, &answer);
        // Names of other kinds are readable only through the resolver; a not-mine answer becomes a
        // syntax error.
        if (st == kResolverNotMine) st = ST_SINTAXERROR;
        else if (!st) return TextStatus(KeepResult(rt, m, answer));
    }
    ReleaseToMark(rt, m);
    return st;
}

StatusCode DefineVariable(ExprLayer& rt, TextRef name, TextRef value) {
    if (StatusCode st = TextStatus(value)) return st;
    int kind = KindOfName(name);
    switch (kind) {
        case VAR_INT: return VarAssignNumber(rt, name, kind, IntToNumber(rt, TextToInt(value)));
        case VAR_NUMBER: return VarAssignNumber(rt, name, kind, TextToNumber(rt, value));
        case VAR_TEXT: return VarAssignText(rt, name, value);
        default: return AssignFailed(rt, ST_SINTAXERROR);
    }
}

// Stops at the first failure; "_DEVHIG=24" gives the name "_DEVHIG" and the text "24", and a name
// without '=' gets the empty text. These '_' names are offered to the resolver, and
// NoFieldResolver's not-mine answer sends them to the store.
StatusCode DefineSystemVariables(ExprLayer& rt) {
    for (const char* list : {kSystemIntegers, kSystemTexts}) {
        TextRef all = TextFromC(list);
        std::uint16_t count = ListCount(all, ',');
        for (int i = 1; i <= count; ++i) {
            TextRef item = ListField(all, ',', i);
            std::uint16_t eq = FindChar(item, '=');
            TextRef name = eq == kNotFound ? item : TextRef{item.p, eq};
            TextRef value = eq == kNotFound ? TextEmpty() : SubText(item, eq + 1);
            if (StatusCode st = DefineVariable(rt, name, value)) return st;
        }
    }
    return ST_OK;
}

// Answers the not-mine status for every name and mode, so all '_' names fall through to the store.
TextRef NoFieldResolver(ExprLayer&, TextRef, std::uint16_t) { return TextFail(ST_BADINPUTDATA); }

// ---- Snapshots ------------------------------------------------------------------

VarSnapshot SnapshotVariables(ExprLayer& rt) {
    VarSnapshot s;
    for (int k = 0; k < 4; ++k) {
        TextRef list = SlotGet(rt, kVarNameTable, k);
        s.listBytes[k] = list.n;
        s.listNames[k] = CountNames(list);
    }
    s.ints = ArrayCount(rt, kVarIntArray);
    s.numbers = ArrayCount(rt, kVarNumberArray);
    s.arrays = ArrayCount(rt, kVarArrayRecords);
    s.texts = SlotCount(rt, kVarTextTable);
    return s;
}

StatusCode RestoreVariables(ExprLayer& rt, const VarSnapshot& snap) {
    for (int k = 0; k < 4; ++k) {
        TextRef list = SlotGet(rt, kVarNameTable, k);
        // A list shorter than at the snapshot means names were removed since, which this restore
        // cannot undo.
        if (list.n < snap.listBytes[k]) return RecordError(rt, 1, MOD_VARSTRUCT, ST_INTERNALERROR, ST_INTERNALERROR);
        if (list.n == snap.listBytes[k]) continue;
        // Cutting to the old byte length drops exactly the names appended since, because
        // CreateVariable only appends.
        if (StatusCode st = SlotSet(rt, kVarNameTable, k, TextRef{list.p, snap.listBytes[k]})) return st;
    }
    // Values are removed from the end one at a time until each array is back to its snapshot
    // count.
    for (int a : {kVarIntArray, kVarNumberArray}) {
        std::uint16_t keep = a == kVarIntArray ? snap.ints : snap.numbers;
        while (ArrayCount(rt, a) > keep)
            if (StatusCode st = ArrayDelete(rt, a, ArrayCount(rt, a) - 1u)) return st;
    }
    while (ArrayCount(rt, kVarArrayRecords) > snap.arrays) {
        std::uint16_t last = ArrayCount(rt, kVarArrayRecords) - 1u;
        // Each array's pool block is freed and its pointer cleared before the record is deleted.
        if (ArrayRecord* rec = RecordAt(rt, last); rec && rec->data) {
            if (StatusCode st = PoolFree(rt, MOD_VARSTRUCT, rec->data)) return st;
            rec->data = nullptr;
        }
        if (StatusCode st = ArrayDelete(rt, kVarArrayRecords, last)) return st;
    }
    return SlotTruncate(rt, kVarTextTable, snap.texts);
}

// ---- Arrays ------------------------------------------------------------------------

ArrayRecord* FindArray(ExprLayer& rt, TextRef name) {
    // A record without a data block counts as a missing array.
    if (KindOfName(name) != VAR_ARRAY) return nullptr;
    std::uint16_t pos = NamePosition(rt, ListOfKind(VAR_ARRAY), name);
    if (pos == kNoVariable) return nullptr;
    ArrayRecord* rec = RecordAt(rt, pos);
    return rec && rec->data ? rec : nullptr;
}

// Row-major: unused dimensions (0) count as 1. With dims {3,4,0,0} and indexes {1,2}: 1*4 + 2*1 =
// 6. Only the total is checked against count.
std::int64_t ArrayElementNumber(const ArrayRecord& a, const std::int16_t* idx, int n) {
    if (n > kMaxDims) n = kMaxDims;
    std::int64_t e = 0;
    for (int k = 0; k < n; ++k) {
        std::int64_t after = 1;
        for (int j = k + 1; j < kMaxDims; ++j) after *= a.dims[j] ? a.dims[j] : 1;
        e += std::int64_t(idx[k]) * after;
    }
    return e >= 0 && e < a.count ? e : -1;
}

StatusCode CreateArray(ExprLayer& rt, TextRef name, const std::uint16_t* sizes, int n, TextRef init) {
    // An existing array is accepted as it is, whatever sizes or initial text are given.
    if (FindArray(rt, name)) return ST_OK;
    if (KindOfName(name) != VAR_ARRAY || n < 1 || n > kMaxDims) return ST_SINTAXERROR;
    ArrayRecord rec;
    rec.kind = static_cast<std::uint16_t>(ElementKindOf(name));
    if (rec.kind == VAR_TEXT) {
        if (StatusCode st = TextStatus(init)) return st;
        // A text array's width is the length of its initial text, so that text cannot be empty.
        if (init.n == 0) return ST_SINTAXERROR;
        rec.width = init.n;
    } else if (rec.kind == VAR_INT) {
        rec.width = 2;
    } else if (rec.kind == VAR_NUMBER) {
        rec.width = 8;
    } else {
        return ST_SINTAXERROR;
    }
    std::uint64_t count = 1;
    for (int k = 0; k < n; ++k) {
        if (sizes[k] == 0) return ST_DATAOUTBOUND;
        rec.dims[k] = sizes[k];
        count *= sizes[k];
        // The element count must fit the 16-bit count; any zero size is refused.
        if (count > 0xFFFF) return ST_DATAOUTBOUND;
    }
    // Arrays of one element are refused, so an array created from index 0 alone fails.
    if (count <= 1) return ST_SINTAXERROR;
    rec.count = static_cast<std::uint16_t>(count);
    std::size_t bytes = std::size_t(count) * rec.width;
    if (bytes > kArrayBytesMax) return ST_OUTOFMEMORY;

    AreaMark m = TakeMark(rt);
    if (rec.kind == VAR_TEXT && AreaCopy(rt, init) == ST_OK) init = AreaLast(rt);
    // The current array name list is copied aside so it can be put back if the record cannot be
    // made.
    TextRef before = SlotGet(rt, kVarNameTable, ListOfKind(VAR_ARRAY));
    if (StatusCode st = AreaCopy(rt, before)) {
        ReleaseToMark(rt, m);
        return st;
    }
    before = AreaLast(rt);
    VarRef ref = CreateVariable(rt, name, VAR_ARRAY);
    if (ref.pos == kNoVariable) {
        ReleaseToMark(rt, m);
        return ST_VARNAMEERROR;
    }
    rec.data = static_cast<unsigned char*>(PoolAlloc(rt, MOD_VARSTRUCT, bytes));
    // On a failed allocation or record write the block is freed and the name list restored,
    // undoing CreateVariable.
    if (!rec.data || !ArrayWrite(rt, kVarArrayRecords, ref.pos, &rec, sizeof rec)) {
        if (rec.data) PoolFree(rt, MOD_VARSTRUCT, rec.data);
        SlotSet(rt, kVarNameTable, ListOfKind(VAR_ARRAY), before);
        ReleaseToMark(rt, m);
        return ST_OUTOFMEMORY;
    }
    if (rec.kind == VAR_TEXT) {
        // Each text element starts as a copy of the initial text; numeric elements start as zero
        // bytes.
        for (std::size_t e = 0; e < count; ++e) std::memcpy(rec.data + e * rec.width, init.p, rec.width);
    } else {
        std::memset(rec.data, 0, bytes);
    }
    ReleaseToMark(rt, m);
    return ST_OK;
}

StatusCode ReadArrayElement(ExprLayer& rt, TextRef name, const std::int16_t* idx, int n, TextRef init) {
    if (n < 1 || n > kMaxDims) return ArrayFailed(rt, ST_SINTAXERROR);
    ArrayRecord* a = FindArray(rt, name);
    if (!a) {
        std::uint16_t sizes[kMaxDims];
        // A missing array gets index + 1 elements per dimension: "A#(" read at 2,3 creates 3 by 4,
        // twelve numbers.
        for (int k = 0; k < n; ++k) {
            if (idx[k] < 0) return ArrayFailed(rt, ST_DATAOUTBOUND);
            sizes[k] = static_cast<std::uint16_t>(idx[k] + 1);
        }
        if (StatusCode st = CreateArray(rt, name, sizes, n, init)) return ArrayFailed(rt, st);
        a = FindArray(rt, name);
        if (!a) return ArrayFailed(rt, ST_DIMSTRUCERROR);
    }
    std::int64_t e = ArrayElementNumber(*a, idx, n);
    if (e < 0) return ArrayFailed(rt, ST_DATAOUTBOUND);
    return PushElement(rt, *a, e);
}

StatusCode WriteArrayElement(ExprLayer& rt, TextRef name, const std::int16_t* idx, int n,
                             TextRef value) {
    if (StatusCode st = TextStatus(value)) return st;
    ArrayRecord* a = FindArray(rt, name);
    if (!a) return ArrayFailed(rt, ST_DIMSTRUCERROR);
    std::int64_t e = ArrayElementNumber(*a, idx, n);
    if (e < 0) return ArrayFailed(rt, ST_DATAOUTBOUND);
    StoreElement(rt, *a, e, value);
    // The written value is pushed afterwards as the result.
    return AreaCopy(rt, value);
}

StatusCode FillArray(ExprLayer& rt, TextRef name, std::int64_t first, std::int64_t last,
                     TextRef value) {
    if (StatusCode st = TextStatus(value)) return st;
    ArrayRecord* a = FindArray(rt, name);
    if (!a) return ArrayFailed(rt, ST_DIMSTRUCERROR);
    // A negative or too large last means the final element; when first exceeds last nothing is
    // written.
    if (last < 0 || last >= a->count) last = a->count - 1;
    if (first < 0) first = 0;
    for (std::int64_t e = first; e <= last; ++e) StoreElement(rt, *a, e, value);
    return ST_OK;
}

// ---- Variable-defined field types --------------------------------------------------

VarFieldFormat VarFieldType(ExprLayer& rt, int n) {
    VarFieldFormat field;
    AreaMark m = TakeMark(rt);
    // The name is built on the area and released with it; FindVariable does not consult the
    // resolver.
    TextRef name = FormatText(rt, 32, "_V%d$", n);
    VarRef ref = FindVariable(rt, name);
    if (ref.pos == kNoVariable) {
        ReleaseToMark(rt, m);
        field.status = ST_VARIABLESCREENFIELD;
        return field;
    }
    TextRef v = SlotGet(rt, kVarTextTable, ref.pos);
    // The first byte is the type and TextToInt of the rest the width; an empty value gives type 0
    // and width 0.
    field.type = v.n ? v.p[0] : 0;
    field.width = v.n ? TextToInt(SubText(v, 1)) : 0;
    ReleaseToMark(rt, m);
    return field;
}

}  // namespace tessera
