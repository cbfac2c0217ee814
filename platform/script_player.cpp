/*
 * Plays a text script of window steps one at a time for a backend. The constructor cuts the script
 * into lines, and RunStep moves a cursor over them, skipping blank and '#' lines. It runs answers,
 * dumps, close requests and file signals itself, and passes keys, typing and clicks to the
 * ScriptActions callbacks. Answer steps queue in answers_ for message boxes that open later;
 * AnswerForBox lends the cursor, line and queue to ScriptAnswerForBox, which may read further
 * steps. Once RunStep returns false, each EndOfScript call dumps at most once, then sends close
 * requests until no window is left or one survives two, and then quits.
 */
#include "platform/script_player.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/script_words.h"

namespace tessera::platform {

namespace {

// A line is a step when, trimmed, it is neither empty nor begins with '#'; RunStep applies the
// same test inline.
bool IsStep(std::string_view line) {
    std::string_view s = TrimBlanks(line);
    return !s.empty() && s.front() != '#';
}

}  // namespace

// steps_ keeps blank and comment lines too, so index + 1 is always the script line number shown in
// notes.
ScriptPlayer::ScriptPlayer(std::string_view script, ScriptActions actions)
    : act_(std::move(actions)), steps_(SplitLines(script)) {}

// Counts only real steps from the cursor on; for the lines "# hi", "key Enter" and "" with next_
// at 0 the result is 1.
std::size_t ScriptPlayer::StepsLeft() const {
    std::size_t n = 0;
    for (std::size_t i = next_; i < steps_.size(); ++i)
        if (IsStep(steps_[i])) ++n;
    return n;
}

void ScriptPlayer::Note(std::string_view reason) {
    std::string line = "!!! ";
    // A stepLine_ of 0 means no step is current, after ForgetStep or inside EndOfScript, so the
    // note becomes just "!!! reason".
    if (stepLine_) line += "line " + std::to_string(stepLine_) + ": ";
    line += reason;
    line += '\n';
    act_.write(line);
}

// Looks past comments without moving the cursor, and consumes the step only when it is exactly
// "key CtrlBreak" after trimming; clearing lastWasDump_ keeps a dump taken earlier from cancelling
// the final dump.
bool ScriptPlayer::TakeStopKey() {
    std::size_t next = next_;
    while (next < steps_.size() && !IsStep(steps_[next])) ++next;
    if (next >= steps_.size() || TrimBlanks(steps_[next]) != "key CtrlBreak") return false;
    next_ = next + 1;
    stepLine_ = next + 1;
    lastWasDump_ = false;
    return true;
}

// The cursor, line and answer queue are passed by reference, so steps the box reads ahead are
// consumed here and RunStep will not run them again.
BoxAnswer ScriptPlayer::AnswerForBox(int kind, std::string_view caption) {
    ScriptBoxReading reading{steps_, next_, stepLine_, answers_, act_.dump,
                             [this](std::string_view reason) { Note(reason); }};
    BoxAnswer answer = ScriptAnswerForBox(reading, kind, caption);
    lastWasDump_ = false;
    return answer;
}

bool ScriptPlayer::RunStep() {
    while (next_ < steps_.size()) {
        // The 1-based line, taken before next_ is advanced.
        std::size_t line = next_ + 1;
        std::string_view raw = steps_[next_++];
        std::string_view s = TrimBlanks(raw);
        if (s.empty() || s.front() == '#') continue;
        stepLine_ = line;
        std::size_t sp = s.find(' ');
        std::string_view word = s.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? std::string_view() : s.substr(sp + 1);
        // Set before the step runs: steps that nested loops run meanwhile set it again.
        lastWasDump_ = word == "dump";
        // Still counts as a run step, so RunStep returns true.
        if (word == "key" && TrimBlanks(rest) == "CtrlBreak") {
            // The stop key stops a running procedure; with none running it does nothing.
        } else if (word == "key") {
            Key key;
            std::uint8_t mods;
            if (ScriptKeyByName(TrimBlanks(rest), &key, &mods))
                act_.key(key, mods);
            else
                Note("unknown key \"" + std::string(TrimBlanks(rest)) + "\"");
        } else if (word == "type") {
            // The text runs to the end of the line as written.
            std::string_view text = raw.substr(raw.find("type") + 4);
            // Only one blank after the word is dropped, so "type  hi " types " hi " with its
            // trailing blank.
            if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            act_.type(text);
        } else if (word == "click") {
            RunClick(TrimBlanks(rest));
        } else if (word == "answer") {
            BoxAnswer a = BoxAnswer::None;
            // Queued in order; the next box that opens takes the oldest.
            if (ScriptAnswerByName(TrimBlanks(rest), &a))
                answers_.push_back(a);
            else
                Note("unknown answer \"" + std::string(rest) + "\"");
        } else if (word == "close") {
            // The request goes to whichever window is front-most at this moment.
            WinHandle top = act_.topWindow();
            if (top == kNoWindow)
                Note("no window to close");
            else
                act_.close(top);
        } else if (word == "dump") {
            act_.dump();
        } else if (word == "signal") {
            // Two scripted runs meet through files: one signals, the other waits.
            std::string path(TrimBlanks(rest));
            // Creating or truncating an empty file is the whole signal; only its existence matters
            // to a wait step.
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (f)
                std::fclose(f);
            else
                Note("cannot write \"" + path + "\"");
        } else if (word == "wait") {
            std::string path(TrimBlanks(rest));
            // Blocks this thread, checking every 20 ms, for up to 60 seconds.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!PathExists(path) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Checked once more, so a file that appears right at the deadline is not noted.
            if (!PathExists(path)) Note("waited 60 seconds in vain for \"" + path + "\"");
        } else {
            Note("unknown step \"" + std::string(s) + "\"");
        }
        // One step per call, including steps that only produced a note.
        return true;
    }
    return false;
}

void ScriptPlayer::RunClick(std::string_view what) {
    if (act_.topWindow() == kNoWindow) {
        Note("no window to click in");
        return;
    }
    ScriptClick click;
    // A leading quote means a caption, and the closing quote is optional: "OK" and "OK both name
    // OK.
    if (!what.empty() && what.front() == '"') {
        std::string_view cap = what.substr(1);
        if (!cap.empty() && cap.back() == '"') cap.remove_suffix(1);
        click.byCaption = true;
        click.caption = cap;
        // The caption is compared in Windows-1252, while the UTF-8 form stays for notes.
        click.want = Utf8ToCp1252(cap);
        act_.click(click);
        return;
    }
    // Otherwise a decimal identifier: "12" clicks control 12, while "" or "12a" give a note and no
    // click.
    click.idText = what;
    char* end = nullptr;
    click.id = std::strtol(click.idText.c_str(), &end, 10);
    if (click.idText.empty() || !end || *end != '\0') {
        Note("bad control \"" + click.idText + "\"");
        return;
    }
    act_.click(click);
}

void ScriptPlayer::EndOfScript() {
    // The final dump happens once across all calls, and not at all if the last step was a dump or
    // no window is shown.
    if (!finalDumpDone_) {
        finalDumpDone_ = true;
        if (!lastWasDump_ && act_.topWindow() != kNoWindow) act_.dump();
    }
    stepLine_ = 0;
    WinHandle top = act_.topWindow();
    if (top == kNoWindow) {
        act_.quit();
        return;
    }
    // The same window seen again counts a retry: first call closing_ = W and close, second call
    // tries 1 and close, third call tries 2 and quit.
    if (top == closing_) {
        if (++closeTries_ >= 2) {
            Note("a window refused to close; the run ends");
            closing_ = kNoWindow;
            closeTries_ = 0;
            act_.quit();
            return;
        }
    } else {
        // A different window starts a fresh count.
        closing_ = top;
        closeTries_ = 0;
    }
    act_.close(top);
}

}  // namespace tessera::platform
