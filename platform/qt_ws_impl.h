// The classes of the Qt backend, shared by the backend and its test driver.
// Only platform sources include this header.
//
// Input path: an application-wide event filter sees every key press meant for
// a window of this backend before the widget does. Named keys, typed
// characters and every other key become queued items, so that the order of
// the user's input is kept; ProcessEvents takes the items one by one and hands
// them to the window tree's key handling, the same as the headless backend's:
// keys go to the sink first for controls with a key filter, then to the
// control's own handling (the focus moves, default-button presses and list
// moves; caret keys are replayed to the widget as Qt delivered them), and the
// keys a control does not use go to its window. Mouse input reaches the widgets
// through Qt; their signals queue Command events.
//
// The sink is never called from inside a Qt event handler: Qt handlers only
// queue, and ProcessEvents delivers after Qt has returned. Widgets are
// deleted with deleteLater and the deferred deletions are flushed at the top
// of ProcessEvents.
#pragma once
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_tree.h"

class QApplication;
class QEvent;
class QKeyEvent;
class QMessageBox;
class QScrollBar;
class QTimer;

namespace tessera::platform {

class QtWindowSystem;

// Text conversions at the boundary, through the one Windows-1252 table.
QString QtFromCp1252(std::string_view s);
std::string QtToCp1252(const QString& s);
// Our keys and box answers as Qt names them (Tab with Shift is Backtab).
Qt::Key QtKeyOf(Key k, std::uint8_t mods);
Qt::KeyboardModifiers QtModsOf(std::uint8_t mods);
QMessageBox::StandardButton ButtonFor(BoxAnswer a);

// The client area of a top-level window below its scroll bars: paints the
// banner and holds the canvas with the controls.
class QtViewport final : public QWidget {
public:
    explicit QtViewport(QWidget* parent);
    QString banner;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A top-level window of the run-time.
class QtTopWindow final : public QWidget {
public:
    QtTopWindow(QtWindowSystem* ws, WinHandle h, Qt::WindowFlags flags);
    // Places the viewport and the scroll bars in the client area and sizes
    // the canvas to hold every control.
    void Relayout();

    QtViewport* viewport = nullptr;
    QWidget* canvas = nullptr;
    QScrollBar* hbar = nullptr;
    QScrollBar* vbar = nullptr;
    bool hShown = false;
    bool vShown = false;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QtWindowSystem* ws_;
    WinHandle handle_;
};

// Sees the events of the whole application before their receivers.
class QtInputFilter final : public QObject {
public:
    explicit QtInputFilter(QtWindowSystem* ws) : ws_(ws) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtWindowSystem* ws_;
};

// A window or control of the desktop window system.
struct QtNode : TreeNode {
    // top-level windows
    WindowStyle style = WindowStyle::Captioned;
    WinHandle owner = kNoWindow;
    int kind = 0;
    CellGrid grid;
    Size extra;  // what the frame adds to the client area
    WinHandle qtFocus = kNoWindow;  // where the platform's focus is within the window
    // controls
    std::string text;  // list boxes and picture buttons keep their text here
    bool picture = false;
    std::vector<int> gridWidths;  // grids: the columns' widths in cells
    // both
    QPointer<QWidget> widget;
};

class QtWindowSystem final : public WindowTree<QtNode> {
public:
    // Uses the application object that exists, or makes one (and owns it).
    QtWindowSystem();
    ~QtWindowSystem() override;

    std::string_view Name() const override { return "qt"; }

    void SetEventSink(EventSink* sink) override { sink_ = sink; }
    bool ProcessEvents(bool block) override;
    // Lets Qt run once; true when Ctrl+Break was pressed meanwhile (other
    // input stays queued for later).
    bool StopKeyPressed() override;
    void PostEvent(WinHandle window, int code, long param) override;
    void PostQuit() override;
    void DiscardEvents() override;

    WinHandle CreateTopWindow(const WindowSpec& spec) override;
    WinHandle CreateControl(const ControlSpec& spec) override;
    void Destroy(WinHandle h) override;
    void Show(WinHandle h, ShowMode mode) override;
    void Activate(WinHandle window) override;
    void Enable(WinHandle h, bool on) override;
    void SetFocus(WinHandle h) override;
    bool SetText(WinHandle h, std::string_view text) override;
    bool GetText(WinHandle h, std::string* text) override;
    void SetTextLimit(WinHandle edit, int chars) override;
    void SelectAll(WinHandle edit) override;
    void SetCheck(WinHandle box, bool on) override;
    bool IsChecked(WinHandle box) override;
    bool SetPicture(WinHandle button, std::string_view file) override;

    void ListClear(WinHandle list) override;
    int ListAdd(WinHandle list, std::string_view text) override;
    void GridSet(WinHandle grid, const GridCells& cells) override;
    bool GridGet(WinHandle grid, GridCells* cells) override;
    void ListSelect(WinHandle list, int index) override;

    Rect WorkArea() override;
    Size FrameExtra(WindowStyle style) override;
    int DialogFrameWidth() override;
    Rect WindowRect(WinHandle h) override;
    Rect ScreenRect(WinHandle h) override;
    Size ClientSize(WinHandle h) override;
    void Move(WinHandle h, const Rect& r) override;
    void SetScrollBar(WinHandle window, ScrollBar bar, bool shown, int range, int page,
                      int pos) override;
    void ScrollContent(WinHandle window, int dx, int dy) override;
    void SetBanner(WinHandle window, std::string_view text) override;

    TextMetrics ScreenTextMetrics() override;
    bool SetFont(WinHandle window, const FontSpec& font) override;

    bool StartTimer(WinHandle window, int id, int ms) override;
    void StopTimer(WinHandle window, int id) override;

    BoxHandle OpenBox(WinHandle owner, int kind, std::string_view caption,
                      std::string_view text) override;
    // The help window is Qt's rich-text browser (qt_help.cpp).
    bool ShowHelpPage(std::string_view title, std::string_view page) override;
    // The print dialog is Qt's (qt_print.cpp).
    int ChoosePrinter(PrinterChoice* choice) override;

    // ---- For the test driver ------------------------------------------------------
    // Called when ProcessEvents(true) finds nothing to deliver, before it
    // waits; returns true when it made input (so that waiting is not needed).
    void SetIdleHook(std::function<bool()> hook) { idle_ = std::move(hook); }
    // The widget of a handle (the top-level widget for a window).
    QWidget* WidgetOf(WinHandle h);
    // The controls of a window, in creation order.
    std::vector<WinHandle> ChildrenOf(WinHandle window);
    // The first open message box, and the kind it was opened with.
    QMessageBox* OpenBoxWidget(int* kind);
    // The handle of the widget or of the nearest ancestor that has one.
    WinHandle HandleOf(QObject* o);
    // The help window (a QTextBrowser), null before the first help page.
    QWidget* HelpWindow() const { return help_.data(); }

    // ---- Called by the widgets and the filter ---------------------------------------
    bool FilterEvent(QObject* watched, QEvent* event);
    void WindowCloseEvent(WinHandle window);

private:
    using Node = QtNode;
    // An item of the input queue. User input waits here in its order: keys
    // and characters always, mouse buttons while anything is pending. Keys go
    // to the control that has the focus when their turn comes (the one they
    // arrived at when the focus lies elsewhere no more).
    struct Pending {
        enum class Kind : std::uint8_t { Event, Key, Char, KeyReplay, MouseReplay } kind = Kind::Event;
        Event ev;
        WinHandle target = kNoWindow;  // where the input arrived
        Key key = Key::None;
        std::uint8_t mods = 0;
        unsigned char ch = 0;
        std::unique_ptr<QEvent> original;  // the key or mouse event as Qt delivered it
        QPointer<QObject> receiver;        // mouse events: the platform window they came to
        WinHandle focusTo = kNoWindow;     // Activated: the control the platform's focus is on
    };
    struct TimerSlot {
        WinHandle window = kNoWindow;
        int id = 0;
        QTimer* timer = nullptr;
        bool pending = false;
    };
    struct BoxSlot {
        BoxHandle handle = 0;
        int kind = 0;
        QPointer<QMessageBox> box;
    };

    bool InputAllowed(WinHandle h) override;
    void ShowFocus() override { ApplyFocus(); }
    // Caret keys replay the key event as Qt delivered it (keyEvent_), or one
    // made for the key, to the widget.
    void EditKey(WinHandle edit, Key key, std::uint8_t mods) override;
    void InsertChar(WinHandle edit, unsigned char ch) override;
    void ToggleCheck(WinHandle box) override;
    int ListCount(WinHandle list) override;
    void ShowSelection(WinHandle list, int index) override;
    void Queue(Pending p);
    void QueueEvent(const Event& ev);
    void QueueCommand(WinHandle ctrl, platform::Notify code);
    // Runs queued items until one event reached the sink; false when the queue ran dry.
    bool DeliverNext();
    bool Deliver(const Event& ev) override;
    void DeliverQueued(Pending& p);
    // The control (or window) a key goes to when its turn comes.
    WinHandle KeyTargetNow(WinHandle arrived);
    void ReplayMouse(Pending& p);
    WinHandle WindowOfPlatformWindow(QObject* window);
    bool FilterWindowMouse(QObject* window, QEvent* event);
    void Replay(WinHandle ctrl, Key key, std::uint8_t mods, QKeyEvent* original);
    void ApplyFocus();
    // The user acted on a window: its activation is reported when the logic
    // has not made it the active one.
    void NoteInteraction(WinHandle window, WinHandle focusTo);
    bool OnKeyPress(QWidget* w, QKeyEvent* e);
    void OnFocusIn(QWidget* w, int reason);
    void OnTimer(WinHandle window, int id);
    void OnBoxFinished(BoxHandle handle);
    void OnScrollAction(WinHandle window, ScrollBar bar, int action);
    void FlushDeletions();
    void MeasureFrame(WinHandle h);

    std::unique_ptr<QApplication> app_;  // when this backend made it
    int argc_ = 1;
    char arg0_[8] = "tessera";
    char* argv_[2] = {arg0_, nullptr};
    QtInputFilter* filter_ = nullptr;
    QObject* timerOwner_ = nullptr;
    EventSink* sink_ = nullptr;
    WinHandle next_ = 1;
    WinHandle lastActive_ = kNoWindow;     // the window the logic activated last
    WinHandle pendingActive_ = kNoWindow;  // an activation queued, not delivered yet
    std::deque<Pending> queue_;
    QKeyEvent* keyEvent_ = nullptr;  // the key event as Qt delivered it, while its key is handled
    std::vector<TimerSlot> timers_;
    std::vector<BoxSlot> boxes_;
    BoxHandle nextBox_ = 1;
    Size frameExtra_[3];  // per window style, as measured on shown windows
    std::function<bool()> idle_;
    unsigned long delivered_ = 0;
    int focusHandling_ = 0;     // FocusMoved deliveries running
    bool stopKey_ = false;  // Ctrl+Break pressed while a procedure runs
    bool focusPending_ = false;  // a focus change waits for them to return
    bool applyingFocus_ = false;
    bool replaying_ = false;
    bool guard_ = false;  // programmatic changes that must not notify
    bool canRaise_ = true;  // the platform stacks windows
    bool mouseDeferred_ = false;  // a mouse press waits in the queue: its release follows it
    QPointer<QWidget> help_;
};

}  // namespace tessera::platform
