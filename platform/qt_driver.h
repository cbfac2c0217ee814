// Driving the Qt backend the way a user does, for tests: synthetic Qt key and
// mouse events sent through the application (as QTest sends them), a player
// for the scripts of the headless backend, pictures of windows, and the Qt
// session of a test process. Only the test programs link this.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_system.h"

namespace tessera::platform {

// The Qt side of a test process: a fresh private runtime folder (mode 0700,
// named by XDG_RUNTIME_DIR, removed at the end) and the application object
// that every Qt backend of the process then shares. Make one before the
// first backend; QT_QPA_PLATFORM chooses the platform (offscreen in tests).
class QtTestSession {
public:
    QtTestSession();
    ~QtTestSession();
    QtTestSession(const QtTestSession&) = delete;
    QtTestSession& operator=(const QtTestSession&) = delete;
    const std::string& RuntimeFolder() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether a window system is the Qt backend.
bool IsQtBackend(WindowSystem& ws);

// Plays the steps of a headless script on the Qt backend: whenever the logic
// waits for input and nothing is queued, the next step is made into Qt
// input (key presses to the focus widget, typed characters, mouse clicks on
// the control, a click on the open message box's button, a close request on
// the front-most enabled window). Message boxes take their answers as the
// headless backend gives them; at the end of the script the windows get close
// requests as there. The player must not outlive the backend.
class QtScriptPlayer {
public:
    // Null when ws is not the Qt backend.
    static std::unique_ptr<QtScriptPlayer> Attach(WindowSystem& ws, std::string_view script);
    ~QtScriptPlayer();
    QtScriptPlayer(const QtScriptPlayer&) = delete;
    QtScriptPlayer& operator=(const QtScriptPlayer&) = delete;
    // Called for every dump step and for the dump of the end of the script.
    void OnDump(std::function<void()> fn);
    // The steps not run yet.
    std::size_t StepsLeft() const;
    // Steps that could not be carried out, one "!!! line N: reason" a line.
    const std::string& Notes() const;

    struct Impl;

private:
    explicit QtScriptPlayer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Single actions as the user makes them. False when the target cannot take them.
// A key press (and release) sent to a control or a window.
bool QtPressKey(WindowSystem& ws, WinHandle target, Key key, std::uint8_t mods);
// Characters (UTF-8) typed into a control.
bool QtTypeText(WindowSystem& ws, WinHandle target, std::string_view utf8);
// A left click in the middle of a control.
bool QtClick(WindowSystem& ws, WinHandle control);
// A click on the button of the open message box that gives the answer.
bool QtAnswerBox(WindowSystem& ws, BoxAnswer answer);
// A key pressed in the open message box.
bool QtPressKeyInBox(WindowSystem& ws, Key key);
// A scroll bar of a window acted on: 0 line forward, 1 line back, 2 page
// forward, 3 page back.
bool QtScrollBarAction(WindowSystem& ws, WinHandle window, ScrollBar bar, int action);
// The window's close button.
bool QtRequestClose(WindowSystem& ws, WinHandle window);
// The handle of the widget that has Qt's keyboard focus, 0 for none of ours.
WinHandle QtFocusHandle(WindowSystem& ws);

// Saves a picture of a window's client area as PNG.
bool QtSaveImage(WindowSystem& ws, WinHandle window, const std::string& path);
struct QtImageFacts {
    int width = 0;
    int height = 0;
    int colours = 0;     // distinct colours
    int darkPixels = 0;  // pixels much darker than the most frequent colour
    int lightPixels = 0;  // pixels much lighter than the most frequent colour
    unsigned background = 0;  // the most frequent colour, 0xRRGGBB
};
bool QtReadImageFacts(const std::string& path, QtImageFacts* facts);

// The help window as the user sees it.
struct QtHelpFacts {
    bool shown = false;
    std::string title;  // UTF-8
    std::string page;   // the file name of the page shown
    std::string text;   // the page's text as the browser shows it
    int width = 0;
    int height = 0;
};
bool QtHelpFactsOf(WindowSystem& ws, QtHelpFacts* facts);
// A link of the page shown clicked (its href, as written in the page).
bool QtClickHelpLink(WindowSystem& ws, std::string_view href);
// Saves a picture of the help window as PNG.
bool QtSaveHelpImage(WindowSystem& ws, const std::string& path);

// The open message box as the user sees it.
struct QtBoxFacts {
    std::string caption;  // UTF-8
    std::string text;
    std::string icon;  // "information", "warning", "error", "question" or "none"
    std::vector<BoxAnswer> buttons;
    BoxAnswer enter = BoxAnswer::None;   // the default button
    BoxAnswer escape = BoxAnswer::None;  // the button Esc and the close button give
};
bool QtBoxFactsOf(WindowSystem& ws, QtBoxFacts* facts);

// A control as the user sees it.
struct QtControlFacts {
    bool shown = false;
    bool enabled = false;
    bool password = false;  // edit fields hide their text
    bool readOnly = false;
    bool rightAligned = false;
    bool flat = false;     // buttons drawn without their frame
    bool picture = false;  // buttons showing a picture
    bool selected = false;  // edit fields with all their text selected
    bool wraps = false;     // multi-line edit fields that wrap long lines
    int textWidth = 0;      // the width of the control's text in its font
    int width = 0;
    int height = 0;
    int scrollY = 0;        // how far the window's content is scrolled up
    bool vBar = false;      // the window's vertical scroll bar is shown
};
bool QtControlFactsOf(WindowSystem& ws, WinHandle h, QtControlFacts* facts);

// The font a window or control shows its text in, as the platform resolved it.
struct QtFontFacts {
    std::string family;
    bool fixedPitch = false;
    int aveCharWidth = 0;
    int height = 0;
    int weight = 0;
};
bool QtFontOf(WindowSystem& ws, WinHandle h, QtFontFacts* facts);

}  // namespace tessera::platform
