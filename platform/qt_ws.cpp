/*
 * Implements the window system on Qt widgets: top windows and controls are QWidgets kept in nodes_
 * under integer handles, and Qt's input is turned into the interface's Events. Key, mouse, focus,
 * scroll, timer and message-box activity is not passed on at once. The application-wide event
 * filter and the signal handlers store it as Pending entries in queue_, and ProcessEvents hands
 * them to the sink one at a time through DeliverNext, checking each again against the current
 * nodes. Keys taken from Qt reach a control only when the logic asks for them through EditKey,
 * Replay or InsertChar; replaying_ lets those resent events pass the filter, and guard_ silences
 * notifications while the logic changes controls itself. The focus the logic chooses is held in
 * focus_ and pushed to Qt by ApplyFocus once no focus handler is running.
 */
#include "platform/qt_ws.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/qt_ws_impl.h"

namespace tessera::platform {

namespace {

// The dynamic property that carries a widget's handle.
constexpr const char* kHandleProperty = "tesseraHandle";

// CR LF, CR and LF all end a line; Qt's texts use LF alone.
QString WithLf(std::string_view s) {
    // A CR LF pair counts as one line end, so "a\r\nb\rc" becomes "a\nb\nc". The bytes are
    // converted to QChars only after the line ends are flattened.
    std::string flat;
    flat.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            flat += '\n';
        } else {
            flat += s[i];
        }
    }
    return QtFromCp1252(flat);
}

// Every LF gains a CR in front of it. Characters with no CP1252 byte have already become '?' in
// QtToCp1252.
std::string WithCrLf(const QString& s) {
    std::string in = QtToCp1252(s);
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The key of the interface for a key press, with the modifiers; None for a
// key the interface does not name (letters arrive as characters).
Key NamedKey(const QKeyEvent* e, std::uint8_t* mods) {
    // The modifiers are written to *mods only when the key is a named one; for Key::None the
    // caller's value stays as it was.
    Qt::KeyboardModifiers m = e->modifiers();
    std::uint8_t md = 0;
    if (m & Qt::ShiftModifier) md |= KMOD_SHIFT;
    if (m & Qt::ControlModifier) md |= KMOD_CTRL;
    if (m & Qt::AltModifier) md |= KMOD_ALT;
    Key k = Key::None;
    int q = e->key();
    switch (q) {
        case Qt::Key_Return:
        case Qt::Key_Enter: k = Key::Enter; break;
        case Qt::Key_Escape: k = Key::Esc; break;
        case Qt::Key_Tab: k = Key::Tab; break;
        // Qt reports Shift+Tab as Backtab; it becomes Tab with Shift, so the interface sees a
        // single Tab key.
        case Qt::Key_Backtab:
            k = Key::Tab;
            md |= KMOD_SHIFT;
            break;
        case Qt::Key_Up: k = Key::Up; break;
        case Qt::Key_Down: k = Key::Down; break;
        case Qt::Key_Left: k = Key::Left; break;
        case Qt::Key_Right: k = Key::Right; break;
        case Qt::Key_PageUp: k = Key::PgUp; break;
        case Qt::Key_PageDown: k = Key::PgDn; break;
        case Qt::Key_Home: k = Key::Home; break;
        case Qt::Key_End: k = Key::End; break;
        case Qt::Key_Space: k = Key::Space; break;
        case Qt::Key_Backspace: k = Key::Backspace; break;
        case Qt::Key_Delete: k = Key::Delete; break;
        case Qt::Key_Insert: k = Key::Insert; break;
        default:
            // This relies on the F keys being consecutive in both Qt and Key: Qt::Key_F5 becomes
            // Key::F1 + 4.
            if (q >= Qt::Key_F1 && q <= Qt::Key_F12)
                k = static_cast<Key>(static_cast<int>(Key::F1) + (q - Qt::Key_F1));
            break;
    }
    if (k != Key::None) *mods = md;
    return k;
}

}  // namespace

// This is the inverse of NamedKey and builds keys for replay; Tab with Shift gives Backtab, as Qt
// itself would deliver it. Keys it does not name give Qt::Key_unknown.
Qt::Key QtKeyOf(Key k, std::uint8_t mods) {
    switch (k) {
        case Key::Enter: return Qt::Key_Return;
        case Key::Esc: return Qt::Key_Escape;
        case Key::Tab: return (mods & KMOD_SHIFT) ? Qt::Key_Backtab : Qt::Key_Tab;
        case Key::Up: return Qt::Key_Up;
        case Key::Down: return Qt::Key_Down;
        case Key::Left: return Qt::Key_Left;
        case Key::Right: return Qt::Key_Right;
        case Key::PgUp: return Qt::Key_PageUp;
        case Key::PgDn: return Qt::Key_PageDown;
        case Key::Home: return Qt::Key_Home;
        case Key::End: return Qt::Key_End;
        case Key::Space: return Qt::Key_Space;
        case Key::Backspace: return Qt::Key_Backspace;
        case Key::Delete: return Qt::Key_Delete;
        case Key::Insert: return Qt::Key_Insert;
        default:
            if (k >= Key::F1 && k <= Key::F12)
                return static_cast<Qt::Key>(Qt::Key_F1 + (static_cast<int>(k) - static_cast<int>(Key::F1)));
            return Qt::Key_unknown;
    }
}

// Only Shift, Control and Alt are mapped; Meta is never set.
Qt::KeyboardModifiers QtModsOf(std::uint8_t mods) {
    Qt::KeyboardModifiers m;
    if (mods & KMOD_SHIFT) m |= Qt::ShiftModifier;
    if (mods & KMOD_CTRL) m |= Qt::ControlModifier;
    if (mods & KMOD_ALT) m |= Qt::AltModifier;
    return m;
}

// Answers with no Qt button map to NoButton.
QMessageBox::StandardButton ButtonFor(BoxAnswer a) {
    switch (a) {
        case BoxAnswer::Ok: return QMessageBox::Ok;
        case BoxAnswer::Cancel: return QMessageBox::Cancel;
        case BoxAnswer::Yes: return QMessageBox::Yes;
        case BoxAnswer::No: return QMessageBox::No;
        case BoxAnswer::Retry: return QMessageBox::Retry;
        case BoxAnswer::Abort: return QMessageBox::Abort;
        case BoxAnswer::Ignore: return QMessageBox::Ignore;
        default: return QMessageBox::NoButton;
    }
}

namespace {

// Any other button, including none, gives BoxAnswer::None, which OnBoxFinished replaces with the
// kind's default answer.
BoxAnswer AnswerFor(QMessageBox::StandardButton b) {
    switch (b) {
        case QMessageBox::Ok: return BoxAnswer::Ok;
        case QMessageBox::Cancel: return BoxAnswer::Cancel;
        case QMessageBox::Yes: return BoxAnswer::Yes;
        case QMessageBox::No: return BoxAnswer::No;
        case QMessageBox::Retry: return BoxAnswer::Retry;
        case QMessageBox::Abort: return BoxAnswer::Abort;
        case QMessageBox::Ignore: return BoxAnswer::Ignore;
        default: return BoxAnswer::None;
    }
}

// Button slots that are not used hold BoxAnswer::None.
struct BoxLook {
    QMessageBox::Icon icon;
    BoxAnswer buttons[3];
};

// The icon and the buttons of the seven kinds, the first button the default.
constexpr BoxLook kBoxLooks[7] = {
    {QMessageBox::Information, {BoxAnswer::Ok, BoxAnswer::None, BoxAnswer::None}},
    {QMessageBox::Warning, {BoxAnswer::Ok, BoxAnswer::None, BoxAnswer::None}},
    {QMessageBox::Information, {BoxAnswer::Ok, BoxAnswer::Cancel, BoxAnswer::None}},
    {QMessageBox::Critical, {BoxAnswer::Ok, BoxAnswer::None, BoxAnswer::None}},
    {QMessageBox::Critical, {BoxAnswer::Retry, BoxAnswer::Cancel, BoxAnswer::None}},
    {QMessageBox::Information, {BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::None}},
    {QMessageBox::Information, {BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Cancel}},
};

// A font for a definition: the pixel size that gives the character height,
// stretched to the average character width.
QFont MakeFont(const FontSpec& spec) {
    // The System and FixedOem kinds return their font as it is, ignoring face, weight and sizes.
    switch (spec.kind) {
        case FontSpec::Kind::System: return QApplication::font();
        case FontSpec::Kind::FixedOem: return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        case FontSpec::Kind::Defined: break;
    }
    QFont f = spec.face.empty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                : QFont(QtFromCp1252(spec.face));
    f.setStyleHint(QFont::TypeWriter);
    // A weight of 0 or less means normal (400); anything else is clamped into Qt's range of 1 to
    // 1000.
    int weight = spec.weight <= 0 ? 400 : std::clamp(spec.weight, 1, 1000);
    f.setWeight(static_cast<QFont::Weight>(weight));
    // The pixel size starts at the requested height and is then scaled by the ratio to the
    // measured line height: asking for 16 and measuring 19 gives round(16*16/19) = 13. Up to four
    // one-pixel steps follow while the font is still too tall.
    if (spec.charHeight > 0) {
        int px = spec.charHeight;
        f.setPixelSize(px);
        int h = QFontMetrics(f).height();
        if (h > 0 && h != spec.charHeight) {
            px = std::max(1, static_cast<int>(std::lround(double(px) * spec.charHeight / h)));
            f.setPixelSize(px);
        }
        for (int i = 0; i < 4 && px > 1 && QFontMetrics(f).height() > spec.charHeight; ++i) f.setPixelSize(--px);
    }
    // The stretch is a percentage of the natural width: a width of 8 against a natural 10 gives
    // 80, clamped to 1 to 4000.
    if (spec.charWidth > 0) {
        int natural = QFontMetrics(f).averageCharWidth();
        if (natural > 0 && natural != spec.charWidth)
            f.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * spec.charWidth / natural)), 1, 4000));
    }
    return f;
}

// CustomizeWindowHint limits the title-bar buttons to those listed: no maximise button, and
// dialogs get no minimise button. Plain windows, and any other style, are frameless.
Qt::WindowFlags FlagsOf(WindowStyle style) {
    switch (style) {
        case WindowStyle::Captioned:
            return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        case WindowStyle::Dialog:
            return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint;
        case WindowStyle::Plain: break;
    }
    return Qt::Window | Qt::FramelessWindowHint;
}

// Messages while the application object is made; a display that cannot be
// opened ends the program with a word on how to run it.
void StartupMessage(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    QByteArray m = msg.toLocal8Bit();
    std::fprintf(stderr, "%s\n", m.constData());
    if (type == QtFatalMsg) {
        std::fputs(
            "The display cannot be opened. Run the program on a desktop, under a virtual X server\n"
            "(xvfb-run -a PROGRAM), or without windows with TESSERA_UI=headless.\n",
            stderr);
        std::fflush(stderr);
        std::_Exit(179);
    }
}

}  // namespace

// ---- Texts ----------------------------------------------------------------------------

QString QtFromCp1252(std::string_view s) {
    // Each byte gives exactly one QChar, so the QString is as long as the input in bytes.
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (unsigned char b : s) out += QChar(static_cast<char16_t>(Cp1252ToUnicode(b)));
    return out;
}

// Iterating over UCS-4 code points means a character outside the BMP becomes one '?', not two.
std::string QtToCp1252(const QString& s) {
    std::string out;
    out.reserve(static_cast<std::size_t>(s.size()));
    for (char32_t c : s.toUcs4()) {
        int b = UnicodeToCp1252(c);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

// ---- Widgets -------------------------------------------------------------------------

QtViewport::QtViewport(QWidget* parent) : QWidget(parent) {}

// The viewport paints only while a banner is set: a grey fill with the text centred in the
// viewport's font.
void QtViewport::paintEvent(QPaintEvent*) {
    if (banner.isEmpty()) return;
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, banner);
}

// Controls are children of canvas, which sits inside viewport and is moved to scroll. The scroll
// bars stay hidden until SetScrollBar shows them. The top widget takes no focus, so the keyboard
// goes to the controls.
QtTopWindow::QtTopWindow(QtWindowSystem* ws, WinHandle h, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), ws_(ws), handle_(h) {
    setFocusPolicy(Qt::NoFocus);
    viewport = new QtViewport(this);
    canvas = new QWidget(viewport);
    hbar = new QScrollBar(Qt::Horizontal, this);
    vbar = new QScrollBar(Qt::Vertical, this);
    hbar->setFocusPolicy(Qt::NoFocus);
    vbar->setFocusPolicy(Qt::NoFocus);
    hbar->hide();
    vbar->hide();
}

// Room is kept only for the bars that are shown. In a 400×300 window with a bar extent of 16 and
// only the vertical bar shown, the viewport is 384×300 and the vertical bar sits at x 384.
void QtTopWindow::Relayout() {
    int ext = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int w = width(), h = height();
    int vw = vShown ? ext : 0, hh = hShown ? ext : 0;
    viewport->setGeometry(0, 0, std::max(0, w - vw), std::max(0, h - hh));
    vbar->setGeometry(w - ext, 0, ext, std::max(0, h - hh));
    hbar->setGeometry(0, h - ext, std::max(0, w - vw), ext);
    vbar->setVisible(vShown);
    hbar->setVisible(hShown);
    // canvas->x() is zero or negative once scrolled, so subtracting it keeps the canvas reaching
    // the viewport's right edge. Every child's right and bottom edges can then only enlarge it, to
    // at least 1×1.
    int needW = viewport->width() - canvas->x();
    int needH = viewport->height() - canvas->y();
    for (QObject* o : canvas->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c) continue;
        needW = std::max(needW, c->x() + c->width());
        needH = std::max(needH, c->y() + c->height());
    }
    canvas->resize(std::max(1, needW), std::max(1, needH));
}

void QtTopWindow::closeEvent(QCloseEvent* e) {
    // Nothing closes on its own: the logic decides.
    e->ignore();
    // The close request goes into the queue, and the window stays open until the logic destroys or
    // hides it.
    ws_->WindowCloseEvent(handle_);
}

void QtTopWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Relayout();
}

// Every application event passes through FilterEvent; a true result makes Qt drop the event.
bool QtInputFilter::eventFilter(QObject* watched, QEvent* event) { return ws_->FilterEvent(watched, event); }

// ---- The backend ------------------------------------------------------------------------

std::unique_ptr<WindowSystem> CreateQtWindowSystem(std::string* problem) {
    // Checked before Qt is touched at all; problem may be null.
    if (!DisplayAvailable()) {
        if (problem) *problem = "no display is set (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)";
        return nullptr;
    }
    QCoreApplication* app = QCoreApplication::instance();
    // A core or GUI-only application that already runs cannot host QWidgets.
    if (app && !qobject_cast<QApplication*>(app)) {
        if (problem) *problem = "the process runs a Qt application without widgets";
        return nullptr;
    }
    return std::make_unique<QtWindowSystem>();
}

}  // namespace tessera::platform

// C linkage; the caller takes ownership of the raw pointer, which is null when the backend cannot
// be made.
extern "C" tessera::platform::WindowSystem* tessera_qt_window_system(std::string* problem) {
    return tessera::platform::CreateQtWindowSystem(problem).release();
}

namespace tessera::platform {

QtWindowSystem::QtWindowSystem() {
    // Only when no Qt application exists does this object make and own one. The startup handler is
    // replaced by the previous one right after, so only construction failures take the exit path.
    if (!QCoreApplication::instance()) {
        QtMessageHandler previous = qInstallMessageHandler(StartupMessage);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        qInstallMessageHandler(previous);
        app_->setQuitOnLastWindowClosed(false);
    }
    QString platform = QGuiApplication::platformName();
    // On the offscreen and minimal platforms, raise() is skipped.
    canRaise_ = platform != "offscreen" && platform != "minimal";
    filter_ = new QtInputFilter(this);
    // timerOwner_ has no parent. It is the context of every signal connection and the parent of
    // every timer, so deleting it disconnects all the lambdas that capture this.
    timerOwner_ = new QObject();
    qApp->installEventFilter(filter_);
    // What the frames add, as far as the platform tells before a window is
    // shown; windows shown later refine it.
    for (WindowStyle style : {WindowStyle::Captioned, WindowStyle::Dialog}) {
        // The probe gets a native window through winId without being shown; when it has no window
        // handle, that style's frameExtra_ entry keeps its initial value.
        QWidget probe(nullptr, FlagsOf(style));
        probe.winId();
        if (QWindow* wh = probe.windowHandle()) {
            QMargins m = wh->frameMargins();
            frameExtra_[static_cast<int>(style)] = Size{m.left() + m.right(), m.top() + m.bottom()};
        }
    }
}

QtWindowSystem::~QtWindowSystem() {
    // Order matters here. The sink is cleared first so nothing is delivered during teardown, and
    // the filter is removed before any widget goes. Timers and their connections die with
    // timerOwner_, and top windows take their controls with them. Deferred deletions are flushed
    // before the filter and the application go.
    sink_ = nullptr;
    qApp->removeEventFilter(filter_);
    queue_.clear();
    for (BoxSlot& b : boxes_) delete b.box.data();
    boxes_.clear();
    timers_.clear();
    delete timerOwner_;  // with the timers
    std::vector<QPointer<QWidget>> tops;
    // Top widgets are collected before nodes_ is cleared and deleted afterwards; controls are
    // deleted with their parents.
    for (auto& [h, n] : nodes_)
        if (n.top) tops.push_back(n.widget);
    nodes_.clear();
    for (QPointer<QWidget>& w : tops) delete w.data();
    delete help_.data();
    FlushDeletions();
    delete filter_;
    app_.reset();
}

// Gives null for an unknown handle or for a widget Qt has already deleted.
QWidget* QtWindowSystem::WidgetOf(WinHandle h) {
    Node* n = Find(h);
    return n ? n->widget.data() : nullptr;
}

// Walks up the parent chain to the nearest object that carries the handle property. The handle is
// returned only while it is still in nodes_; a stale value stops the walk with kNoWindow.
WinHandle QtWindowSystem::HandleOf(QObject* o) {
    for (QObject* p = o; p; p = p->parent()) {
        QVariant v = p->property(kHandleProperty);
        if (!v.isValid()) continue;
        auto h = static_cast<WinHandle>(v.toUInt());
        return nodes_.count(h) ? h : kNoWindow;
    }
    return kNoWindow;
}

// Gives an empty list for controls and unknown handles; the result is a copy, so destroying
// children while iterating over it is harmless.
std::vector<WinHandle> QtWindowSystem::ChildrenOf(WinHandle window) {
    Node* n = Find(window);
    return n && n->top ? n->children : std::vector<WinHandle>();
}

// Returns the first box still alive; *kind is written only when one is found.
QMessageBox* QtWindowSystem::OpenBoxWidget(int* kind) {
    for (BoxSlot& b : boxes_) {
        if (!b.box) continue;
        if (kind) *kind = b.kind;
        return b.box.data();
    }
    return nullptr;
}

// A control must itself be enabled and visible, and its window must be enabled and not hidden; a
// top window needs only the latter. An enabled control in a hidden window is refused.
bool QtWindowSystem::InputAllowed(WinHandle h) {
    Node* n = Find(h);
    if (!n) return false;
    if (!n->top) {
        if (!n->enabled || !n->visible) return false;
        n = Find(n->parent);
        if (!n) return false;
    }
    return n->enabled && n->show != ShowMode::Hidden;
}

// ---- The queue ----------------------------------------------------------------------------

void QtWindowSystem::Queue(Pending p) { queue_.push_back(std::move(p)); }

void QtWindowSystem::QueueEvent(const Event& ev) {
    Pending p;
    p.kind = Pending::Kind::Event;
    p.ev = ev;
    Queue(std::move(p));
}

// Commands come only from controls; unknown handles and top windows are dropped.
void QtWindowSystem::QueueCommand(WinHandle ctrl, platform::Notify code) {
    Node* n = Find(ctrl);
    if (!n || n->top) return;
    QueueEvent(CommandEvent(ctrl, *n, code));
}

void QtWindowSystem::PostEvent(WinHandle window, int code, long param) {
    QueueEvent(Event{.type = EventType::Posted, .window = window, .id = code, .param = param});
}

void QtWindowSystem::PostQuit() { QueueEvent(Event{.type = EventType::Quit}); }

// All waiting input goes. Each timer's pending mark is cleared so its next tick can be queued, and
// the activation and mouse-deferral states are reset since their queued entries are gone.
void QtWindowSystem::DiscardEvents() {
    queue_.clear();
    for (TimerSlot& t : timers_) t.pending = false;
    pendingActive_ = kNoWindow;
    mouseDeferred_ = false;
}

void QtWindowSystem::FlushDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Returns true as soon as one event has reached the sink; returns false only when not blocking and
// nothing is left. Each turn applies any deferred focus, delivers, lets Qt run its handlers (which
// may fill queue_), then calls the idle callback, and finally waits.
bool QtWindowSystem::ProcessEvents(bool block) {
    // The stop key means nothing while no procedure runs.
    stopKey_ = false;
    for (;;) {
        if (focusPending_ && focusHandling_ == 0) ApplyFocus();
        if (DeliverNext()) return true;
        FlushDeletions();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Qt's handlers queued something, so it is delivered before any waiting.
        if (!queue_.empty()) continue;
        if (!block) return false;
        // An idle callback that returns true did some work, so the loop checks again without
        // waiting.
        if (idle_ && idle_()) continue;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Qt's events are run once so a Ctrl+Break pressed meanwhile is seen; the flag is reset after
// reading, so each press is reported once.
bool QtWindowSystem::StopKeyPressed() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    bool pressed = stopKey_;
    stopKey_ = false;
    return pressed;
}

// Entries are popped until one actually reaches the sink, which is seen as a change in delivered_.
// Entries that turn out stale are consumed without a word, and the next one is tried.
bool QtWindowSystem::DeliverNext() {
    while (!queue_.empty()) {
        Pending p = std::move(queue_.front());
        queue_.pop_front();
        unsigned long before = delivered_;
        switch (p.kind) {
            case Pending::Kind::Event: DeliverQueued(p); break;
            case Pending::Kind::Key: {
                WinHandle t = KeyTargetNow(p.target);
                if (!t) break;
                // keyEvent_ points at the stored original while SendKey runs, so EditKey can
                // replay the real event; the outer value is restored for nested deliveries.
                QKeyEvent* outer = keyEvent_;
                keyEvent_ = static_cast<QKeyEvent*>(p.original.get());
                SendKey(t, p.key, p.mods);
                keyEvent_ = outer;
                break;
            }
            case Pending::Kind::Char: {
                WinHandle t = KeyTargetNow(p.target);
                Node* n = Find(t);
                if (n && !n->top) TypeChar(t, p.ch);
                break;
            }
            case Pending::Kind::KeyReplay: {
                WinHandle t = KeyTargetNow(p.target);
                Node* n = Find(t);
                if (n && !n->top) Replay(t, Key::None, 0, static_cast<QKeyEvent*>(p.original.get()));
                break;
            }
            case Pending::Kind::MouseReplay: ReplayMouse(p); break;
        }
        if (delivered_ != before) return true;
    }
    return false;
}

// Without a sink nothing is counted, so DeliverNext keeps popping. focusHandling_ counts nested
// FocusMoved handlers: focus set inside them waits until the outermost one returns.
bool QtWindowSystem::Deliver(const Event& ev) {
    if (!sink_) return false;
    ++delivered_;
    bool focusEvent = ev.type == EventType::FocusMoved;
    if (focusEvent) ++focusHandling_;
    bool r = sink_->OnEvent(ev);
    if (focusEvent && --focusHandling_ == 0 && focusPending_) ApplyFocus();
    return r;
}

// Events queued by Qt's handlers are checked again when their turn comes:
// the logic may have destroyed or disabled their window meanwhile.
void QtWindowSystem::DeliverQueued(Pending& p) {
    Event& ev = p.ev;
    switch (ev.type) {
        case EventType::Command:
            if (!InputAllowed(ev.control)) return;
            Deliver(ev);
            return;
        case EventType::FocusMoved: {
            Node* n = Find(ev.control);
            // The move is dropped when the control is gone, is a window, no longer takes input, or
            // already has the focus.
            if (!n || n->top || !InputAllowed(ev.control) || focus_ == ev.control) return;
            UserFocus(ev.control);
            return;
        }
        case EventType::Activated: {
            // Clearing this lets NoteInteraction queue an activation for the window again.
            if (pendingActive_ == ev.window) pendingActive_ = kNoWindow;
            if (ev.window == lastActive_ || !InputAllowed(ev.window)) return;
            lastActive_ = ev.window;
            // The activation brought the platform's focus into the window; the
            // logic's focus follows it there without a focus change of its own.
            if (!focus_ || WindowOf(focus_) != ev.window) {
                Node* f = Find(p.focusTo);
                // The focus goes to the recorded focusTo when it still exists in this window, else
                // to the window itself.
                focus_ = f && WindowOf(p.focusTo) == ev.window ? p.focusTo : ev.window;
            }
            Deliver(ev);
            return;
        }
        case EventType::CloseRequest:
        case EventType::Scroll:
            if (!InputAllowed(ev.window)) return;
            Deliver(ev);
            return;
        case EventType::Timer: {
            // Ticks of timers stopped since they were queued are dropped; clearing pending lets
            // OnTimer queue the next tick.
            auto it = std::find_if(timers_.begin(), timers_.end(),
                                   [&](const TimerSlot& t) { return t.window == ev.window && t.id == ev.id; });
            if (it == timers_.end()) return;
            it->pending = false;
            Deliver(ev);
            return;
        }
        default: Deliver(ev); return;
    }
}

// ---- Input --------------------------------------------------------------------------------

bool QtWindowSystem::FilterEvent(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Named keys are the filters' and the controls': no shortcut takes them.
            if (replaying_ || !watched->isWidgetType() || !HandleOf(watched)) return false;
            auto* k = static_cast<QKeyEvent*>(event);
            std::uint8_t mods = 0;
            if ((k->modifiers() & Qt::AltModifier) || NamedKey(k, &mods) == Key::None) return false;
            event->accept();
            return true;
        }
        case QEvent::KeyPress:
            // While replaying_ is set, resent keys go through to the widget untouched.
            if (replaying_ || !watched->isWidgetType()) return false;
            return OnKeyPress(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease:
            // The presses were taken over; their releases do nothing more.
            return !replaying_ && watched->isWidgetType() && HandleOf(watched) != kNoWindow;
        case QEvent::FocusIn:
            if (watched->isWidgetType())
                OnFocusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            // Mouse events on platform windows may be deferred there. At widget level only presses
            // and double clicks are examined, and even those pass on to Qt.
            if (watched->isWindowType()) return FilterWindowMouse(watched, event);
            if (replaying_ || !watched->isWidgetType()) return false;
            if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
                return false;
            WinHandle h = HandleOf(watched);
            if (!h) return false;
            WinHandle win = WindowOf(h);
            // Returning true swallows clicks in a window that takes no input.
            if (!InputAllowed(win)) return true;
            Node* w = Find(win);
            if (!w || !w->widget) return false;
            WinHandle before = w->qtFocus;
            // The window's recorded Qt focus is passed along, so an activation queued here
            // restores the control that had the focus.
            NoteInteraction(win, before);
            // Qt gave the focus to the control clicked; in a window that was
            // not active yet no focus event told so.
            WinHandle now = HandleOf(w->widget->focusWidget());
            Node* c = Find(now);
            if (c && !c->top && c->parent == win && now != before && InputAllowed(now)) {
                w->qtFocus = now;
                Event ev;
                ev.type = EventType::FocusMoved;
                ev.window = win;
                ev.control = now;
                QueueEvent(ev);
            }
            return false;
        }
        case QEvent::Wheel: {
            if (!watched->isWidgetType()) return false;
            WinHandle h = HandleOf(watched);
            Node* n = Find(h);
            if (!n) return false;
            if (!n->top) {
                if (n->cls != ControlClass::Static) return false;  // lists and fields scroll themselves
                h = n->parent;
                n = Find(h);
                if (!n) return false;
            }
            auto* tw = static_cast<QtTopWindow*>(n->widget.data());
            if (!tw || !tw->vShown || !InputAllowed(h)) return false;
            int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (dy == 0) return false;
            Event ev;
            ev.type = EventType::Scroll;
            ev.window = h;
            ev.bar = ScrollBar::Vertical;
            // Wheel up, a positive delta, pages back; each wheel event is one page whatever its
            // delta.
            ev.request = dy > 0 ? ScrollRequest::PageBack : ScrollRequest::PageForward;
            QueueEvent(ev);
            return true;
        }
        default: return false;
    }
}

// Every key on a widget with a handle is swallowed except lone modifiers and Alt combinations
// other than Alt+F4. Named keys are queued with a clone of the event, printable text as one Char
// entry per CP1252 byte, and anything else on a control as a KeyReplay.
bool QtWindowSystem::OnKeyPress(QWidget* w, QKeyEvent* e) {
    WinHandle h = HandleOf(w);
    Node* n = Find(h);
    if (!n) return false;
    WinHandle win = n->top ? h : n->parent;
    // Ctrl+Break, wherever it is pressed, asks a running procedure to stop
    // (X11 reports Break as Cancel, or as Pause with Ctrl held).
    if (e->key() == Qt::Key_Cancel ||
        (e->key() == Qt::Key_Pause && (e->modifiers() & Qt::ControlModifier))) {
        // Handled at once rather than queued, so StopKeyPressed sees it even while the queue is
        // busy.
        stopKey_ = true;
        return true;
    }
    // Disabled windows and controls get no input.
    if (!InputAllowed(h)) return true;
    switch (e->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        // Lone modifier and lock keys pass on to Qt.
        case Qt::Key_ScrollLock: return false;
        default: break;
    }
    Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::AltModifier) {
        if (e->key() == Qt::Key_F4) {
            Event ev;
            ev.type = EventType::CloseRequest;
            ev.window = win;
            NoteInteraction(win, h);
            QueueEvent(ev);
            return true;
        }
        return false;  // mnemonics and the window manager's keys
    }
    // The activation, if any, is queued before the key, so the logic sees the window become active
    // first.
    NoteInteraction(win, h);
    std::uint8_t mods = 0;
    Key key = NamedKey(e, &mods);
    if (key != Key::None) {
        Pending p;
        p.kind = Pending::Kind::Key;
        p.target = h;
        p.key = key;
        p.mods = mods;
        p.original.reset(e->clone());
        Queue(std::move(p));
        return true;
    }
    QString text = e->text();
    // Control or Meta makes the text unprintable, as does any control character: Ctrl+A arrives as
    // the text "\x01".
    bool printable = !text.isEmpty() && !(m & (Qt::ControlModifier | Qt::MetaModifier));
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) printable = false;
    // The scanner's prefix (GS, Ctrl+]) reaches the key filters as a character.
    bool scannerPrefix = text.size() == 1 && text[0].unicode() == 0x1D;
    if (printable || scannerPrefix) {
        if (n->top) return true;  // characters need a control
        // Characters with no CP1252 byte arrive as '?'.
        for (unsigned char ch : QtToCp1252(text)) {
            Pending p;
            p.kind = Pending::Kind::Char;
            p.target = h;
            p.ch = ch;
            Queue(std::move(p));
        }
        return true;
    }
    // On a top window other keys are swallowed with nothing queued.
    if (!n->top) {
        // Any other key gets the control's own handling in its turn.
        Pending p;
        p.kind = Pending::Kind::KeyReplay;
        p.target = h;
        p.original.reset(e->clone());
        Queue(std::move(p));
    }
    return true;
}

// Qt's focus is always recorded in the window's qtFocus; a FocusMoved is queued only for moves by
// mouse or shortcut.
void QtWindowSystem::OnFocusIn(QWidget* w, int reason) {
    WinHandle h = HandleOf(w);
    Node* n = Find(h);
    if (!n || n->top) {
        // For a top window, qtFocus is set only when the top widget itself took the focus.
        if (n && n->top && w == n->widget) n->qtFocus = h;
        return;
    }
    Node* win = Find(n->parent);
    WinHandle before = win ? win->qtFocus : kNoWindow;
    if (win) win->qtFocus = h;
    // Only the user's own moves count: not the logic's, not a window's
    // activation, not the return from a message box or a popup.
    if (applyingFocus_) return;
    if (reason != Qt::MouseFocusReason && reason != Qt::ShortcutFocusReason) return;
    if (!InputAllowed(h)) return;
    NoteInteraction(n->parent, before);
    Event ev;
    ev.type = EventType::FocusMoved;
    ev.window = n->parent;
    ev.control = h;
    QueueEvent(ev);
}

// At most one Activated waits per window until it is delivered, and none is queued for the window
// already active. focusTo travels with it so DeliverQueued knows where the focus belongs.
void QtWindowSystem::NoteInteraction(WinHandle window, WinHandle focusTo) {
    if (window == lastActive_ || window == pendingActive_) return;
    Node* n = Find(window);
    if (!n || !n->top || !InputAllowed(window)) return;
    pendingActive_ = window;
    Pending p;
    p.kind = Pending::Kind::Event;
    p.ev.type = EventType::Activated;
    p.ev.window = window;
    p.focusTo = focusTo;
    Queue(std::move(p));
}

// The logic's focus wins over the widget the key arrived on while it still takes input; otherwise
// the arrival widget is used if it may take input, and if not the key has no target.
WinHandle QtWindowSystem::KeyTargetNow(WinHandle arrived) {
    if (focus_ && InputAllowed(focus_)) return focus_;
    return InputAllowed(arrived) ? arrived : kNoWindow;
}

WinHandle QtWindowSystem::WindowOfPlatformWindow(QObject* window) {
    for (WinHandle h : zorder_) {
        Node* n = Find(h);
        if (n && n->widget && n->widget->windowHandle() == window) return h;
    }
    return kNoWindow;
}

// Mouse buttons reach the platform window first, before Qt gives the focus
// to the widget clicked. While input waits in the queue they wait too, so
// that a click after typing acts after the typing.
bool QtWindowSystem::FilterWindowMouse(QObject* window, QEvent* event) {
    if (replaying_) return false;
    QEvent::Type t = event->type();
    bool press = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick;
    // Deferral starts on a press while the queue holds entries, and then covers moves and releases
    // until a release with no buttons held. Each deferred event is queued as a MouseReplay.
    if (!(mouseDeferred_ || (press && !queue_.empty()))) return false;
    WinHandle win = WindowOfPlatformWindow(window);
    if (!win) return false;
    if (press) mouseDeferred_ = true;
    if (t == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
        mouseDeferred_ = false;
    Pending p;
    p.kind = Pending::Kind::MouseReplay;
    p.target = win;
    p.receiver = window;
    p.original.reset(event->clone());
    Queue(std::move(p));
    return true;
}

void QtWindowSystem::ReplayMouse(Pending& p) {
    Node* n = Find(p.target);
    // The replay is dropped when the platform window is gone or no longer belongs to the target.
    if (!p.receiver || !n || !n->widget || n->widget->windowHandle() != p.receiver) return;
    auto* me = static_cast<QMouseEvent*>(p.original.get());
    QEvent::Type t = me->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
        if (!InputAllowed(p.target)) return;
        QWidget* top = n->widget;
        QWidget* w = top->childAt(me->position().toPoint());
        if (!w) w = top;
        // What Qt does for a click it sees first: the window becomes the
        // active one and the focus goes to the control clicked.
        if (p.target != lastActive_) {
            Pending a;
            a.ev.type = EventType::Activated;
            a.ev.window = p.target;
            a.focusTo = n->qtFocus;
            // Delivering the activation here can run the logic, which is why the window is looked
            // up and checked again below.
            DeliverQueued(a);
        }
        // Walks up from the clicked widget to the first enabled one that takes click focus,
        // stopping at the top window.
        for (QWidget* f = w; f; f = f->parentWidget()) {
            if (f->isEnabled() && (f->focusPolicy() & Qt::ClickFocus)) {
                WinHandle fh = HandleOf(f);
                Node* fn = Find(fh);
                if (fn && !fn->top && fh != focus_ && InputAllowed(fh)) UserFocus(fh);
                break;
            }
            if (f->isWindow()) break;
        }
        n = Find(p.target);
        if (!p.receiver || !n || !InputAllowed(p.target)) return;
    }
    // replaying_ lets the resent event pass FilterEvent instead of being deferred again.
    replaying_ = true;
    QCoreApplication::sendEvent(p.receiver, me);
    replaying_ = false;
}

void QtWindowSystem::WindowCloseEvent(WinHandle window) {
    // Close requests for unknown or disabled windows are ignored.
    if (!Find(window) || !InputAllowed(window)) return;
    Event ev;
    ev.type = EventType::CloseRequest;
    ev.window = window;
    QueueEvent(ev);
}

// Each scroll-bar action maps to a request; SliderMove carries the slider position, and any other
// action is dropped.
void QtWindowSystem::OnScrollAction(WinHandle window, ScrollBar bar, int action) {
    Node* n = Find(window);
    if (!n || !n->top || !InputAllowed(window)) return;
    auto* tw = static_cast<QtTopWindow*>(n->widget.data());
    if (!tw) return;
    QScrollBar* sb = bar == ScrollBar::Horizontal ? tw->hbar : tw->vbar;
    Event ev;
    ev.type = EventType::Scroll;
    ev.window = window;
    ev.bar = bar;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: ev.request = ScrollRequest::LineForward; break;
        case QAbstractSlider::SliderSingleStepSub: ev.request = ScrollRequest::LineBack; break;
        case QAbstractSlider::SliderPageStepAdd: ev.request = ScrollRequest::PageForward; break;
        case QAbstractSlider::SliderPageStepSub: ev.request = ScrollRequest::PageBack; break;
        case QAbstractSlider::SliderToMinimum: ev.request = ScrollRequest::Start; break;
        case QAbstractSlider::SliderToMaximum: ev.request = ScrollRequest::End; break;
        case QAbstractSlider::SliderMove:
            ev.request = ScrollRequest::Track;
            ev.pos = sb->sliderPosition();
            break;
        default: return;
    }
    QueueEvent(ev);
}

void QtWindowSystem::OnTimer(WinHandle window, int id) {
    for (TimerSlot& t : timers_) {
        if (t.window != window || t.id != id) continue;
        // Like the platform's timers: one tick waits at a time.
        if (t.pending) return;
        t.pending = true;
        Event ev;
        ev.type = EventType::Timer;
        ev.window = window;
        ev.id = id;
        QueueEvent(ev);
        return;
    }
}

// ---- What only Qt does itself for keys (the tree handles them) -----------------------------

void QtWindowSystem::EditKey(WinHandle edit, Key key, std::uint8_t mods) {
    Node* n = Find(edit);
    if (!n) return;
    bool lineKey = key == Key::Up || key == Key::Down || key == Key::PgUp || key == Key::PgDn;
    if (lineKey && !(n->flags & CTL_MULTILINE)) return;
    Replay(edit, key, mods, keyEvent_);
}

void QtWindowSystem::ToggleCheck(WinHandle box) {
    Node* n = Find(box);
    // Only check boxes toggle; for any other handle nothing happens.
    if (auto* w = n ? qobject_cast<QCheckBox*>(n->widget.data()) : nullptr) w->setChecked(!w->isChecked());
}

int QtWindowSystem::ListCount(WinHandle list) {
    Node* n = Find(list);
    auto* lw = n ? qobject_cast<QListWidget*>(n->widget.data()) : nullptr;
    return lw ? lw->count() : 0;
}

void QtWindowSystem::ShowSelection(WinHandle list, int index) {
    Node* n = Find(list);
    auto* lw = n ? qobject_cast<QListWidget*>(n->widget.data()) : nullptr;
    if (!lw) return;
    // guard_ is held so the handlers connected to the list queue no command.
    guard_ = true;
    lw->setCurrentRow(index);
    guard_ = false;
}

// The key is sent straight to the control with replaying_ set. The node is looked up again
// afterwards, since the send runs Qt's handlers.
void QtWindowSystem::Replay(WinHandle ctrl, Key key, std::uint8_t mods, QKeyEvent* original) {
    Node* n = Find(ctrl);
    if (!n || !n->widget) return;
    QPointer<QWidget> w = n->widget;
    std::unique_ptr<QKeyEvent> made;
    QKeyEvent* ev = original;
    if (!ev) {
        made = std::make_unique<QKeyEvent>(QEvent::KeyPress, QtKeyOf(key, mods), QtModsOf(mods));
        ev = made.get();
    }
    auto* edit = qobject_cast<QLineEdit*>(w.data());
    qsizetype before = edit ? edit->text().size() : 0;
    replaying_ = true;
    QCoreApplication::sendEvent(w, ev);
    replaying_ = false;
    // What the control does on its own (a paste) keeps to the typing limit.
    n = Find(ctrl);
    if (edit && w && n && n->limit > 0) {
        qsizetype after = edit->text().size();
        // Text that grew past the limit is cut back to the larger of the limit and the earlier
        // length: with a limit of 10, a length of 8 and a paste to 15, it is cut to 10; a text of
        // 12 set by the logic that grows to 14 is cut back to 12.
        if (after > n->limit && after > before) {
            guard_ = true;
            edit->setText(edit->text().left(std::max<qsizetype>(n->limit, before)));
            guard_ = false;
        }
    }
}

void QtWindowSystem::InsertChar(WinHandle edit, unsigned char ch) {
    Node* n = Find(edit);
    if (!n || !n->widget) return;
    QString c(QChar(static_cast<char16_t>(Cp1252ToUnicode(ch))));
    if (auto* edit = qobject_cast<QLineEdit*>(n->widget.data())) {
        // The selection is replaced by the character, so it does not count: with a limit of 5, a
        // text of 5 and 2 selected, 3 are kept and the insert goes ahead.
        qsizetype kept = edit->text().size() - edit->selectedText().size();
        if (n->limit > 0 && kept >= n->limit) return;
        edit->insert(c);
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(n->widget.data())) {
        if (ch == '\r') return;  // a line break is inserted with its LF
        std::string now = WithCrLf(pe->toPlainText());
        // Qt gives paragraph breaks in a selection as U+2029, so they become LF before counting.
        // Counting in CR LF form makes a line break cost 2: with a limit of 10 and 9 bytes, a new
        // line is refused.
        std::string sel = WithCrLf(pe->textCursor().selectedText().replace(QChar(0x2029), QChar('\n')));
        std::size_t add = ch == '\n' ? 2 : 1;
        if (n->limit > 0 && now.size() - sel.size() + add > static_cast<std::size_t>(n->limit)) return;
        pe->insertPlainText(ch == '\n' ? QString("\n") : c);
    }
}

// applyingFocus_ keeps OnFocusIn from reporting this move as the user's, and qtFocus then records
// where Qt's focus now is.
void QtWindowSystem::ApplyFocus() {
    focusPending_ = false;
    Node* n = Find(focus_);
    if (!n || !n->widget) return;
    applyingFocus_ = true;
    n->widget->setFocus(Qt::OtherFocusReason);
    applyingFocus_ = false;
    if (Node* w = Find(WindowOf(focus_))) w->qtFocus = focus_;
}

// ---- Windows and controls ----------------------------------------------------------------

WinHandle QtWindowSystem::CreateTopWindow(const WindowSpec& spec) {
    Qt::WindowFlags flags = FlagsOf(spec.style);
    // Handles come from one counter shared by windows and controls.
    WinHandle h = next_++;
    auto* w = new QtTopWindow(this, h, flags);
    w->setProperty(kHandleProperty, QVariant::fromValue(static_cast<uint>(h)));
    w->setObjectName(QtFromCp1252(spec.className));
    w->setWindowTitle(QtFromCp1252(spec.title));
    w->setWindowIcon(w->style()->standardIcon(QStyle::SP_MessageBoxInformation));
    // timerOwner_ as the context disconnects these lambdas when it is deleted.
    QObject::connect(w->hbar, &QScrollBar::actionTriggered, timerOwner_,
                     [this, h](int a) { OnScrollAction(h, ScrollBar::Horizontal, a); });
    QObject::connect(w->vbar, &QScrollBar::actionTriggered, timerOwner_,
                     [this, h](int a) { OnScrollAction(h, ScrollBar::Vertical, a); });
    Node n;
    n.top = true;
    n.style = spec.style;
    Node* owner = Find(spec.owner);
    // The owner is kept only when it is an existing top window.
    n.owner = owner && owner->top ? spec.owner : kNoWindow;
    n.kind = spec.kind;
    n.grid = spec.grid;
    n.extra = FrameExtra(spec.style);
    n.widget = w;
    w->move(spec.frame.x, spec.frame.y);
    // spec.frame is the outer rectangle, so the widget gets it minus the frame: 640×480 with an
    // extra of 10×30 gives a 630×450 widget.
    w->resize(std::max(1, spec.frame.width - n.extra.width), std::max(1, spec.frame.height - n.extra.height));
    w->Relayout();
    if (n.owner && owner->widget) {
        // Stays above its owner, without sharing its enabled state.
        w->winId();
        owner->widget->winId();
        if (w->windowHandle() && owner->widget->windowHandle())
            w->windowHandle()->setTransientParent(owner->widget->windowHandle());
    }
    nodes_.emplace(h, std::move(n));
    // New windows go to the top end of zorder_.
    zorder_.push_back(h);
    return h;
}

WinHandle QtWindowSystem::CreateControl(const ControlSpec& spec) {
    Node* w = Find(spec.parent);
    // Creation is refused for an unknown or non-window parent and for class None.
    if (!w || !w->top || spec.cls == ControlClass::None || !w->widget) return kNoWindow;
    auto* tw = static_cast<QtTopWindow*>(w->widget.data());
    QWidget* canvas = tw->canvas;
    WinHandle h = next_++;
    QString text = QtFromCp1252(spec.text);
    QWidget* widget = nullptr;
    switch (spec.cls) {
        case ControlClass::Static: {
            auto* l = new QLabel(canvas);
            l->setTextFormat(Qt::PlainText);
            l->setText(WithLf(spec.text));
            Qt::Alignment a = Qt::AlignVCenter;
            a |= (spec.flags & CTL_RIGHT) ? Qt::AlignRight : (spec.flags & CTL_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
            l->setAlignment(a);
            if (spec.flags & CTL_BORDER) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            widget = l;
            break;
        }
        case ControlClass::Edit:
            if (spec.flags & CTL_MULTILINE) {
                auto* e = new QPlainTextEdit(canvas);
                e->setPlainText(WithLf(spec.text));
                e->setReadOnly((spec.flags & CTL_READONLY) != 0);
                e->setTabChangesFocus(true);
                // A read-only text (a report) keeps its lines as they are and
                // scrolls sideways instead.
                if (spec.flags & CTL_READONLY) e->setLineWrapMode(QPlainTextEdit::NoWrap);
                if (!(spec.flags & CTL_BORDER)) e->setFrameStyle(QFrame::NoFrame);
                widget = e;
            } else {
                auto* e = new QLineEdit(canvas);
                e->setText(text);
                e->setFrame((spec.flags & CTL_BORDER) != 0);
                e->setReadOnly((spec.flags & CTL_READONLY) != 0);
                if (spec.flags & CTL_PASSWORD) e->setEchoMode(QLineEdit::Password);
                e->setAlignment(((spec.flags & CTL_RIGHT) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
                widget = e;
            }
            break;
        case ControlClass::Button: {
            auto* b = new QPushButton(text, canvas);
            // With autoDefault off, only a button flagged CTL_DEFAULT acts as the default.
            b->setAutoDefault(false);
            b->setDefault((spec.flags & CTL_DEFAULT) != 0);
            // The window draws nothing of its own: an owner-drawn button shows
            // its caption flat.
            if (spec.flags & CTL_OWNERDRAW) b->setFlat(true);
            QObject::connect(b, &QPushButton::clicked, timerOwner_, [this, h] {
                // guard_ suppresses commands while the logic changes controls itself.
                if (!guard_) QueueCommand(h, Notify::Clicked);
            });
            widget = b;
            break;
        }
        case ControlClass::CheckBox: {
            auto* b = new QCheckBox(text, canvas);
            QObject::connect(b, &QCheckBox::clicked, timerOwner_, [this, h] {
                if (!guard_) QueueCommand(h, Notify::Clicked);
            });
            widget = b;
            break;
        }
        case ControlClass::ListBox: {
            auto* l = new QListWidget(canvas);
            l->setSelectionMode(QAbstractItemView::SingleSelection);
            if (!(spec.flags & CTL_BORDER)) l->setFrameStyle(QFrame::NoFrame);
            QObject::connect(l, &QListWidget::itemClicked, timerOwner_, [this, h, l](QListWidgetItem* item) {
                Node* n = Find(h);
                if (guard_ || !n || !item) return;
                // The selection is recorded at click time, before the command is queued.
                n->selection = l->row(item);
                QueueCommand(h, Notify::SelChange);
            });
            QObject::connect(l, &QListWidget::itemDoubleClicked, timerOwner_, [this, h, l](QListWidgetItem* item) {
                Node* n = Find(h);
                if (guard_ || !n || !item) return;
                n->selection = l->row(item);
                QueueCommand(h, Notify::DoubleClick);
            });
            widget = l;
            break;
        }
        case ControlClass::None: break;
    }
    if (!widget) return kNoWindow;
    widget->setProperty(kHandleProperty, QVariant::fromValue(static_cast<uint>(h)));
    // spec.rect is in client coordinates; subtracting the canvas offset gives canvas coordinates,
    // so x 100 with the canvas at -40 becomes 140.
    widget->setGeometry(spec.rect.x - canvas->x(), spec.rect.y - canvas->y(), std::max(0, spec.rect.width),
                        std::max(0, spec.rect.height));
    Node n;
    n.parent = spec.parent;
    n.cls = spec.cls;
    n.id = spec.id;
    n.flags = spec.flags;
    n.text = std::string(spec.text);
    n.enabled = !(spec.flags & CTL_DISABLED);
    n.visible = !(spec.flags & CTL_HIDDEN);
    n.widget = widget;
    widget->setEnabled(n.enabled);
    widget->setVisible(n.visible);
    w->children.push_back(h);
    nodes_.emplace(h, std::move(n));
    // The canvas grows to include the new control.
    tw->Relayout();
    return h;
}

// Destroying a top window also drops its controls' nodes, the focus and activation it held, its
// z-order entry, its timers and the owner links to it. A control is removed from its window's list
// of children.
void QtWindowSystem::Destroy(WinHandle h) {
    Node* n = Find(h);
    if (!n) return;
    QPointer<QWidget> widget = n->widget;
    if (n->top) {
        std::vector<WinHandle> children = n->children;
        for (WinHandle c : children) {
            if (focus_ == c) focus_ = kNoWindow;
            nodes_.erase(c);
        }
        if (focus_ == h) focus_ = kNoWindow;
        if (lastActive_ == h) lastActive_ = kNoWindow;
        if (pendingActive_ == h) pendingActive_ = kNoWindow;
        zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), h), zorder_.end());
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->window == h) {
                it->timer->stop();
                it->timer->deleteLater();
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [k, other] : nodes_)
            if (other.top && other.owner == h) other.owner = kNoWindow;
        nodes_.erase(h);
    } else {
        Node* w = Find(n->parent);
        if (w) w->children.erase(std::remove(w->children.begin(), w->children.end(), h), w->children.end());
        if (focus_ == h) focus_ = kNoWindow;
        nodes_.erase(h);
    }
    if (widget) {
        // Never deleted where it stands: a Qt handler may be running below us.
        widget->setProperty(kHandleProperty, QVariant());
        widget->hide();
        widget->deleteLater();
    }
}

void QtWindowSystem::Show(WinHandle h, ShowMode mode) {
    Node* n = Find(h);
    if (!n || !n->widget) return;
    QWidget* w = n->widget;
    if (!n->top) {
        // For controls only visibility changes; for top windows the mode is recorded for
        // InputAllowed.
        n->visible = mode != ShowMode::Hidden;
        w->setVisible(n->visible);
        return;
    }
    n->show = mode;
    switch (mode) {
        case ShowMode::Hidden: w->hide(); break;
        case ShowMode::Normal:
            // Normal brings a maximised or minimised window back to its normal size.
            if (w->isMaximized() || w->isMinimized())
                w->showNormal();
            else
                w->show();
            break;
        case ShowMode::Maximised: w->showMaximized(); break;
    }
}

void QtWindowSystem::Activate(WinHandle window) {
    Node* n = Find(window);
    if (!n || !n->top) return;
    // The window becomes the active one right away, with no Activated event.
    zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), window), zorder_.end());
    zorder_.push_back(window);
    lastActive_ = window;
    if (n->widget && n->widget->isVisible()) {
        if (canRaise_) n->widget->raise();
        // An open message box keeps the keyboard; the window gets it back
        // when the box is answered.
        if (!OpenBoxWidget(nullptr)) n->widget->activateWindow();
    }
}

void QtWindowSystem::Enable(WinHandle h, bool on) {
    Node* n = Find(h);
    if (!n) return;
    n->enabled = on;
    if (n->widget) n->widget->setEnabled(on);
    // A focus the logic gave while the window was disabled takes effect now.
    if (on && focus_ && focusHandling_ == 0 && (focus_ == h || WindowOf(focus_) == h)) ApplyFocus();
}

void QtWindowSystem::SetFocus(WinHandle h) {
    // kNoWindow is accepted: it clears focus_, and ApplyFocus then finds nothing to do.
    if (h != kNoWindow && !Find(h)) return;
    focus_ = h;
    // Inside a focus change the widget's focus moves once the handler has returned.
    if (focusHandling_ > 0) {
        focusPending_ = true;
        return;
    }
    ApplyFocus();
}

bool QtWindowSystem::SetText(WinHandle h, std::string_view text) {
    Node* n = Find(h);
    if (!n || !n->widget) return false;
    QWidget* w = n->widget;
    if (n->top) {
        w->setWindowTitle(QtFromCp1252(text));
        return true;
    }
    switch (n->cls) {
        case ControlClass::Static: static_cast<QLabel*>(w)->setText(WithLf(text)); break;
        case ControlClass::Edit:
            guard_ = true;
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->setText(QtFromCp1252(text));
            else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
                p->setPlainText(WithLf(text));
            guard_ = false;
            break;
        case ControlClass::Button:
            // The caption is kept in the node, so it survives a picture; a button showing a
            // picture is not given the text.
            n->text = std::string(text);
            if (!n->picture) static_cast<QPushButton*>(w)->setText(QtFromCp1252(text));
            break;
        case ControlClass::CheckBox: static_cast<QCheckBox*>(w)->setText(QtFromCp1252(text)); break;
        // Other classes only store the text in the node.
        default: n->text = std::string(text); break;
    }
    return true;
}

bool QtWindowSystem::GetText(WinHandle h, std::string* text) {
    Node* n = Find(h);
    if (!n || !n->widget) return false;
    QWidget* w = n->widget;
    if (n->top) {
        *text = QtToCp1252(w->windowTitle());
        return true;
    }
    switch (n->cls) {
        // Texts come back in CP1252, with CR LF line ends for labels and multiline edits.
        case ControlClass::Static: *text = WithCrLf(static_cast<QLabel*>(w)->text()); break;
        case ControlClass::Edit:
            if (auto* e = qobject_cast<QLineEdit*>(w))
                *text = QtToCp1252(e->text());
            else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
                *text = WithCrLf(p->toPlainText());
            break;
        case ControlClass::Button:
            *text = n->picture ? n->text : QtToCp1252(static_cast<QPushButton*>(w)->text());
            break;
        case ControlClass::CheckBox: *text = QtToCp1252(static_cast<QCheckBox*>(w)->text()); break;
        default: *text = n->text; break;
    }
    return true;
}

void QtWindowSystem::SetTextLimit(WinHandle edit, int chars) {
    // Kept here rather than as the line edit's maximum length, which would
    // cut texts set by the logic: the limit holds for typing only.
    if (Node* n = Find(edit)) n->limit = chars < 0 ? 0 : chars;
}

void QtWindowSystem::SelectAll(WinHandle edit) {
    Node* n = Find(edit);
    if (!n || n->cls != ControlClass::Edit || !n->widget) return;
    if (auto* e = qobject_cast<QLineEdit*>(n->widget.data()))
        e->selectAll();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(n->widget.data()))
        p->selectAll();
}

void QtWindowSystem::SetCheck(WinHandle box, bool on) {
    Node* n = Find(box);
    if (!n) return;
    if (auto* b = qobject_cast<QCheckBox*>(n->widget.data())) {
        guard_ = true;
        b->setChecked(on);
        guard_ = false;
    }
}

bool QtWindowSystem::IsChecked(WinHandle box) {
    Node* n = Find(box);
    auto* b = n ? qobject_cast<QCheckBox*>(n->widget.data()) : nullptr;
    return b && b->isChecked();
}

bool QtWindowSystem::SetPicture(WinHandle button, std::string_view file) {
    Node* n = Find(button);
    auto* b = n && n->cls == ControlClass::Button ? qobject_cast<QPushButton*>(n->widget.data()) : nullptr;
    if (!b || file.empty()) return false;
    QPixmap pm;
    if (!pm.load(QString::fromStdString(HostPath(file)))) return false;
    // The caption is saved once, before it is cleared, and GetText returns it from then on.
    if (!n->picture) n->text = QtToCp1252(b->text());
    n->picture = true;
    b->setText(QString());
    b->setIcon(QIcon(pm));
    b->setIconSize(pm.size());
    return true;
}

// ---- List boxes ---------------------------------------------------------------------------

void QtWindowSystem::ListClear(WinHandle list) {
    Node* n = Find(list);
    if (!n) return;
    // The selection is reset even when the widget is not a list.
    n->selection = -1;
    if (auto* l = qobject_cast<QListWidget*>(n->widget.data())) {
        guard_ = true;
        l->clear();
        guard_ = false;
    }
}

int QtWindowSystem::ListAdd(WinHandle list, std::string_view text) {
    Node* n = Find(list);
    auto* l = n && n->cls == ControlClass::ListBox ? qobject_cast<QListWidget*>(n->widget.data()) : nullptr;
    if (!l) return -1;
    guard_ = true;
    l->addItem(QtFromCp1252(text));
    guard_ = false;
    // Returns the index of the new item, or -1 when the handle is not a list box.
    return l->count() - 1;
}

void QtWindowSystem::ListSelect(WinHandle list, int index) {
    Node* n = Find(list);
    auto* l = n ? qobject_cast<QListWidget*>(n->widget.data()) : nullptr;
    if (!l) return;
    // An index out of range clears the selection: asking for 5 in a list of 3 gives -1.
    n->selection = index >= 0 && index < l->count() ? index : -1;
    guard_ = true;
    if (n->selection < 0) {
        l->clearSelection();
        l->setCurrentRow(-1);
    } else {
        l->setCurrentRow(n->selection);
    }
    guard_ = false;
}

// ---- Geometry --------------------------------------------------------------------------------

Rect QtWindowSystem::WorkArea() {
    QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen, an empty Rect is returned.
    if (!s) return Rect{};
    QRect r = s->availableGeometry();
    return Rect{r.x(), r.y(), r.width(), r.height()};
}

Size QtWindowSystem::FrameExtra(WindowStyle style) {
    if (style == WindowStyle::Plain) return Size{0, 0};
    return frameExtra_[static_cast<int>(style)];
}

// Half the horizontal extra, which is one side's border when both sides are equal.
int QtWindowSystem::DialogFrameWidth() { return FrameExtra(WindowStyle::Dialog).width / 2; }

// What the window manager's frame adds, once a window is shown with it.
void QtWindowSystem::MeasureFrame(WinHandle h) {
    Node* n = Find(h);
    if (!n || !n->top || !n->widget || !n->widget->isVisible()) return;
    QRect f = n->widget->frameGeometry();
    QRect g = n->widget->geometry();
    int dx = f.width() - g.width(), dy = f.height() - g.height();
    // Zero or negative differences mean the frame is not known yet, so the earlier values stay. A
    // measured value also updates the shared value of its style, which later windows of that style
    // use.
    if (dx < 0 || dy < 0 || (dx == 0 && dy == 0)) return;
    n->extra = Size{dx, dy};
    if (n->style != WindowStyle::Plain) frameExtra_[static_cast<int>(n->style)] = n->extra;
}

Rect QtWindowSystem::WindowRect(WinHandle h) {
    Node* n = Find(h);
    if (!n || !n->widget) return Rect{};
    QWidget* w = n->widget;
    if (n->top) {
        MeasureFrame(h);
        // The outer size is the widget plus its frame extra, the inverse of what Move and
        // CreateTopWindow subtract.
        return Rect{w->x(), w->y(), w->width() + n->extra.width, w->height() + n->extra.height};
    }
    // A control's position is taken relative to its top widget, so it includes the canvas offset.
    QPoint p = w->mapTo(w->window(), QPoint(0, 0));
    return Rect{p.x(), p.y(), w->width(), w->height()};
}

Rect QtWindowSystem::ScreenRect(WinHandle h) {
    Node* n = Find(h);
    if (!n || !n->widget) return Rect{};
    if (n->top) return WindowRect(h);
    QWidget* w = n->widget;
    QPoint p = w->mapToGlobal(QPoint(0, 0));
    return Rect{p.x(), p.y(), w->width(), w->height()};
}

Size QtWindowSystem::ClientSize(WinHandle h) {
    Node* n = Find(h);
    if (!n || !n->widget) return Size{};
    if (!n->top) return Size{n->widget->width(), n->widget->height()};
    auto* tw = static_cast<QtTopWindow*>(n->widget.data());
    // The viewport leaves out any scroll bars that are shown.
    return Size{tw->viewport->width(), tw->viewport->height()};
}

void QtWindowSystem::Move(WinHandle h, const Rect& r) {
    Node* n = Find(h);
    if (!n || !n->widget) return;
    if (n->top) {
        MeasureFrame(h);
        auto* tw = static_cast<QtTopWindow*>(n->widget.data());
        tw->move(r.x, r.y);
        // The outer rectangle minus the frame, as in CreateTopWindow.
        tw->resize(std::max(1, r.width - n->extra.width), std::max(1, r.height - n->extra.height));
        tw->Relayout();
        return;
    }
    Node* w = Find(n->parent);
    if (!w || !w->widget) return;
    auto* tw = static_cast<QtTopWindow*>(w->widget.data());
    // Client coordinates become canvas coordinates, as in CreateControl.
    n->widget->setGeometry(r.x - tw->canvas->x(), r.y - tw->canvas->y(), std::max(0, r.width),
                           std::max(0, r.height));
    tw->Relayout();
}

void QtWindowSystem::SetScrollBar(WinHandle window, ScrollBar bar, bool shown, int range, int page, int pos) {
    Node* n = Find(window);
    if (!n || !n->top || !n->widget) return;
    auto* tw = static_cast<QtTopWindow*>(n->widget.data());
    QScrollBar* sb = bar == ScrollBar::Horizontal ? tw->hbar : tw->vbar;
    // Signals are blocked while the bar is set up. The range runs from 0, the page step is at
    // least 1 and the single step is 2; showing or hiding the bar resizes the viewport through
    // Relayout.
    sb->blockSignals(true);
    sb->setRange(0, std::max(0, range));
    sb->setPageStep(std::max(1, page));
    sb->setSingleStep(2);
    sb->setValue(pos);
    sb->blockSignals(false);
    (bar == ScrollBar::Horizontal ? tw->hShown : tw->vShown) = shown;
    tw->Relayout();
}

void QtWindowSystem::ScrollContent(WinHandle window, int dx, int dy) {
    Node* n = Find(window);
    if (!n || !n->top || !n->widget) return;
    auto* tw = static_cast<QtTopWindow*>(n->widget.data());
    // Scrolling moves the canvas by the delta, so a negative dx moves the content left.
    tw->canvas->move(tw->canvas->pos() + QPoint(dx, dy));
    tw->Relayout();
}

void QtWindowSystem::SetBanner(WinHandle window, std::string_view text) {
    Node* n = Find(window);
    if (!n || !n->top || !n->widget) return;
    auto* tw = static_cast<QtTopWindow*>(n->widget.data());
    // An empty text removes the banner.
    tw->viewport->banner = WithLf(text);
    tw->viewport->update();
}

// ---- Fonts ------------------------------------------------------------------------------------

TextMetrics QtWindowSystem::ScreenTextMetrics() {
    QFontMetrics fm(QApplication::font());
    return TextMetrics{fm.averageCharWidth(), fm.height()};
}

bool QtWindowSystem::SetFont(WinHandle window, const FontSpec& font) {
    Node* n = Find(window);
    if (!n || !n->widget) return false;
    n->widget->setFont(MakeFont(font));
    return true;
}

// ---- Timers -----------------------------------------------------------------------------------

bool QtWindowSystem::StartTimer(WinHandle window, int id, int ms) {
    Node* n = Find(window);
    // Timers exist only for top windows and positive intervals. Starting an existing id again
    // restarts it with the new interval and keeps its slot and pending mark.
    if (!n || !n->top || ms <= 0) return false;
    for (TimerSlot& t : timers_) {
        if (t.window == window && t.id == id) {
            t.timer->start(ms);
            return true;
        }
    }
    auto* timer = new QTimer(timerOwner_);
    QObject::connect(timer, &QTimer::timeout, timerOwner_, [this, window, id] { OnTimer(window, id); });
    timer->start(ms);
    timers_.push_back(TimerSlot{window, id, timer, false});
    return true;
}

void QtWindowSystem::StopTimer(WinHandle window, int id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->window == window && it->id == id) {
            it->timer->stop();
            // deleteLater, because this may run inside the timer's own timeout handler.
            it->timer->deleteLater();
            timers_.erase(it);
            return;
        }
    }
}

// ---- Message boxes -----------------------------------------------------------------------------

BoxHandle QtWindowSystem::OpenBox(WinHandle owner, int kind, std::string_view caption, std::string_view text) {
    // Kinds 0 to 6 index kBoxLooks; any other kind gives handle 0. The box is not modal: its
    // answer arrives later as a BoxAnswered event.
    if (kind < 0 || kind > 6) return 0;
    const BoxLook& look = kBoxLooks[kind];
    QMessageBox::StandardButtons buttons;
    for (BoxAnswer a : look.buttons)
        if (a != BoxAnswer::None) buttons |= ButtonFor(a);
    auto* box = new QMessageBox(look.icon, QtFromCp1252(caption), WithLf(text), buttons);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setDefaultButton(ButtonFor(look.buttons[0]));
    box->setEscapeButton(box->button(ButtonFor(BoxDefaultAnswer(kind))));
    BoxHandle handle = nextBox_++;
    QObject::connect(box, &QMessageBox::finished, timerOwner_, [this, handle](int) { OnBoxFinished(handle); });
    // Above the window the user works in, else above the owner.
    Node* anchor = Find(lastActive_);
    if (!anchor || !anchor->widget || !anchor->widget->isVisible()) anchor = Find(owner);
    if (anchor && anchor->top && anchor->widget) {
        box->winId();
        anchor->widget->winId();
        if (box->windowHandle() && anchor->widget->windowHandle())
            box->windowHandle()->setTransientParent(anchor->widget->windowHandle());
    }
    boxes_.push_back(BoxSlot{handle, kind, box});
    box->show();
    if (canRaise_) box->raise();
    box->activateWindow();
    return handle;
}

void QtWindowSystem::OnBoxFinished(BoxHandle handle) {
    auto it = std::find_if(boxes_.begin(), boxes_.end(), [&](const BoxSlot& b) { return b.handle == handle; });
    // The slot is erased first, so a second finished signal for the same handle does nothing.
    if (it == boxes_.end()) return;
    QPointer<QMessageBox> box = it->box;
    int kind = it->kind;
    boxes_.erase(it);
    BoxAnswer answer = BoxAnswer::None;
    if (box && box->clickedButton()) answer = AnswerFor(box->standardButton(box->clickedButton()));
    // Closing without a button, or with one outside the kind's answers, gives the kind's default
    // answer.
    if (answer == BoxAnswer::None || !BoxHasAnswer(kind, answer)) answer = BoxDefaultAnswer(kind);
    if (box) {
        box->hide();
        box->deleteLater();
    }
    Event ev;
    ev.type = EventType::BoxAnswered;
    ev.box = handle;
    ev.answer = answer;
    QueueEvent(ev);
    // The activation goes back to the window the logic made active.
    Node* n = Find(lastActive_);
    // The activation returns to the logic's active window only when no other box is open.
    if (n && n->widget && n->widget->isVisible() && !OpenBoxWidget(nullptr)) n->widget->activateWindow();
}

}  // namespace tessera::platform
