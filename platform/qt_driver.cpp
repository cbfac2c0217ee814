/*
 * Drives the Qt backend as a user would, for tests: each entry point casts the window system to
 * QtWindowSystem and returns false or null for any other backend, then sends QTest key and mouse
 * events to the widget behind a handle or copies its state into a facts struct. QtTestSession sets
 * the runtime folder and platform and makes the one QApplication, so it must come before any
 * backend. QtScriptPlayer hooks the backend's idle turn to play one script step or answer an open
 * box per turn.
 */
#include "platform/qt_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QWindow>
#include <deque>
#include <vector>

#include "platform/cp1252.h"
#include "platform/qt_ws_impl.h"
#include "platform/script_player.h"
#include "platform/script_words.h"

namespace tessera::platform {

namespace {

// Null for any other backend; every entry point below checks this before touching Qt.
QtWindowSystem* Qt(WindowSystem& ws) { return dynamic_cast<QtWindowSystem*>(&ws); }

void PressKey(QWidget* w, Key key, std::uint8_t mods) {
    Qt::Key k = QtKeyOf(key, mods);
    // Only Space and Enter carry text with the key; other keys arrive as bare key codes, and
    // Enter's text is a carriage return.
    QString text = key == Key::Space ? QString(" ") : key == Key::Enter ? QString("\r") : QString();
    QTest::sendKeyEvent(QTest::Click, w, k, text, QtModsOf(mods));
}

// Typed characters carry their text; letters and digits their key code too.
void TypeInto(QWidget* w, const QString& text) {
    for (QChar c : text) {
        ushort u = c.unicode();
        Qt::Key k = Qt::Key_unknown;
        // Digits and capitals already equal Qt's key codes; a lower-case letter takes its
        // capital's code, e.g. 'b' (98) becomes 66, Qt::Key_B, while its text stays 'b'.
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')) k = static_cast<Qt::Key>(u);
        if (u >= 'a' && u <= 'z') k = static_cast<Qt::Key>(u - 'a' + 'A');
        QTest::sendKeyEvent(QTest::Click, w, k, QString(c), Qt::NoModifier);
    }
}

// A click as the platform delivers it: to the window, at the widget's place.
void ClickAt(QWidget* w, QPoint local) {
    QWidget* top = w->window();
    QWindow* win = top->windowHandle();
    // With no native window or a hidden top level the click goes straight to the widget; otherwise
    // it enters through the window at the point mapped into top-level coordinates, so Qt routes it
    // to whatever widget lies there.
    if (!win || !top->isVisible()) {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, local);
        return;
    }
    QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, w->mapTo(top, local));
}

void Click(QWidget* w) { ClickAt(w, w->rect().center()); }

// Where a key goes when the user presses it: Qt's focus widget, or the
// active window, or the front-most enabled window of the backend.
QWidget* KeyTarget(QtWindowSystem* q) {
    if (QWidget* f = QApplication::focusWidget()) return f;
    if (QWidget* a = QApplication::activeWindow()) return a;
    return q->WidgetOf(q->TopWindow());
}

}  // namespace

// ---- Session --------------------------------------------------------------------------

struct QtTestSession::Impl {
    QTemporaryDir folder{QDir::tempPath() + "/tessera-xdg-XXXXXX"};
    std::string path;
    // QApplication keeps references to argc and argv, so they live here as long as the application
    // does.
    int argc = 1;
    char arg0[16] = "tessera_tests";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
};

QtTestSession::QtTestSession() : impl_(std::make_unique<Impl>()) {
    // When the folder cannot be made, XDG_RUNTIME_DIR is left as it is and RuntimeFolder() returns
    // an empty string.
    if (impl_->folder.isValid()) {
        QFile::setPermissions(impl_->folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        impl_->path = impl_->folder.path().toStdString();
        qputenv("XDG_RUNTIME_DIR", impl_->folder.path().toLocal8Bit());
    }
    // An explicit QT_QPA_PLATFORM wins; only an unset or empty one becomes offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QApplication made elsewhere is reused; app then stays null and this session does not
    // delete it.
    if (!QCoreApplication::instance()) impl_->app = std::make_unique<QApplication>(impl_->argc, impl_->argv);
}

QtTestSession::~QtTestSession() {
    // Widgets queued with deleteLater are destroyed now, while the application still exists,
    // before it is torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    impl_->app.reset();
}

const std::string& QtTestSession::RuntimeFolder() const { return impl_->path; }

bool IsQtBackend(WindowSystem& ws) { return Qt(ws) != nullptr; }

// ---- Single actions ----------------------------------------------------------------------

bool QtPressKey(WindowSystem& ws, WinHandle target, Key key, std::uint8_t mods) {
    QtWindowSystem* q = Qt(ws);
    if (!q) return false;
    // A zero target means wherever the user's key would go (see KeyTarget).
    QWidget* w = target ? q->WidgetOf(target) : KeyTarget(q);
    if (!w) return false;
    PressKey(w, key, mods);
    return true;
}

bool QtTypeText(WindowSystem& ws, WinHandle target, std::string_view utf8) {
    QtWindowSystem* q = Qt(ws);
    if (!q) return false;
    // Unlike a key press, typing with no target has no window fallback: without a focus widget it
    // fails.
    QWidget* w = target ? q->WidgetOf(target) : QApplication::focusWidget();
    if (!w) return false;
    TypeInto(w, QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return true;
}

bool QtClick(WindowSystem& ws, WinHandle control) {
    QtWindowSystem* q = Qt(ws);
    QWidget* w = q ? q->WidgetOf(control) : nullptr;
    if (!w) return false;
    Click(w);
    return true;
}

bool QtAnswerBox(WindowSystem& ws, BoxAnswer answer) {
    QtWindowSystem* q = Qt(ws);
    QMessageBox* box = q ? q->OpenBoxWidget(nullptr) : nullptr;
    // Null when no box is open or the box has no button for that answer.
    QAbstractButton* b = box ? box->button(ButtonFor(answer)) : nullptr;
    if (!b) return false;
    Click(b);
    return true;
}

bool QtPressKeyInBox(WindowSystem& ws, Key key) {
    QtWindowSystem* q = Qt(ws);
    QMessageBox* box = q ? q->OpenBoxWidget(nullptr) : nullptr;
    if (!box) return false;
    // The key goes to the box's focused button, else the box itself, with no modifiers.
    PressKey(box->focusWidget() ? box->focusWidget() : box, key, 0);
    return true;
}

bool QtScrollBarAction(WindowSystem& ws, WinHandle window, ScrollBar bar, int action) {
    QtWindowSystem* q = Qt(ws);
    auto* tw = q ? dynamic_cast<QtTopWindow*>(q->WidgetOf(window)) : nullptr;
    if (!tw) return false;
    static constexpr QAbstractSlider::SliderAction kActions[] = {
        QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderSingleStepSub,
        QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderPageStepSub};
    // Index into kActions, e.g. 2 is SliderPageStepAdd; anything outside 0..3 is refused before
    // indexing.
    if (action < 0 || action > 3) return false;
    (bar == ScrollBar::Horizontal ? tw->hbar : tw->vbar)->triggerAction(kActions[action]);
    return true;
}

bool QtBoxFactsOf(WindowSystem& ws, QtBoxFacts* facts) {
    QtWindowSystem* q = Qt(ws);
    QMessageBox* box = q ? q->OpenBoxWidget(nullptr) : nullptr;
    if (!box) return false;
    *facts = QtBoxFacts{};
    facts->caption = box->windowTitle().toStdString();
    facts->text = box->text().toStdString();
    switch (box->icon()) {
        case QMessageBox::Information: facts->icon = "information"; break;
        case QMessageBox::Warning: facts->icon = "warning"; break;
        case QMessageBox::Critical: facts->icon = "error"; break;
        case QMessageBox::Question: facts->icon = "question"; break;
        default: facts->icon = "none"; break;
    }
    // Buttons are listed in this fixed order, not their order in the box; enter and escape stay
    // None when the box's default or escape button is not one of these.
    for (BoxAnswer a : {BoxAnswer::Ok, BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Retry, BoxAnswer::Abort,
                        BoxAnswer::Ignore, BoxAnswer::Cancel}) {
        QAbstractButton* b = box->button(ButtonFor(a));
        if (!b) continue;
        facts->buttons.push_back(a);
        if (b == box->defaultButton()) facts->enter = a;
        if (b == box->escapeButton()) facts->escape = a;
    }
    return true;
}

bool QtControlFactsOf(WindowSystem& ws, WinHandle h, QtControlFacts* facts) {
    QtWindowSystem* q = Qt(ws);
    QWidget* w = q ? q->WidgetOf(h) : nullptr;
    if (!w) return false;
    *facts = QtControlFacts{};
    // isHidden is the control's own hidden state, so a control not hidden itself counts as shown
    // even while its window is not yet shown.
    facts->shown = !w->isHidden();
    facts->enabled = w->isEnabled();
    facts->width = w->width();
    facts->height = w->height();
    QString text;
    // Text comes from a button, label or line edit; other widgets measure an empty text, width 0.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    // Mnemonic markers are dropped before measuring, e.g. "&Save" is measured as "Save".
    text.remove(QChar('&'));
    facts->textWidth = QFontMetrics(w->font()).horizontalAdvance(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        facts->password = e->echoMode() == QLineEdit::Password;
        facts->readOnly = e->isReadOnly();
        facts->rightAligned = (e->alignment() & Qt::AlignRight) != 0;
        facts->selected = !e->text().isEmpty() && e->selectedText() == e->text();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) facts->rightAligned = (l->alignment() & Qt::AlignRight) != 0;
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        facts->readOnly = p->isReadOnly();
        facts->wraps = p->lineWrapMode() != QPlainTextEdit::NoWrap;
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        facts->flat = b->isFlat();
        facts->picture = !b->icon().isNull();
    }
    if (auto* tw = dynamic_cast<QtTopWindow*>(w->window())) {
        // The canvas moves up as the window scrolls, e.g. a canvas at y = -120 gives scrollY 120.
        facts->scrollY = -tw->canvas->y();
        // The bar counts only when the window marks it shown and the bar widget is not hidden.
        facts->vBar = tw->vShown && !tw->vbar->isHidden();
    }
    return true;
}

bool QtRequestClose(WindowSystem& ws, WinHandle window) {
    QtWindowSystem* q = Qt(ws);
    QWidget* w = q ? q->WidgetOf(window) : nullptr;
    if (!w || !w->isWindow()) return false;
    // close() lets the window refuse; true only means the request was made.
    w->close();
    return true;
}

WinHandle QtFocusHandle(WindowSystem& ws) {
    QtWindowSystem* q = Qt(ws);
    QWidget* f = QApplication::focusWidget();
    return q && f ? q->HandleOf(f) : kNoWindow;
}

bool QtSaveImage(WindowSystem& ws, WinHandle window, const std::string& path) {
    QtWindowSystem* q = Qt(ws);
    QWidget* w = q ? q->WidgetOf(window) : nullptr;
    if (!w) return false;
    QPixmap p = w->grab();
    return !p.isNull() && p.save(QString::fromStdString(path), "PNG");
}

namespace {

QTextBrowser* HelpBrowser(WindowSystem& ws) {
    QtWindowSystem* q = Qt(ws);
    return q ? dynamic_cast<QTextBrowser*>(q->HelpWindow()) : nullptr;
}

}  // namespace

bool QtHelpFactsOf(WindowSystem& ws, QtHelpFacts* facts) {
    QTextBrowser* b = HelpBrowser(ws);
    if (!b || !facts) return false;
    // Pending events are handled first so a show, title or page change just requested is what gets
    // read.
    QApplication::processEvents();
    facts->shown = b->isVisible();
    facts->title = b->windowTitle().toStdString();
    facts->page = b->source().fileName().toStdString();
    facts->text = b->toPlainText().toStdString();
    facts->width = b->width();
    facts->height = b->height();
    return true;
}

bool QtClickHelpLink(WindowSystem& ws, std::string_view href) {
    QTextBrowser* b = HelpBrowser(ws);
    if (!b) return false;
    // What a click on the anchor makes the browser report.
    emit b->anchorClicked(QUrl(QString::fromUtf8(href.data(), static_cast<qsizetype>(href.size()))));
    // Events are processed so what follows the click is done before the caller reads the help
    // facts.
    QApplication::processEvents();
    return true;
}

bool QtSaveHelpImage(WindowSystem& ws, const std::string& path) {
    QTextBrowser* b = HelpBrowser(ws);
    if (!b) return false;
    QPixmap p = b->grab();
    return !p.isNull() && p.save(QString::fromStdString(path), "PNG");
}

bool QtReadImageFacts(const std::string& path, QtImageFacts* facts) {
    QImage img;
    if (!img.load(QString::fromStdString(path))) return false;
    // RGB32 gives every pixel the same 0xffRRGGBB form, so equal colours count as one.
    img = img.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Strict > keeps the first of equal counts in the hash's order; an image with no pixels
        // leaves background 0.
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    int bg = qGray(background);
    int dark = 0, light = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            QRgb p = img.pixel(x, y);
            // Dark and light are more than 100 grey levels from the background; e.g. on white
            // (grey 255) dark is below 155 and nothing can be light.
            if (qGray(p) < bg - 100) ++dark;
            if (qGray(p) > bg + 100) ++light;
        }
    }
    facts->lightPixels = light;
    facts->background = background & 0xFFFFFF;
    facts->width = img.width();
    facts->height = img.height();
    facts->colours = static_cast<int>(counts.size());
    facts->darkPixels = dark;
    return true;
}

bool QtFontOf(WindowSystem& ws, WinHandle h, QtFontFacts* facts) {
    QtWindowSystem* q = Qt(ws);
    QWidget* w = q ? q->WidgetOf(h) : nullptr;
    if (!w) return false;
    QFont f = w->font();
    // QFontInfo and QFontMetrics describe the font the platform actually matched, which can differ
    // from the one requested.
    QFontInfo info(f);
    QFontMetrics fm(f);
    facts->family = info.family().toStdString();
    facts->fixedPitch = info.fixedPitch();
    facts->aveCharWidth = fm.averageCharWidth();
    facts->height = fm.height();
    facts->weight = info.weight();
    return true;
}

// ---- The script player ---------------------------------------------------------------------

struct QtScriptPlayer::Impl {
    QtWindowSystem* ws = nullptr;
    std::string notes;
    // Set by OnDump; a dump step does nothing while it is empty.
    std::function<void()> dump;
    ScriptPlayer player;

    // Actions() runs before player is built, but its lambdas only capture this; ws, notes and dump
    // are declared earlier and already initialized.
    Impl(QtWindowSystem* q, std::string_view script) : ws(q), player(script, Actions()) {}

    ScriptActions Actions() {
        ScriptActions a;
        a.topWindow = [this] { return ws->TopWindow(); };
        a.key = [this](Key key, std::uint8_t mods) { RunKey(key, mods); };
        a.type = [this](std::string_view text) { RunType(text); };
        a.click = [this](const ScriptClick& what) { RunClick(what); };
        a.close = [this](WinHandle window) { ws->WidgetOf(window)->close(); };
        a.quit = [this] { ws->PostQuit(); };
        a.dump = [this] {
            if (dump) dump();
        };
        a.write = [this](std::string_view line) { notes += line; };
        return a;
    }

    // Each idle turn does one thing: an open box is answered, else the next step runs; when
    // RunStep returns false the script's end is played.
    bool Idle() {
        int kind = 0;
        if (QMessageBox* box = ws->OpenBoxWidget(&kind)) {
            AnswerBox(box, kind);
            return true;
        }
        if (!player.RunStep()) player.EndOfScript();
        return true;
    }

    // The box takes the first queued answer, else the answer among the
    // comments and dumps that follow, else its default.
    void AnswerBox(QMessageBox* box, int kind) {
        BoxAnswer answer = player.AnswerForBox(kind, box->windowTitle().toStdString());
        QAbstractButton* b = box->button(ButtonFor(answer));
        if (b)
            Click(b);
        else
            box->close();
    }

    void RunKey(Key key, std::uint8_t mods) {
        QWidget* target = KeyTarget(ws);
        if (!target) {
            player.Note("no window for the key");
            return;
        }
        PressKey(target, key, mods);
    }

    void RunType(std::string_view text) {
        QWidget* f = QApplication::focusWidget();
        WinHandle h = f ? ws->HandleOf(f) : kNoWindow;
        // Typing needs a focus widget the backend knows as a control; otherwise the step is only
        // noted.
        if (!h || ws->ClassOf(h) == ControlClass::None) {
            player.Note("no control has the focus for typing");
            return;
        }
        // Through the code page, as the run-time will hold it.
        TypeInto(f, QtFromCp1252(Utf8ToCp1252(text)));
    }

    void RunClick(const ScriptClick& what) {
        // Only direct children of the front-most window are searched.
        std::vector<WinHandle> children = ws->ChildrenOf(ws->TopWindow());
        auto shown = [&](WinHandle c) {
            QWidget* w = ws->WidgetOf(c);
            return w && !w->isHidden();
        };
        if (what.byCaption) {
            for (WinHandle c : children) {
                ControlClass cls = ws->ClassOf(c);
                std::string text;
                // By caption, only shown buttons and check boxes whose text can be read are tried.
                if ((cls != ControlClass::Button && cls != ControlClass::CheckBox) || !shown(c) ||
                    !ws->GetText(c, &text))
                    continue;
                if (text != what.want && WithoutMnemonic(text) != what.want) continue;
                // The first match decides: if it is disabled the step is noted and no later
                // control is tried.
                if (!ws->IsEnabled(c)) {
                    player.Note("\"" + what.caption + "\" is disabled");
                    return;
                }
                Click(ws->WidgetOf(c));
                return;
            }
            // No button matched, so list boxes are searched for an item with that text, taken from
            // the code page into Qt's form.
            QString entry = QtFromCp1252(what.want);
            for (WinHandle c : children) {
                auto* list = qobject_cast<QListWidget*>(ws->WidgetOf(c));
                if (!list || !shown(c)) continue;
                for (int i = 0; i < list->count(); ++i) {
                    if (list->item(i)->text() != entry) continue;
                    if (!ws->IsEnabled(c)) {
                        player.Note("\"" + what.caption + "\" is disabled");
                        return;
                    }
                    // The item is scrolled into view first so its rectangle, in viewport
                    // coordinates, lies where the click lands.
                    list->scrollToItem(list->item(i));
                    ClickAt(list->viewport(), list->visualItemRect(list->item(i)).center());
                    return;
                }
            }
            player.Note("no control \"" + what.caption + "\"");
            return;
        }
        for (WinHandle c : children) {
            if (ws->IdOf(c) != what.id || !shown(c)) continue;
            if (!ws->IsEnabled(c)) {
                player.Note("control " + what.idText + " is disabled");
                return;
            }
            Click(ws->WidgetOf(c));
            return;
        }
        player.Note("no control " + what.idText);
    }
};

QtScriptPlayer::QtScriptPlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<QtScriptPlayer> QtScriptPlayer::Attach(WindowSystem& ws, std::string_view script) {
    QtWindowSystem* q = Qt(ws);
    if (!q) return nullptr;
    // The Impl lives in the player; the hook holds a raw pointer to it, valid until the destructor
    // removes the hook.
    auto impl = std::make_unique<Impl>(q, script);
    Impl* raw = impl.get();
    q->SetIdleHook([raw] { return raw->Idle(); });
    return std::unique_ptr<QtScriptPlayer>(new QtScriptPlayer(std::move(impl)));
}

// Removing the hook keeps the backend from calling into the freed Impl; ws must still be alive
// here.
QtScriptPlayer::~QtScriptPlayer() { impl_->ws->SetIdleHook(nullptr); }

void QtScriptPlayer::OnDump(std::function<void()> fn) { impl_->dump = std::move(fn); }

std::size_t QtScriptPlayer::StepsLeft() const { return impl_->player.StepsLeft(); }

const std::string& QtScriptPlayer::Notes() const { return impl_->notes; }

}  // namespace tessera::platform
