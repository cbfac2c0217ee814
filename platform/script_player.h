// The player of the window scripts (the steps are described in
// headless_ws.h), the same for every backend: it reads the steps, runs the
// answers, dumps and close requests itself, and leaves what a backend does
// with keys, typing and clicks to its actions. Notes on steps that cannot be
// carried out are written as "!!! line N: reason".
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_system.h"

namespace tessera::platform {

// The control a click step names: by its caption (a button, a check box, or
// a list entry) or by its identifier.
struct ScriptClick {
    bool byCaption = false;
    std::string caption;  // as written (UTF-8), for notes
    std::string want;     // the caption in Windows-1252
    long id = 0;
    std::string idText;  // the identifier as written
};

// What a backend does for the steps of a script.
struct ScriptActions {
    std::function<WinHandle()> topWindow;  // the front-most shown and enabled window
    std::function<void(Key, std::uint8_t)> key;
    std::function<void(std::string_view)> type;  // the text typed, UTF-8
    std::function<void(const ScriptClick&)> click;
    std::function<void(WinHandle)> close;  // a close request on a window
    std::function<void()> quit;
    std::function<void()> dump;
    std::function<void(std::string_view)> write;  // a note line, with its line end
};

class ScriptPlayer {
public:
    ScriptPlayer(std::string_view script, ScriptActions actions);

    // Runs the next step (skipping comments); false when none is left.
    bool RunStep();
    // The script is exhausted: the windows are dumped once (unless the last
    // step was a dump), then the top window gets a close request; a window
    // that outlives two close requests ends the run with the quit signal, as
    // does the last window gone.
    void EndOfScript();
    // Takes the step "key CtrlBreak" when it is the next one.
    bool TakeStopKey();
    // The answer of a message box that has just opened (ScriptAnswerForBox).
    BoxAnswer AnswerForBox(int kind, std::string_view caption);
    // The steps not run yet.
    std::size_t StepsLeft() const;
    // A note on the step running; with the step forgotten, a note on the run.
    void Note(std::string_view reason);
    void ForgetStep() { stepLine_ = 0; }

private:
    void RunClick(std::string_view what);

    ScriptActions act_;
    std::vector<std::string> steps_;
    std::size_t next_ = 0;
    std::size_t stepLine_ = 0;  // line number of the step running
    bool lastWasDump_ = false;
    bool finalDumpDone_ = false;
    std::deque<BoxAnswer> answers_;  // answers given ahead of their box
    WinHandle closing_ = kNoWindow;
    int closeTries_ = 0;
};

}  // namespace tessera::platform
