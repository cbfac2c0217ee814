/*
 * Answers the window-system queries from a tree of nodes found by handle through NodeAt, and plays
 * the user's input through it: keys enter at SendKey, which offers them to the sink for controls
 * with a key filter and otherwise passes them to ControlKey's handling for each control class;
 * keys a control does not use go on to its top-level window. Characters enter at TypeChar, focus
 * moves made by the user go through UserFocus, and control notifications go through Notify; all of
 * them reach the sink through Deliver. Because the sink may change or destroy the tree during a
 * delivery, nodes are looked up again by handle after a delivery instead of being held across it.
 */
#include "platform/window_tree.h"

#include <algorithm>

namespace tessera::platform {

bool WindowTreeBase::IsEnabled(WinHandle h) {
    TreeNode* n = NodeAt(h);
    return n && n->enabled;
}

WinHandle WindowTreeBase::ControlById(WinHandle window, int id) {
    TreeNode* w = NodeAt(window);
    // Only the direct children of a top-level window are searched, in child order, so when ids
    // repeat the first control wins; a control handle given as the window finds nothing.
    if (!w || !w->top) return kNoWindow;
    for (WinHandle c : w->children) {
        TreeNode* n = NodeAt(c);
        if (n && n->id == id) return c;
    }
    return kNoWindow;
}

int WindowTreeBase::IdOf(WinHandle h) {
    TreeNode* n = NodeAt(h);
    // A top-level window gives 0 whatever its node's id holds.
    return n && !n->top ? n->id : 0;
}

WinHandle WindowTreeBase::WindowOf(WinHandle h) {
    TreeNode* n = NodeAt(h);
    if (!n) return kNoWindow;
    return n->top ? h : n->parent;
}

ControlClass WindowTreeBase::ClassOf(WinHandle h) {
    TreeNode* n = NodeAt(h);
    return n ? n->cls : ControlClass::None;
}

void WindowTreeBase::SetKeyFilter(WinHandle control, bool on) {
    TreeNode* n = NodeAt(control);
    // Ignored for top-level windows, though HasKeyFilter reads the flag of any node.
    if (n && !n->top) n->filter = on;
}

bool WindowTreeBase::HasKeyFilter(WinHandle control) {
    TreeNode* n = NodeAt(control);
    return n && n->filter;
}

int WindowTreeBase::ListSelection(WinHandle list) {
    TreeNode* n = NodeAt(list);
    // -1 only for an unknown handle; any known node gives its selection field whatever its class.
    return n ? n->selection : -1;
}

WinHandle WindowTreeBase::TopWindow() {
    // The back of zorder_ is taken as the front, so the first shown and enabled window found from
    // there wins; hidden and disabled windows are skipped.
    for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) {
        TreeNode* n = NodeAt(*it);
        if (n && n->show != ShowMode::Hidden && n->enabled) return *it;
    }
    return kNoWindow;
}

Event WindowTreeBase::CommandEvent(WinHandle ctrl, const TreeNode& n, platform::Notify code) {
    Event ev;
    ev.type = EventType::Command;
    ev.window = n.parent;
    ev.control = ctrl;
    ev.id = n.id;
    ev.notify = code;
    return ev;
}

// Follows the order of the window's children list, keeping only focusable classes that are visible
// and enabled.
std::vector<WinHandle> WindowTreeBase::TabOrder(WinHandle window) {
    std::vector<WinHandle> order;
    TreeNode* w = NodeAt(window);
    if (!w || !w->top) return order;
    for (WinHandle c : w->children) {
        TreeNode* k = NodeAt(c);
        if (k && Focusable(k->cls) && k->visible && k->enabled) order.push_back(c);
    }
    return order;
}

WinHandle WindowTreeBase::TabTarget(WinHandle ctrl, bool back) {
    TreeNode* n = NodeAt(ctrl);
    if (!n || n->top) return kNoWindow;
    std::vector<WinHandle> order = TabOrder(n->parent);
    if (order.empty()) return kNoWindow;
    auto it = std::find(order.begin(), order.end(), ctrl);
    // A control missing from the order counts as position 0. With order [a, b, c], Shift+Tab from
    // b gives (1 + 3 - 1) % 3 = 0, so a; Tab from c wraps to a.
    std::size_t at = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
    std::size_t to = back ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
    // A lone control would move to itself, so Tab there moves nothing.
    return order[to] != ctrl ? order[to] : kNoWindow;
}

// ---- User input ---------------------------------------------------------------------

void WindowTreeBase::UserFocus(WinHandle to) {
    // focus_ is set and shown before the delivery so the sink already sees the new focus; other
    // may be 0.
    WinHandle from = focus_;
    focus_ = to;
    ShowFocus();
    Event ev;
    ev.type = EventType::FocusMoved;
    ev.window = WindowOf(to);
    ev.control = to;
    ev.other = from;
    Deliver(ev);
}

void WindowTreeBase::Notify(WinHandle ctrl, platform::Notify code) {
    TreeNode* n = NodeAt(ctrl);
    if (!n) return;
    Deliver(CommandEvent(ctrl, *n, code));
}

void WindowTreeBase::SendKey(WinHandle target, Key key, std::uint8_t mods) {
    TreeNode* n = NodeAt(target);
    // Input to a handle that InputAllowed refuses is dropped before any delivery.
    if (!n || !InputAllowed(target)) return;
    Event ev;
    ev.type = EventType::Key;
    ev.key = key;
    ev.mods = mods;
    if (!n->top) {
        if (n->filter) {
            ev.window = n->parent;
            ev.control = target;
            if (Deliver(ev)) return;
        }
        ControlKey(target, key, mods);
        return;
    }
    ev.window = target;
    // Keys the window's sink leaves unconsumed are dropped, except Tab, which enters the window's
    // controls.
    if (Deliver(ev) || key != Key::Tab) return;
    // Tab into the window's controls.
    std::vector<WinHandle> order = TabOrder(target);
    if (!order.empty()) UserFocus((mods & KMOD_SHIFT) ? order.back() : order.front());
}

void WindowTreeBase::ControlKey(WinHandle ctrl, Key key, std::uint8_t mods) {
    TreeNode* n = NodeAt(ctrl);
    if (!n) return;
    // Tab is taken first for every class, before the class handling below.
    if (key == Key::Tab) {
        if (WinHandle to = TabTarget(ctrl, (mods & KMOD_SHIFT) != 0)) UserFocus(to);
        return;
    }
    bool used = false;
    switch (n->cls) {
        case ControlClass::Edit:
            used = true;
            switch (key) {
                case Key::Left:
                case Key::Right:
                case Key::Home:
                case Key::End:
                case Key::Backspace:
                case Key::Delete:
                case Key::Up:
                case Key::Down:
                case Key::PgUp:
                case Key::PgDn: EditKey(ctrl, key, mods); break;
                case Key::Space: TypeChar(ctrl, ' '); break;
                case Key::Enter:
                    // A multi-line field takes Enter as CR followed by LF.
                    if (n->flags & CTL_MULTILINE) {
                        TypeChar(ctrl, '\r');
                        TypeChar(ctrl, '\n');
                        break;
                    }
                    // Enter in a one-line field presses the window's default button.
                    used = false;
                    if (TreeNode* w = NodeAt(n->parent)) {
                        // The children are copied because Notify delivers, and the sink may change
                        // the window's list during that delivery.
                        std::vector<WinHandle> children = w->children;
                        for (WinHandle c : children) {
                            TreeNode* b = NodeAt(c);
                            if (b && b->cls == ControlClass::Button && (b->flags & CTL_DEFAULT) &&
                                b->visible && b->enabled) {
                                Notify(c, platform::Notify::Clicked);
                                return;
                            }
                        }
                    }
                    // With no visible and enabled default button, Enter goes on to the window as a
                    // Key event.
                    break;
                // Insert is consumed without any effect.
                case Key::Insert: break;
                default: used = false; break;
            }
            break;
        case ControlClass::Button:
            if (key == Key::Space || key == Key::Enter) {
                Notify(ctrl, platform::Notify::Clicked);
                used = true;
            }
            break;
        case ControlClass::CheckBox:
            if (key == Key::Space) {
                ToggleCheck(ctrl);
                Notify(ctrl, platform::Notify::Clicked);
                used = true;
            }
            break;
        case ControlClass::ListBox:
            if (key == Key::Enter) {
                // Enter is consumed even with nothing selected, but DoubleClick is sent only when
                // an entry is selected.
                if (n->selection >= 0) Notify(ctrl, platform::Notify::DoubleClick);
                used = true;
            } else if (key == Key::Up || key == Key::Down || key == Key::PgUp || key == Key::PgDn ||
                       key == Key::Home || key == Key::End) {
                MoveSelection(ctrl, key);
                used = true;
            }
            break;
        default: break;
    }
    if (used) return;
    // Looked up again because the handling above may have delivered events whose sink destroyed
    // the control; the key then goes to the window with control 0.
    TreeNode* again = NodeAt(ctrl);
    if (!again) return;
    Event ev;
    ev.type = EventType::Key;
    ev.window = again->parent;
    ev.key = key;
    ev.mods = mods;
    Deliver(ev);
}

void WindowTreeBase::MoveSelection(WinHandle list, Key key) {
    TreeNode* n = NodeAt(list);
    int count = n ? ListCount(list) : 0;
    if (count <= 0) return;
    int last = count - 1;
    int s = n->selection;
    switch (key) {
        // With no selection (-1), Up and Down pick entry 0 and a page starts from 0. A page is 8
        // entries: with 20 entries and entry 15 selected, PgDn gives min(19, 23) = 19.
        case Key::Up: s = s < 0 ? 0 : std::max(0, s - 1); break;
        case Key::Down: s = s < 0 ? 0 : std::min(last, s + 1); break;
        case Key::PgUp: s = std::max(0, (s < 0 ? 0 : s) - 8); break;
        case Key::PgDn: s = std::min(last, (s < 0 ? 0 : s) + 8); break;
        case Key::Home: s = 0; break;
        case Key::End: s = last; break;
        default: return;
    }
    // SelChange is sent only when the selection really moved, so PgDn on the last entry sends
    // nothing.
    if (s == n->selection) return;
    n->selection = s;
    ShowSelection(list, s);
    Notify(list, platform::Notify::SelChange);
}

void WindowTreeBase::TypeChar(WinHandle ctrl, unsigned char ch) {
    TreeNode* n = NodeAt(ctrl);
    if (!n || !InputAllowed(ctrl)) return;
    if (n->filter) {
        Event ev;
        ev.type = EventType::Char;
        ev.window = n->parent;
        ev.control = ctrl;
        ev.ch = ch;
        if (Deliver(ev)) return;
        // Looked up again because the sink may have destroyed the control while handling the Char
        // event.
        n = NodeAt(ctrl);
        if (!n) return;
    }
    if (n->cls == ControlClass::CheckBox && ch == ' ') {
        ToggleCheck(ctrl);
        Notify(ctrl, platform::Notify::Clicked);
        return;
    }
    // Apart from Space in a check box, only writable edit fields take characters; every other
    // control drops them.
    if (n->cls != ControlClass::Edit || (n->flags & CTL_READONLY)) return;
    InsertChar(ctrl, ch);
}

}  // namespace tessera::platform
