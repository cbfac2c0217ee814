// What every window system keeps of its windows and controls: the nodes by
// handle, the top-level windows back to front, and the questions the logic
// asks about them, answered the same way by every backend. A backend's node
// type has the fields used here (top, parent, children, cls, id, enabled,
// visible, show, filter, selection) beside its own.
#pragma once
#include <algorithm>
#include <map>
#include <vector>

#include "platform/window_system.h"

namespace tessera::platform {

// The controls that can hold the keyboard focus.
inline bool Focusable(ControlClass c) {
    return c == ControlClass::Edit || c == ControlClass::Button || c == ControlClass::CheckBox ||
           c == ControlClass::ListBox;
}

template <class NodeT>
class WindowTree : public WindowSystem {
public:
    bool Exists(WinHandle h) override { return nodes_.count(h) != 0; }

    bool IsEnabled(WinHandle h) override {
        NodeT* n = Find(h);
        return n && n->enabled;
    }

    WinHandle ControlById(WinHandle window, int id) override {
        NodeT* w = Find(window);
        if (!w || !w->top) return kNoWindow;
        for (WinHandle c : w->children) {
            NodeT* n = Find(c);
            if (n && n->id == id) return c;
        }
        return kNoWindow;
    }

    int IdOf(WinHandle h) override {
        NodeT* n = Find(h);
        return n && !n->top ? n->id : 0;
    }

    WinHandle WindowOf(WinHandle h) override {
        NodeT* n = Find(h);
        if (!n) return kNoWindow;
        return n->top ? h : n->parent;
    }

    ControlClass ClassOf(WinHandle h) override {
        NodeT* n = Find(h);
        return n ? n->cls : ControlClass::None;
    }

    void SetKeyFilter(WinHandle control, bool on) override {
        NodeT* n = Find(control);
        if (n && !n->top) n->filter = on;
    }

    bool HasKeyFilter(WinHandle control) override {
        NodeT* n = Find(control);
        return n && n->filter;
    }

    int ListSelection(WinHandle list) override {
        NodeT* n = Find(list);
        return n ? n->selection : -1;
    }

    // The front-most shown and enabled top-level window.
    WinHandle TopWindow() {
        for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) {
            NodeT* n = Find(*it);
            if (n && n->show != ShowMode::Hidden && n->enabled) return *it;
        }
        return kNoWindow;
    }

protected:
    NodeT* Find(WinHandle h) {
        auto it = nodes_.find(h);
        return it == nodes_.end() ? nullptr : &it->second;
    }

    // The Command event of a control with its notification.
    static Event CommandEvent(WinHandle ctrl, const NodeT& n, Notify code) {
        Event ev;
        ev.type = EventType::Command;
        ev.window = n.parent;
        ev.control = ctrl;
        ev.id = n.id;
        ev.notify = code;
        return ev;
    }

    // Where Tab (or Shift+Tab) goes from ctrl among the shown, enabled
    // controls of its window that can hold the focus, round the end;
    // kNoWindow when it would stay where it is.
    WinHandle TabTarget(WinHandle ctrl, bool back) {
        NodeT* n = Find(ctrl);
        NodeT* w = n ? Find(n->parent) : nullptr;
        if (!w) return kNoWindow;
        std::vector<WinHandle> order;
        for (WinHandle c : w->children) {
            NodeT* k = Find(c);
            if (k && Focusable(k->cls) && k->visible && k->enabled) order.push_back(c);
        }
        if (order.empty()) return kNoWindow;
        auto it = std::find(order.begin(), order.end(), ctrl);
        std::size_t at = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
        std::size_t to = back ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
        return order[to] != ctrl ? order[to] : kNoWindow;
    }

    std::map<WinHandle, NodeT> nodes_;
    std::vector<WinHandle> zorder_;  // top-level windows, back to front
};

}  // namespace tessera::platform
