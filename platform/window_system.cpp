/*
 * Chooses and builds the run-time's window-system backend from the environment: TESSERA_UI picks
 * "headless" or "qt", and when it is unset or empty the desktop backend is taken only if a display
 * is named. The desktop backend lives in a plugin opened with dlopen only when it is chosen;
 * DesktopPluginPath finds the file, DesktopPluginSymbol opens it and resolves a symbol, and
 * LoadDesktopPlugin asks it for the entry point. WindowSystemProblem walks much the same choice as
 * CreateWindowSystem but turns each failing step into a message on how to run the program. The box
 * helpers answer for the seven box kinds.
 */
#include "platform/window_system.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/headless_ws.h"
#include "platform/qt_ws.h"

namespace tessera::platform {

// Kinds 2, 4 and 6 have a Cancel button and kind 5 (Yes and No) has none, so it gets No; kinds 0,
// 1 and 3, and any unknown kind, get Ok.
BoxAnswer BoxDefaultAnswer(int kind) {
    switch (kind) {
        case 2:
        case 4:
        case 6: return BoxAnswer::Cancel;
        case 5: return BoxAnswer::No;
        default: return BoxAnswer::Ok;
    }
}

// An unknown kind, such as 7 or -1, has no button, so every answer is false for it; Abort and
// Ignore are false for every kind.
bool BoxHasAnswer(int kind, BoxAnswer answer) {
    switch (kind) {
        case 0:
        case 1:
        case 3: return answer == BoxAnswer::Ok;
        case 2: return answer == BoxAnswer::Ok || answer == BoxAnswer::Cancel;
        case 4: return answer == BoxAnswer::Retry || answer == BoxAnswer::Cancel;
        case 5: return answer == BoxAnswer::Yes || answer == BoxAnswer::No;
        case 6: return answer == BoxAnswer::Yes || answer == BoxAnswer::No || answer == BoxAnswer::Cancel;
        default: return false;
    }
}

bool DisplayAvailable() {
    // A variable that is set but empty counts as unset; only the environment is read, so a named
    // display that cannot be opened still counts.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

bool DesktopBackendBuilt() {
#ifdef TESSERA_HAVE_QT
    return true;
#else
    return false;
#endif
}

namespace {

std::string Choice() {
    // Unset and empty are the same here: both give "", which callers take as no choice.
    const char* ui = std::getenv("TESSERA_UI");
    return ui ? ui : "";
}

constexpr char kPluginFile[] = "tessera-qt.so";

// Tests that the path can be read (by the real user), not that it is a regular file.
bool IsFile(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The folder of the running program, empty when it cannot be told.
std::string ProgramFolder() {
    char buf[4096];
    // One byte is kept back and readlink writes no terminating null, so the string is built from
    // the count n; a failed call (-1) gives an empty folder.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    // For example, "/opt/t/bin/prog" gives "/opt/t/bin".
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Loads the desktop backend's plugin: its entry point, or null with the
// reason in *problem.
QtEntryFn LoadDesktopPlugin(std::string* problem) {
    return reinterpret_cast<QtEntryFn>(DesktopPluginSymbol(kQtEntryName, problem));
}

}  // namespace

// On a failed open the loader's text is read first, then replaced by "there is no such file" when
// the path cannot be read, since that says more.
void* DesktopPluginSymbol(const char* name, std::string* problem) {
    std::string path = DesktopPluginPath();
    if (!DesktopBackendBuilt()) {
        *problem = "this build has no Qt 6 (qt6-base-dev was not found when it was built)";
        return nullptr;
    }
    // Loaded once and kept: Qt is never unloaded from a process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        *problem = path + ": " + (why ? why : "it could not be loaded");
        if (!IsFile(path)) *problem = path + ": there is no such file";
        return nullptr;
    }
    void* symbol = ::dlsym(handle, name);
    // A library that loads but lacks the symbol stays open and is reported as the wrong file.
    if (!symbol) *problem = path + ": it is not the desktop window system's plugin";
    return symbol;
}

std::string DesktopPluginPath() {
    if (const char* named = std::getenv("TESSERA_QT_PLUGIN"); named && *named) return named;
    std::string beside = ProgramFolder();
    if (!beside.empty() && IsFile(beside + "/" + kPluginFile)) return beside + "/" + kPluginFile;
#ifdef TESSERA_QT_PLUGIN_DIR
    return std::string(TESSERA_QT_PLUGIN_DIR) + "/" + kPluginFile;
#else
    // The path is returned even when no file is there (the current folder when the program's
    // folder cannot be told), so the failure surfaces at load time with the path in the message.
    return (beside.empty() ? std::string(".") : beside) + "/" + kPluginFile;
#endif
}

std::string WindowSystemProblem(std::string_view program) {
    std::string choice = Choice();
    // A headless choice always passes; a value that is neither qt nor headless is named back in
    // the message.
    if (choice == "headless") return "";
    std::string name(program);
    std::string how =
        "Run it on a desktop (with DISPLAY or WAYLAND_DISPLAY set), under a virtual X server:\n"
        "    xvfb-run -a " + name + "\n"
        "or without windows, its input read from a script and the windows written out as text:\n"
        "    TESSERA_UI=headless TESSERA_SCRIPT=steps.txt " + name + "\n";
    if (choice == "qt" || choice.empty()) {
        if (!DesktopBackendBuilt())
            return name + ": this build has no desktop window system (Qt 6 Widgets was not found when it was built).\n"
                          "Install Qt 6 (tools/setup-debian.sh) and build again, or run without windows:\n"
                          "    TESSERA_UI=headless TESSERA_SCRIPT=steps.txt " + name + "\n";
        if (!DisplayAvailable()) return name + ": there is no display to open the windows on.\n" + how;
        std::string why;
        // This loads the plugin, which stays loaded, so a later CreateWindowSystem opens the same
        // library.
        if (!LoadDesktopPlugin(&why))
            return name + ": the desktop window system could not be loaded (" + why + ").\n"
                          "Put " + kPluginFile + " beside the program, or run without windows:\n"
                          "    TESSERA_UI=headless TESSERA_SCRIPT=steps.txt " + name + "\n";
        return "";
    }
    return name + ": TESSERA_UI=" + choice + " names no window system; use qt or headless.\n" + how;
}

// The one place where a backend is chosen.
std::unique_ptr<WindowSystem> CreateWindowSystem() {
    std::string choice = Choice();
    if (choice == "headless") return CreateHeadlessFromEnvironment();
    // A named "qt" skips the display check; with no choice and no display, or with an unknown
    // value, the result is null and WindowSystemProblem gives the reason.
    if (DesktopBackendBuilt() && (choice == "qt" || (choice.empty() && DisplayAvailable()))) {
        std::string why;
        QtEntryFn entry = LoadDesktopPlugin(&why);
        if (!entry) return nullptr;
        // The entry is called with null and the window system it returns is owned by the
        // unique_ptr.
        return std::unique_ptr<WindowSystem>(entry(nullptr));
    }
    return nullptr;
}

}  // namespace tessera::platform
