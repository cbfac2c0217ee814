// The state of one running form, shared by the form modules.
#pragma once
#include <string>
#include <vector>

#include "screens/forms.h"

namespace tessera {

struct FormState {
    std::vector<FormItem> items;  // empty for a file-defined parameter screen
    std::string key;              // the whole definition
    FormHook hook = nullptr;      // the window's hook
    int record = -1;              // its window record
    bool confirmed = false;
    bool cancelled = false;
};

// Builds an inline form in the top window (screen, window record, controls,
// labels, initial values).
StatusCode BuildInlineForm(ScreenLayer& rt, FormState& st, const std::string& params);
// Collects the results from the form's window record (made current).
FormResult CollectResults(ScreenLayer& rt, FormState& st);

}  // namespace tessera
