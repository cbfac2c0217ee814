// The run-time of the window tests on either backend, with a record of every
// event that reaches the logic and of the state after it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt_driver.h"
#include "platform/qt_ws.h"
#include "tests/ui_support.h"

namespace tessera {

enum class Backend { Headless, Qt };

inline const char* BackendName(Backend b) { return b == Backend::Headless ? "headless" : "qt"; }

inline std::string EventName(platform::EventType t) {
    using platform::EventType;
    switch (t) {
        case EventType::Key: return "Key";
        case EventType::Char: return "Char";
        case EventType::Command: return "Command";
        case EventType::FocusMoved: return "FocusMoved";
        case EventType::Activated: return "Activated";
        case EventType::CloseRequest: return "CloseRequest";
        case EventType::Scroll: return "Scroll";
        case EventType::Timer: return "Timer";
        case EventType::Posted: return "Posted";
        case EventType::BoxAnswered: return "BoxAnswered";
        case EventType::Quit: return "Quit";
        case EventType::Destroyed: return "Destroyed";
    }
    return "?";
}

// Forwards every event to the run-time's sink, noting it and the state after it.
struct EventRecorder : platform::EventSink {
    Runtime* rt = nullptr;
    std::vector<std::string> log;

    std::string Name(WinHandle h) {
        if (!h) return "-";
        if (!rt->ws->Exists(h)) return "#" + std::to_string(h);
        if (int id = rt->ws->IdOf(h)) return std::to_string(id);
        std::string title;
        rt->ws->GetText(h, &title);
        return "'" + title + "'";
    }

    std::string State() {
        std::string s = "  depth " + std::to_string(StackDepth(rt->windows.stack)) + ", top " + Name(TopWindow(*rt)) +
                        ", focus " + Name(rt->ws->Focus()) + ", lastkey " + std::to_string(SysSlotGet(*rt, 11));
        if (ScreenWindow* sw = ScreenWindowCurrent(*rt)) s += ", field " + std::to_string(sw->currentField);
        return s;
    }

    bool OnEvent(const platform::Event& ev) override {
        std::string d = EventName(ev.type) + " " + Name(ev.window) + " " + Name(ev.control);
        switch (ev.type) {
            case platform::EventType::Key:
                d += " key " + std::to_string(int(ev.key)) + " mods " + std::to_string(ev.mods);
                break;
            case platform::EventType::Char: d += " ch " + std::to_string(ev.ch); break;
            case platform::EventType::Command:
                d += " id " + std::to_string(ev.id) + " notify " + std::to_string(int(ev.notify));
                break;
            case platform::EventType::FocusMoved: d += " from " + Name(ev.other); break;
            case platform::EventType::BoxAnswered: d += " answer " + std::to_string(int(ev.answer)); break;
            case platform::EventType::Timer:
            case platform::EventType::Posted: d += " id " + std::to_string(ev.id); break;
            default: break;
        }
        log.push_back(d);
        bool r = rt->windows.sink.OnEvent(ev);
        log.push_back(State());
        return r;
    }
};

// Gives ws the window system of the backend, playing the script, with look
// called at every dump; the Qt player it fills must outlive the run. False
// (with a test failure) when Qt cannot start.
inline bool AttachScripted(std::unique_ptr<platform::WindowSystem>& ws, Backend backend, const std::string& script,
                           std::string* headlessOut, std::function<void()> look,
                           std::unique_ptr<platform::QtScriptPlayer>& player) {
    if (backend == Backend::Headless) {
        auto hs = std::make_unique<platform::HeadlessWindowSystem>(script, headlessOut);
        hs->OnDump(std::move(look));
        ws = std::move(hs);
        return true;
    }
    std::string problem;
    ws = platform::CreateQtWindowSystem(&problem);
    if (!ws) {
        ADD_FAILURE() << problem;
        return false;
    }
    player = platform::QtScriptPlayer::Attach(*ws, script);
    player->OnDump(std::move(look));
    return true;
}

// A UiRuntime (cells of 10 x 20, a layout of 40 x 10, the fields of its
// test forms) on the backend chosen, driven by a headless script.
struct BackendRuntime : UiRuntime {
    Backend backend;
    std::unique_ptr<platform::QtScriptPlayer> player;
    EventRecorder recorder;

    BackendRuntime(Backend b, std::string_view script) : UiRuntime(b == Backend::Headless ? script : ""), backend(b) {
        if (b == Backend::Qt) {
            hs = nullptr;
            std::string problem;
            WindowsAttach(*this, platform::CreateQtWindowSystem(&problem));
            EXPECT_NE(ws, nullptr) << problem;
            if (ws) player = platform::QtScriptPlayer::Attach(*ws, script);
        }
        recorder.rt = this;
        if (ws) ws->SetEventSink(&recorder);
    }
    ~BackendRuntime() {
        player.reset();
        ws.reset();
    }
    // Steps the player or the script could not carry out.
    std::string Notes() const {
        if (player) return player->Notes();
        std::string notes;
        for (std::size_t at = 0; at < out.size();) {
            std::size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            if (out.compare(at, 4, "!!! ") == 0) notes += out.substr(at, end - at) + "\n";
            at = end + 1;
        }
        return notes;
    }
};

// The Qt backend without a script: the test makes the input itself.
struct QtRuntime : BackendRuntime {
    QtRuntime() : BackendRuntime(Backend::Qt, "") { player.reset(); }
    // Runs what Qt and the backend have queued.
    void Settle() {
        for (int i = 0; i < 3; ++i) Pump(*this);
    }
};

}  // namespace tessera
