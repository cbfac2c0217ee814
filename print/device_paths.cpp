// Device targets: port names to device nodes, redirection by variables, and
// the guard that keeps reports off the application's own files.
#include "print/device_paths.h"

#include <cctype>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/options.h"
#include "core/paths.h"
#include "print/runtime.h"
#include "screens/serial.h"
#include "platform/files.h"

namespace tessera {

namespace {

constexpr char kPrintToFile[] = "unixprn.txt";

// Records the detail text and then the error, and returns RecordError's result, so each refusal
// below can be returned straight to the caller.
StatusCode Refuse(PrintLayer& rt, StatusCode st, std::string_view detail) {
    RecordErrorText(rt, st, TextView(detail), false);
    return RecordError(rt, 1, MOD_DEVICES, st, st);
}

// An empty tail is not a number, so "LPT" or "lp" alone matches none of the patterns in
// DeviceTarget and gets the final refusal.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Gives the upper-case text after the last dot, or "" when there is no dot or the last dot sits in
// a folder name. "rep.txt" gives "TXT", and "/data/x.d/report" gives "".
std::string Extension(const std::string& path) {
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return Upper(std::string_view(path).substr(dot + 1));
}

// The slash added to the folder makes this a test on whole path components: "/app/database/x" is
// not within "/app/data".
bool Within(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    std::string f = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, f.size(), f) == 0;
}

}  // namespace

// Redirection is tried first and applies to any device, port or not; a text file that is not
// redirected writes to its own name.
StatusCode DeviceTarget(PrintLayer& rt, const PrintDevice& dev, std::string* path, bool* mustExist) {
    *mustExist = false;
    std::string redirected = DeviceRedirection(rt, dev.name);
    bool port = (dev.cls & DEV_PORT) != 0;
    if (!redirected.empty()) {
        *path = redirected;
        return ST_OK;
    }
    if (!port) {
        *path = dev.name;
        return ST_OK;
    }
    std::string_view n = dev.name;
    // OptionIs is compared with 2, which matches the second listed mode, PRNTOFILE.
    bool toFile = OptionIs(rt, OPT_MODE, TextFromC("ADMIN,PRNTOFILE")) == 2;
    // The "usb" test needs exactly four characters and a digit from 0 to 4. "usb5" does not match
    // here and goes on to the usbN mapping below.
    if (toFile || n == "lp0" || n == "lp1" || n == "lp2" ||
        (n.size() == 4 && n.substr(0, 3) == "usb" && n[3] >= '0' && n[3] <= '4')) {
        *path = kPrintToFile;
        return ST_OK;
    }
    *mustExist = true;
    // LPT numbering starts at 1 and device nodes at 0, so "LPT1" tries /dev/usb/lp0 and then
    // /dev/lp0. "LPT0" and "LPT100" skip the other branches and are refused with the bare name.
    if (n.substr(0, 3) == "LPT" && AllDigits(n.substr(3))) {
        int k = std::stoi(std::string(n.substr(3)));
        if (k >= 1 && k <= 99) {
            std::string usb = "/dev/usb/lp" + std::to_string(k - 1);
            std::string lp = "/dev/lp" + std::to_string(k - 1);
            *path = platform::PathExists(usb) ? usb : lp;
            if (platform::PathExists(*path)) return ST_OK;
            return Refuse(rt, ST_FILENOTFOUND, dev.name + " (" + usb + ", " + lp + ")");
        }
    } else if (n.substr(0, 2) == "lp" && AllDigits(n.substr(2))) {
        *path = "/dev/" + std::string(n);
        if (platform::PathExists(*path)) return ST_OK;
        return Refuse(rt, ST_FILENOTFOUND, dev.name + " (" + *path + ")");
    } else if (n.substr(0, 3) == "usb" && AllDigits(n.substr(3))) {
        *path = "/dev/usb/lp" + std::string(n.substr(3));
        if (platform::PathExists(*path)) return ST_OK;
        return Refuse(rt, ST_FILENOTFOUND, dev.name + " (" + *path + ")");
    }
    return Refuse(rt, ST_FILENOTFOUND, dev.name);
}

// Checks run in order: a missing file passes because nothing would be overwritten; engine kinds
// are refused anywhere; report kinds pass anywhere; any other file is refused only inside the
// application's folders.
StatusCode GuardApplicationFile(PrintLayer& rt, const std::string& path) {
    if (!platform::PathExists(path)) return ST_OK;
    std::string ext = Extension(path);
    static const char* const kEngineKinds[] = {"FD", "DIR", "NDX", "JNL", "LOCK"};
    for (const char* k : kEngineKinds)
        if (ext == k) return Refuse(rt, ST_PERMISSIONDENIED, path);
    static const char* const kReportKinds[] = {"TXT", "LOG", "OUT", "PRN", "LST"};
    for (const char* k : kReportKinds)
        if (ext == k) return ST_OK;
    std::string target;
    // Both the file and the folders are compared in resolved form, so relative or linked paths
    // still match. A file that cannot be resolved passes.
    if (!platform::ResolvedPath(path, &target)) return ST_OK;
    static const int kFolders[] = {FOLDER_DEFAULT, FOLDER_DATA, FOLDER_DOCS, FOLDER_HELP};
    for (int kind : kFolders) {
        // The folder text is copied into a std::string before ReleaseToMark gives back the work
        // area taken since the mark.
        AreaMark m = TakeMark(rt);
        TextRef f = FolderOf(rt, kind);
        std::string folder = f.ok() ? f.str() : std::string();
        ReleaseToMark(rt, m);
        std::string resolved;
        // A folder that is unset, not a folder, or cannot be resolved is skipped rather than
        // treated as a refusal.
        if (folder.empty() || !platform::IsFolder(folder) || !platform::ResolvedPath(folder, &resolved))
            continue;
        if (Within(target, resolved)) return Refuse(rt, ST_PERMISSIONDENIED, path);
    }
    return ST_OK;
}

}  // namespace tessera
