// A run-time on the headless window system with a small screen of fields
// standing in for the loaded screens.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout.h"
#include "core/slots.h"
#include "platform/headless_ws.h"
#include "screens/windows.h"
#include "tests/support.h"

namespace tessera {

struct UiField {
    std::string label;
    int width = 10;      // cells
    int order = 0;       // edit order, 0: not editable (set by AddField)
    bool required = false;  // the leaving check fails while the value is empty
    std::string value;
};

struct UiRuntime : CoreRuntime {
    std::string out;
    platform::HeadlessWindowSystem* hs = nullptr;
    std::vector<UiField> fields;
    std::vector<std::string> log;
    std::vector<StatusCode> reported;
    int checks = 0;

    // Cells of 10 x 20 pixels, a layout of 40 x 10.
    explicit UiRuntime(std::string_view script, bool recordStatuses = true) {
        auto ws = std::make_unique<platform::HeadlessWindowSystem>(script, &out);
        hs = ws.get();
        WindowsAttach(*this, std::move(ws));
        AddScreenFont(*this, 20, 10, 0, "Mono");
        LayoutSet(*this, 40, 10, true);
        SysSlotSet(*this, 11, 4);  // _LASTKEY
        windows.assertLog = "";
        auto& sv = windows.services;
        sv.editOrder = [](ScreenLayer& rt, int f) {
            auto& u = static_cast<UiRuntime&>(rt);
            return f >= 1 && f <= int(u.fields.size()) ? u.fields[f - 1].order : 0;
        };
        sv.nextField = [](ScreenLayer& rt, int f, int dir) {
            auto& u = static_cast<UiRuntime&>(rt);
            int best = -1;
            int from = f == 0 ? (dir > 0 ? 0 : 1000) : u.fields[f - 1].order;
            for (std::size_t i = 0; i < u.fields.size(); ++i) {
                int o = u.fields[i].order;
                if (o == 0) continue;
                bool after = dir > 0 ? o > from : o < from;
                if (!after) continue;
                if (best < 0 || (dir > 0 ? o < u.fields[best - 1].order : o > u.fields[best - 1].order))
                    best = int(i) + 1;
            }
            return best;
        };
        sv.fieldCheck = [](ScreenLayer& rt, int f) -> StatusCode {
            auto& u = static_cast<UiRuntime&>(rt);
            ++u.checks;
            return u.fields[f - 1].required && u.fields[f - 1].value.empty() ? ST_BADUSERDATA : ST_OK;
        };
        sv.fieldLength = [](ScreenLayer& rt, int f) { return static_cast<UiRuntime&>(rt).fields[f - 1].width; };
        sv.storeTyped = [](ScreenLayer& rt, int f, TextRef t) -> StatusCode {
            auto& u = static_cast<UiRuntime&>(rt);
            u.fields[f - 1].value = t.str();
            u.log.push_back("store " + std::to_string(f) + "=" + t.str());
            return ST_OK;
        };
        if (recordStatuses)
            windows.showStatus = [](ScreenLayer& rt, StatusCode st) {
                static_cast<UiRuntime&>(rt).reported.push_back(st);
            };
    }
    ~UiRuntime() { ws.reset(); }

    void AddField(std::string label, int width, bool required = false) {
        UiField f;
        f.label = std::move(label);
        f.width = width;
        f.order = int(fields.size()) + 1;
        f.required = required;
        fields.push_back(f);
    }
};

// The action handler of the test forms: Ok and the end of the fields confirm,
// Esc and close requests cancel (both close the window), a failed check
// reports 126, everything else goes to the default actions.
inline StatusCode TestFormAction(ScreenLayer& rt, void*, ScreenCommand cmd) {
    auto& u = static_cast<UiRuntime&>(rt);
    switch (CommandCode(cmd)) {
        case CMD_ACTION:
            if (CommandArg(cmd) == ACT_OK) {
                u.log.push_back("confirm");
                return 24;
            }
            u.log.push_back("action " + std::to_string(CommandArg(cmd)));
            return 0;
        case CMD_CANCEL: u.log.push_back("cancel"); return 24;
        case CMD_FORMCLOSE: u.log.push_back("close request"); return 24;
        case CMD_STAY: return ST_BADUSERDATA;
        default: {
            StatusCode r = ScreenDefaultAction(rt, cmd);
            if (r == 64) {
                u.log.push_back("confirm");
                return 24;
            }
            return r == ST_BADINPUTDATA ? 0 : r;
        }
    }
}

// Opens a form window (kind 5) with a label and an edit field per field, a
// window record, the handler and the "Ok" button. Field n sits in row n;
// labels in column 1, fields in column 7.
inline WinHandle OpenTestForm(UiRuntime& u, const char* title, ActionHandler action = TestFormAction,
                              int kind = 5) {
    StatusCode st = 0;
    WinHandle w = OpenWindow(u, kind, TextView(title), int(u.fields.size()), 30, 0, FormWindowProc, &st);
    EXPECT_NE(w, 0u) << st;
    int total = 0;
    for (const UiField& f : u.fields) total += f.width;
    EXPECT_GE(ScreenWindowMake(u, 0, 0, static_cast<std::uint16_t>(total), 0), 0);
    CellMetrics c = CellSize(u);
    for (std::size_t i = 0; i < u.fields.size(); ++i) {
        auto row = static_cast<std::uint16_t>(i + 1);
        platform::ControlSpec label;
        label.cls = platform::ControlClass::Static;
        label.parent = w;
        label.id = ID_LABEL_FIRST + int(i);
        label.rect = {CellToPixel(u, CellAxis::X, 1), CellToPixel(u, CellAxis::Y, row),
                      CellToPixel(u, CellAxis::Width, static_cast<std::uint16_t>(u.fields[i].label.size())),
                      c.height};
        label.text = u.fields[i].label;
        u.ws->CreateControl(label);
        platform::ControlSpec edit;
        edit.cls = platform::ControlClass::Edit;
        edit.parent = w;
        edit.id = ID_FIELD_FIRST + int(i);
        edit.rect = {CellToPixel(u, CellAxis::X, 7) - c.width / 4, CellToPixel(u, CellAxis::Y, row),
                     CellToPixel(u, CellAxis::Width, static_cast<std::uint16_t>(u.fields[i].width)), c.height};
        WinHandle e = u.ws->CreateControl(edit);
        u.ws->SetTextLimit(e, u.fields[i].width);
        InstallKeyFilter(u, e);
    }
    EXPECT_EQ(ScreenActionSet(u, action, nullptr, nullptr), 0);
    EXPECT_EQ(ConfirmButton(u, w), 0);
    return w;
}

}  // namespace tessera
