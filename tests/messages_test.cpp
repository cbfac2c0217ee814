/*
 * Exercises the runtime's message layer: status and module names, composed error texts, the
 * recorded error location and its detail text, the built-in message catalogue, language files that
 * override it, language-specific file names, and the ask box. Error texts depend on call order:
 * RecordError stores the location, RecordErrorText stores the detail, and ErrorText or ShowStatus
 * reads both. Ask boxes go through a handler registered with SetAskHandler when one is set.
 * Otherwise they take a default answer and keep the request in rt.messages.lastAsk.
 * MessagesRuntime runs in an empty temporary folder, so no language file is found unless a test
 * writes one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/textops.h"
#include "tests/support.h"
#include "tests/tempdir.h"

using namespace tessera;
using tessera::testing::ScopedCwd;
using tessera::testing::TempDir;

namespace {

// Two overloads so cases can pass either literals or built std::strings wherever a TextRef is
// wanted.
TextRef T(const char* s) { return TextFromC(s); }
TextRef T(const std::string& s) { return TextView(s); }

// A runtime whose current folder holds no language file.
struct MessagesRuntime : CoreRuntime {
    // Member order matters: dir is built before cwd switches into it. On destruction cwd restores
    // the old folder before dir is removed.
    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

// State shared with Answer through its ctx pointer. button is what the handler returns on the next
// call, and the three vectors log every call in order.
struct Answering {
    AskButton button = AskButton::Ok;
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    std::vector<int> kinds;
};

// Matches the handler signature SetAskHandler takes; ctx must point to an Answering that outlives
// the registration.
AskButton Answer(CoreLayer&, TextRef text, TextRef caption, std::uint8_t kind, void* ctx) {
    auto* a = static_cast<Answering*>(ctx);
    a->texts.emplace_back(text.view());
    a->captions.emplace_back(caption.view());
    a->kinds.push_back(kind);
    return a->button;
}

}  // namespace

TEST(StatusName, Table) {
    struct Case {
        StatusCode code;
        const char* name;
    } cases[] = {
        {122, "User Canceled"},   {126, "Bad user data"},         {127, "Out of Data"},
        {130, "Disk I/O"},        {133, "PRCSTCKERROR"},          {143, "Screen Environ"},
        {145, "OUTOFMEMORY"},     {164, "File Not Found"},        {175, "Permission Denied"},
        {179, "Windows Control Error"}, {181, "Variable ScreenField"}, {183, "Data Already exist"},
        {185, "Graphic Support Low"},   {0, "Undefined"},          {5, "Undefined"},
        {121, "Undefined"},       {182, "Undefined"},             {186, "Undefined"},
        {0xFFFF, "Undefined"},
    };
    // The table mixes named codes with outliers on both sides of the named range and at the 16-bit
    // maximum.
    for (const Case& c : cases) EXPECT_EQ(StatusName(c.code).view(), c.name) << c.code;
    // Every code from 122 to 185 but 182 has a name.
    for (StatusCode c = 122; c <= 185; ++c)
        EXPECT_EQ(StatusName(c).view() == "Undefined", c == 182) << c;
    // Modules 0 and 23 give empty text while 8 and 22 are named, so only numbers 1 to 22 are known
    // here.
    EXPECT_EQ(ModuleName(MOD_DATAFILE).view(), "DataFile");
    EXPECT_EQ(ModuleName(8).view(), "Malloc-MemAcums");
    EXPECT_EQ(ModuleName(22).view(), "HtmlScan");
    EXPECT_EQ(ModuleName(0).view(), "");
    EXPECT_EQ(ModuleName(23).view(), "");
}

TEST(ErrorText, ModuleAndDetail) {
    MessagesRuntime rt;
    struct Case {
        StatusCode recorded;
        std::uint16_t module;
        const char* detail;
        StatusCode code;
        const char* text;
    } cases[] = {
        {164, 18, "X.DAT", 164, "Error File Not Found(DataFile): X.DAT"},
        {0, 0, "", 145, "Error OUTOFMEMORY"},
        {0, 0, "detail", 124, "Undef.Warning"},
        {0, 0, "what went wrong", 121, "what went wrong"},
        {0, 0, "", 121, "Undefined"},
        {0, 0, "bad field", 126, "bad field"},
        {0, 0, "", 126, "Bad user data"},
        {0, 0, "x", 0, "Process Completed Succesfully"},
        {0, 0, "x", 2, "Warning "},
        {131, 17, "", 0xFFFF, "Error File I/O(Streams)"},
        {0, 0, "", 0xFFFF, "Error Undefined"},
        {140, 11, "A+", 147, "Error SINTAXERROR(ExpExec): A+"},
        {150, 99, "", 150, "Error BADSTRINGTYPE(99)"},
    };
    // Each case stores level 2 (which always replaces the location) with its module and code, then
    // replaces the detail, then asks for a code. With matching codes and a known module, the text
    // is "Error <name>(<module>): <detail>", with no colon part for an empty detail. For 121 and
    // 126 the detail alone wins over the name. Codes 0 and 2 give the catalogue texts of 0005 and
    // 0008. An unknown module 99 shows as its number.
    for (const Case& c : cases) {
        RecordError(rt, 2, c.module, c.recorded, 0);
        RecordErrorText(rt, 0, T(c.detail), false);
        EXPECT_EQ(ErrorText(rt, c.code).view(), c.text) << c.code;
    }
    // After the location is cleared, StatusText gives the bare name with no "Error " prefix.
    RecordError(rt, 2, 0, 0, 0);
    EXPECT_EQ(StatusText(rt, 0xFFFF).view(), "Undefined");
}

TEST(RecordError, FirstErrorOnly) {
    CoreRuntime rt;
    // The call returns its last argument, and this first record leaves the stored code at 0.
    EXPECT_EQ(RecordError(rt, 1, 18, 127, 5), 5);
    EXPECT_EQ(ErrorLocationGet(rt).code, 0);
    // At level 1 only the first recorded code sticks: 128 stays and the later 164 is dropped,
    // along with its module 17.
    RecordError(rt, 1, 18, 128, 0);
    RecordError(rt, 1, 17, 164, 0);
    EXPECT_EQ(ErrorLocationGet(rt).code, 128);
    EXPECT_EQ(ErrorLocationGet(rt).module, 18);
    // Level 0 leaves the stored location as it is; level 2 replaces it, and level 2 with code and
    // module 0 clears both.
    RecordError(rt, 0, 17, 164, 0);
    EXPECT_EQ(ErrorLocationGet(rt).code, 128);
    RecordError(rt, 2, 17, 164, 0);
    EXPECT_EQ(ErrorLocationGet(rt).code, 164);
    RecordError(rt, 2, 0, 0, 0);
    EXPECT_EQ(ErrorLocationGet(rt).code, 0);
    EXPECT_EQ(ErrorLocationGet(rt).module, 0);
}

TEST(RecordErrorText, AppendKeepsTheOldestLines) {
    CoreRuntime rt;
    // Append mode joins lines with CR LF and returns the code passed in; appending empty text
    // changes nothing.
    EXPECT_EQ(RecordErrorText(rt, 164, T("first"), true), 164);
    EXPECT_EQ(ErrorDetail(rt).view(), "first");
    RecordErrorText(rt, 0, T("second"), true);
    EXPECT_EQ(ErrorDetail(rt).view(), "first\r\nsecond");
    RecordErrorText(rt, 0, T(""), true);
    EXPECT_EQ(ErrorDetail(rt).view(), "first\r\nsecond");
    RecordErrorText(rt, 0, T("only"), false);
    EXPECT_EQ(ErrorDetail(rt).view(), "only");
    // A failed text leaves the detail as it was instead of replacing it.
    RecordErrorText(rt, 0, TextFail(ST_BADEXPRESION), false);
    EXPECT_EQ(ErrorDetail(rt).view(), "only");

    // Over 1024 bytes the old detail is cut before its last CR until it fits.
    std::string a(600, 'a'), b(600, 'b'), c(600, 'c');
    RecordErrorText(rt, 0, T(a + "\r\n" + b + "\r\n" + c), false);
    RecordErrorText(rt, 0, T("new"), true);
    // The old detail is 1804 bytes. Cutting at its last CR leaves 1202 bytes, still over the
    // limit, and a second cut leaves the 600 a's, to which "\r\nnew" is appended.
    EXPECT_EQ(ErrorDetail(rt).view(), a + "\r\nnew");
    // Without any CR the first 1024 bytes are kept.
    std::string flat(3000, 'f');
    RecordErrorText(rt, 0, T(flat), false);
    RecordErrorText(rt, 0, T("tail"), true);
    EXPECT_EQ(ErrorDetail(rt).view(), std::string(1024, 'f') + "\r\ntail");
    // The entries after the detail keep their places when it is cleared.
    ASSERT_EQ(SlotSet(rt, 9, 10, T("log.txt")), 0);
    ClearErrorDetail(rt);
    EXPECT_EQ(ErrorDetail(rt).view(), "");
    EXPECT_EQ(SlotGet(rt, 9, 10).view(), "log.txt");
}

TEST(MessageOf, BuiltInCatalogue) {
    MessagesRuntime rt;
    // Ids are four-digit texts. Ids without an entry, as well as empty or short ids, give empty
    // text.
    EXPECT_EQ(MessageOf(rt, "0008").view(), "Warning ");
    EXPECT_EQ(MessageOf(rt, "0005").view(), "Process Completed Succesfully");
    EXPECT_EQ(MessageOf(rt, "0011").view(), "Yy,Nn");
    EXPECT_EQ(MessageOf(rt, "0039").view(), "Continue?");
    EXPECT_EQ(MessageOf(rt, "0040").view(), "View Log?");
    EXPECT_EQ(MessageOf(rt, "0089").view(), "Relative,Secuential,Delimited,List");
    EXPECT_EQ(MessageOf(rt, "0130").view(), "Exit,Print,Save");
    EXPECT_EQ(MessageOf(rt, "0033").view(),
              "Remember your Safety Copies\n\r\xBF" "Do you want to Close Program? (%i Screens, %i Windows)");
    EXPECT_EQ(MessageOf(rt, "0019").view(), ".,'0123456789.-D',' NY','  ,NO,YES'");
    EXPECT_EQ(MessageOf(rt, "0110").view(),
              "'Reports','\tCreate New,[$]','\tReports,[$]%APNAME%report.ppn'");
    EXPECT_EQ(MessageOf(rt, "0120").view(), "'Help','\tHelp,Help','\tAbout,Help About'");
    EXPECT_EQ(MessageOf(rt, "0076").view(), "");
    EXPECT_EQ(MessageOf(rt, "9999").view(), "");
    EXPECT_EQ(MessageOf(rt, "").view(), "");
    EXPECT_EQ(MessageOf(rt, "0").view(), "");
    // An id with a default text gives the default when no language file is loaded.
    EXPECT_EQ(MessageOf(rt, "0005 Done").view(), "Done");
    EXPECT_EQ(MessageOf(rt, "0005 ").view(), "");
    // A failed id passes its status through. The lookup marks the language load as tried, since
    // the folder holds no file.
    EXPECT_EQ(TextStatus(MessageOf(rt, TextFail(ST_BADEXPRESION))), ST_BADEXPRESION);
    EXPECT_EQ(rt.messages.loadState, LANG_TRIED);
}

// The catalogue has three tab-separated parts of "NNNN text" entries. Each entry must resolve
// through MessageBuiltIn to exactly its own text, so an earlier entry with the same id and
// different text would fail here.
TEST(MessageOf, EveryEntryIsFoundAtItsStart) {
    int entries = 0;
    for (int part = 0; part < 3; ++part) {
        TextRef cat = BuiltInCatalogue(part);
        std::uint16_t n = ListCount(cat, '\t');
        for (int i = 1; i <= n; ++i) {
            TextRef entry = ListField(cat, '\t', i);
            // Guards the read of p[4] on the next line.
            ASSERT_GE(entry.n, 5);
            EXPECT_EQ(entry.p[4], ' ');
            EXPECT_EQ(MessageBuiltIn(SubText(entry, 0, 4)).view(), SubText(entry, 5).view())
                << SubText(entry, 0, 4).view();
            ++entries;
        }
    }
    EXPECT_EQ(entries, 112);  // with 0102 and 0103 of the document windows
}

TEST(LanguageFile, LoadsWithSkippedIds) {
    MessagesRuntime rt;
    // Slot 0 entry 4 holds the language code that picks QX_LANG_ES.MSJ in the current folder.
    ASSERT_EQ(SlotSet(rt, 0, 4, T("ES")), 0);
    // The file is read with these rules. Ids must rise, so the repeated 0005 and the backward 0004
    // are skipped. Lines without a leading id are skipped. A literal backslash-n becomes CR LF.
    rt.dir.Write("QX_LANG_ES.MSJ",
                 "0001 Uno\r\n"
                 "0002 Dos\r\n"
                 "comment line\r\n"
                 "0005 Cinco\\nlineas\r\n"
                 "0005 repeated\r\n"
                 "0004 backwards\r\n"
                 "Si\r\n"
                 "0011 Ss,Nn\r\n");
    EXPECT_EQ(MessageOf(rt, "0001").view(), "Uno");
    EXPECT_EQ(rt.messages.loadState, LANG_LOADED);
    EXPECT_EQ(MessageOf(rt, "0002").view(), "Dos");
    // An id skipped inside the loaded range gives empty text, not the built-in one.
    EXPECT_EQ(MessageOf(rt, "0003").view(), "");
    EXPECT_EQ(MessageOf(rt, "0004").view(), "");
    EXPECT_EQ(MessageOf(rt, "0005").view(), "Cinco\r\nlineas");
    EXPECT_EQ(MessageOf(rt, "0011").view(), "Ss,Nn");
    // Past the loaded range the built-in text stands in.
    EXPECT_EQ(MessageOf(rt, "0012").view(), "Information Message");
    EXPECT_EQ(MessageOf(rt, "0012 Own").view(), "Own");
    // Only digits make an id: "Si" reads as yes, yet names no message.
    EXPECT_EQ(MessageOf(rt, "Si").view(), "");
    // Loading leaves nothing behind on the line queue.
    EXPECT_EQ(SlotCount(rt, kLineQueue), 0);
    // The yes byte follows the language.
    EXPECT_EQ(AskBox(rt, T("?"), T(""), ASK_OK_INFO), 'S');
    EXPECT_EQ(Confirm(rt, T("?")), 0);
}

TEST(LanguageFile, AnyLanguageWithoutACode) {
    MessagesRuntime rt;
    TempDir data;
    data.Write("QX_LANG_FR.MSJ", "0008 Attention \r\n");
    data.Write("QX_LANG_DE.MSJ", "0008 Warnung \r\n");
    ASSERT_EQ(SlotSet(rt, 0, 5, T(data.inside())), 0);
    // The file is listed in the default folder and read from there.
    EXPECT_EQ(MessageOf(rt, "0008").view(), "Warnung ");
}

TEST(LanguageFile, SupplierAndLimits) {
    MessagesRuntime rt;
    // The supplier pushes value lines such as "0001 m1" through "0012 m12" onto the line queue and
    // returns how many it pushed. For i below 9 the prefix "000" pads ids 1 to 9, and after that
    // "00" pads ids 10 to 12, so every id has four digits.
    auto supplier = [](CoreLayer& r, std::intptr_t value, int, int) -> std::uint16_t {
        for (int i = 0; i < value; ++i) {
            std::string line = (i < 9 ? "000" : "00") + std::to_string(i + 1) + " m" + std::to_string(i + 1);
            SlotPush(r, kLineQueue, TextView(line));
        }
        return static_cast<std::uint16_t>(value);
    };
    ASSERT_EQ(LanguageLoad(rt, supplier, 12), LANG_LOADED);
    EXPECT_EQ(MessageOf(rt, "0012").view(), "m12");
    EXPECT_EQ(MessageOf(rt, "0001").view(), "m1");
    EXPECT_EQ(LanguageLoad(rt, supplier, 3), LANG_LOADED);  // loads once
    EXPECT_EQ(SlotCount(rt, kLineQueue), 0);

    // More than 256 entries from the first id: the rest get none.
    MessagesRuntime wide;
    std::string file;
    // Builds "0001 t1", "0255 t255", "0256 t256" and "0300 t300" as CR LF lines; ids of 10 and
    // above get a single "0" of padding.
    for (int id : {1, 255, 256, 300}) file += (id < 10 ? "000" : "0") + std::to_string(id) + " t" + std::to_string(id) + "\r\n";
    wide.dir.Write("QX_LANG_EN.MSJ", file);
    ASSERT_EQ(SlotSet(wide, 0, 4, T("EN")), 0);
    EXPECT_EQ(MessageOf(wide, "0255").view(), "t255");
    // Counting from id 1, id 256 is the 256th entry and is kept; 300 lies past it, gets no entry
    // and has no built-in text either.
    EXPECT_EQ(MessageOf(wide, "0256").view(), "t256");
    EXPECT_EQ(MessageOf(wide, "0100").view(), "");
    EXPECT_EQ(MessageOf(wide, "0300").view(), "");  // no entry: nothing built in either
    EXPECT_EQ(wide.messages.endCount, kMessageEntries);
}

TEST(Language, IndexAndFileNames) {
    CoreRuntime rt;
    EXPECT_EQ(LanguageIndex(rt), 0);
    ASSERT_EQ(SlotSet(rt, 0, 4, T("FR")), 0);
    // Language indices seen in these cases: 1 en, 2 es, 3 fr, 4 de; 0 means no language.
    EXPECT_EQ(LanguageIndex(rt), 3);
    struct Case {
        const char* name;
        std::uint16_t index;
        const char* out;
    } cases[] = {
        {"HELP.HLP", 2, "HELP_es.HLP"},
        {"HELP", 2, "HELP_es"},
        {"A.B.C", 4, "A_de.B.C"},
        {"HELP.HLP", 0, "HELP.HLP"},
        {"C:\\DIR.X\\HELP", 1, "C:\\DIR.X\\HELP_en"},
        {"C:\\DIR\\index.html", kCurrentLanguage, "C:\\DIR\\index_fr.html"},
        {"HELP.HLP", 9, "HELP.HLP"},
    };
    // The language tag goes before the first dot of the last path component, so A.B.C becomes
    // A_de.B.C and the dot in C:\DIR.X is ignored. Index 0 and the unknown index 9 leave the name
    // unchanged, and kCurrentLanguage takes the code from slot 0 entry 4.
    for (const Case& c : cases)
        EXPECT_EQ(LanguageFileName(rt, T(c.name), c.index).view(), c.out) << c.name;
    // A code with no index ("XX") leaves the name unchanged.
    ASSERT_EQ(SlotSet(rt, 0, 4, T("XX")), 0);
    EXPECT_EQ(LanguageFileName(rt, T("HELP.HLP")).view(), "HELP.HLP");
    EXPECT_EQ(TextStatus(LanguageFileName(rt, TextFail(ST_BADEXPRESION), 2)), ST_BADEXPRESION);
}

// An empty caption is replaced by a default chosen by kind. The answer 3 is the one the handler
// test shows for Cancel, Abort and Ignore. The unknown kind 9 behaves like ASK_OK_INFO.
TEST(AskBox, DefaultAnswersWithoutAHandler) {
    MessagesRuntime rt;
    struct Case {
        std::uint8_t kind;
        std::uint8_t answer;
        const char* caption;
    } cases[] = {
        {ASK_OK_INFO, 'Y', "Information Request"},   {ASK_OK_WARNING, 'Y', "Information Message"},
        {ASK_OK_CANCEL, 3, "Information Request"},   {ASK_OK_ERROR, 'Y', "Fatal Error Ocurred"},
        {ASK_RETRY_CANCEL, 3, "Information Message"}, {ASK_YES_NO, 'N', "Information Request"},
        {ASK_YES_NO_CANCEL, 3, "Information Request"}, {9, 'Y', "Information Request"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskBox(rt, T("text"), T(""), c.kind), c.answer) << int(c.kind);
        const AskRecord& r = rt.messages.lastAsk;
        EXPECT_EQ(std::string(r.caption, r.captionLen), c.caption) << int(c.kind);
        EXPECT_EQ(std::string(r.text, r.textLen), "text");
    }
    EXPECT_EQ(Confirm(rt, T("sure?")), 0);
    // Failed text and caption still produce the OK answer rather than a failure.
    EXPECT_EQ(AskBox(rt, TextFail(ST_BADEXPRESION), TextFail(ST_BADEXPRESION), ASK_OK_INFO), 'Y');
}

TEST(AskBox, HandlerAnswers) {
    MessagesRuntime rt;
    Answering a;
    SetAskHandler(rt, Answer, &a);
    struct Case {
        AskButton button;
        std::uint8_t answer;
    } cases[] = {
        {AskButton::Yes, 'Y'}, {AskButton::No, 'N'},    {AskButton::Ok, 'Y'},     {AskButton::Retry, 'Y'},
        {AskButton::Cancel, 3}, {AskButton::Abort, 3}, {AskButton::Ignore, 3},
    };
    for (const Case& c : cases) {
        a.button = c.button;
        EXPECT_EQ(AskBox(rt, T("Q"), T("My caption"), ASK_YES_NO), c.answer);
    }
    EXPECT_EQ(a.captions.back(), "My caption");
    a.button = AskButton::Yes;
    // Confirm asks a YES_NO box with the default request caption and returns 1 only when the
    // handler answers Yes.
    EXPECT_EQ(Confirm(rt, T("0018 ok?")), 1);
    EXPECT_EQ(a.kinds.back(), ASK_YES_NO);
    EXPECT_EQ(a.captions.back(), "Information Request");
    a.button = AskButton::No;
    EXPECT_EQ(Confirm(rt, T("again?")), 0);
}

TEST(ShowStatus, BoxKindAndDetail) {
    MessagesRuntime rt;
    Answering a;
    SetAskHandler(rt, Answer, &a);
    // With the location and detail recorded first, ShowStatus builds the same line as ErrorText,
    // shows it as an error box and clears the detail afterwards.
    RecordError(rt, 1, MOD_DATAFILE, ST_FILENOTFOUND, 0);
    RecordErrorText(rt, 0, T("QVDICC.DAT"), false);
    ShowStatus(rt, ST_FILENOTFOUND);
    ASSERT_EQ(a.texts.size(), 1u);
    EXPECT_EQ(a.texts[0], "Error File Not Found(DataFile): QVDICC.DAT");
    EXPECT_EQ(a.kinds[0], ASK_OK_ERROR);
    EXPECT_EQ(a.captions[0], "Fatal Error Ocurred");
    EXPECT_EQ(ErrorDetail(rt).view(), "");
    // A warning code gets a warning box whose text is the catalogue's 0008 text.
    ShowStatus(rt, ST_ENDOFFILE);
    EXPECT_EQ(a.texts[1], "Warning ");
    EXPECT_EQ(a.kinds[1], ASK_OK_WARNING);
    // Without a handler the text is kept for reading back.
    SetAskHandler(rt, nullptr);
    ShowStatus(rt, ST_USERCANCELED);
    const AskRecord& r = rt.messages.lastAsk;
    EXPECT_EQ(std::string(r.text, r.textLen), "User Canceled");
    EXPECT_EQ(r.shown, 3u);
}
