// What every window system keeps of its windows and controls: the nodes by
// handle, the top-level windows back to front, the control that has the
// focus, the questions the logic asks about them, and what keys and typed
// characters do to controls, answered the same way by every backend. A
// backend's node type derives from TreeNode and adds its own fields; the
// backend answers the few hooks below for what only it does itself (the
// caret and the text of edit fields, check marks, the list shown).
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "platform/window_system.h"

namespace tessera::platform {

// The controls that can hold the keyboard focus.
inline bool Focusable(ControlClass c) {
    return c == ControlClass::Edit || c == ControlClass::Button || c == ControlClass::CheckBox ||
           c == ControlClass::ListBox;
}

// What every backend keeps of a window or control.
struct TreeNode {
    bool top = false;
    // top-level windows
    ShowMode show = ShowMode::Hidden;
    std::vector<WinHandle> children;
    // controls
    WinHandle parent = kNoWindow;
    ControlClass cls = ControlClass::None;
    int id = 0;
    std::uint32_t flags = 0;
    bool visible = true;
    bool filter = false;
    int limit = 0;       // edit fields: the most characters typed, 0 for no limit
    int selection = -1;  // list boxes
    // both
    bool enabled = true;
};

// The part of the tree that does not depend on the backend's node type.
class WindowTreeBase : public WindowSystem {
public:
    bool Exists(WinHandle h) override { return NodeAt(h) != nullptr; }
    bool IsEnabled(WinHandle h) override;
    WinHandle ControlById(WinHandle window, int id) override;
    int IdOf(WinHandle h) override;
    WinHandle WindowOf(WinHandle h) override;
    ControlClass ClassOf(WinHandle h) override;
    void SetKeyFilter(WinHandle control, bool on) override;
    bool HasKeyFilter(WinHandle control) override;
    int ListSelection(WinHandle list) override;
    WinHandle Focus() override { return focus_; }

    // The front-most shown and enabled top-level window.
    WinHandle TopWindow();

protected:
    virtual TreeNode* NodeAt(WinHandle h) = 0;

    // ---- What only the backend does itself ----------------------------------------
    // Hands an event to the sink; true when the sink used it.
    virtual bool Deliver(const Event& ev) = 0;
    // Whether user input may reach the window or control now.
    virtual bool InputAllowed(WinHandle h) = 0;
    // Shows the focus where focus_ now is.
    virtual void ShowFocus() {}
    // A caret or deleting key (Left, Right, Home, End, Backspace, Delete) or a
    // line key (Up, Down, PgUp, PgDn) in an edit field.
    virtual void EditKey(WinHandle edit, Key key, std::uint8_t mods) = 0;
    // A character typed into an edit field that takes typing (CR LF is typed
    // as '\r' then '\n').
    virtual void InsertChar(WinHandle edit, unsigned char ch) = 0;
    // Turns a check box's check mark over.
    virtual void ToggleCheck(WinHandle box) = 0;
    // The entries of a list box, and its selection shown (the node has it).
    virtual int ListCount(WinHandle list) = 0;
    virtual void ShowSelection(WinHandle /*list*/, int /*index*/) {}

    // ---- User input, the same for every backend -------------------------------------
    // A key for a control (or a window): offered to the sink first when the
    // control has a key filter, then the control's own handling; the keys a
    // control does not use go to its window. Tab on a window enters its controls.
    void SendKey(WinHandle target, Key key, std::uint8_t mods);
    // A character typed into a control.
    void TypeChar(WinHandle ctrl, unsigned char ch);
    // The user moved the focus to a control.
    void UserFocus(WinHandle to);
    // A control's notification to the sink.
    void Notify(WinHandle ctrl, platform::Notify code);

    // The Command event of a control with its notification.
    static Event CommandEvent(WinHandle ctrl, const TreeNode& n, platform::Notify code);
    // Where Tab (or Shift+Tab) goes from ctrl among the shown, enabled
    // controls of its window that can hold the focus, round the end;
    // kNoWindow when it would stay where it is.
    WinHandle TabTarget(WinHandle ctrl, bool back);

    std::vector<WinHandle> zorder_;  // top-level windows, back to front
    WinHandle focus_ = kNoWindow;

private:
    void ControlKey(WinHandle ctrl, Key key, std::uint8_t mods);
    // Focusable controls of a window, shown and enabled, in their order.
    std::vector<WinHandle> TabOrder(WinHandle window);
    void MoveSelection(WinHandle list, Key key);
};

template <class NodeT>
class WindowTree : public WindowTreeBase {
protected:
    NodeT* Find(WinHandle h) {
        auto it = nodes_.find(h);
        return it == nodes_.end() ? nullptr : &it->second;
    }
    TreeNode* NodeAt(WinHandle h) final { return Find(h); }

    std::map<WinHandle, NodeT> nodes_;
};

}  // namespace tessera::platform
