// The device string: its name part, its options and the class of its name.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/options.h"
#include "core/slots.h"
#include "core/sysvars.h"
#include "print/devices.h"
#include "print/runtime.h"
#include "print/platform_printing.h"

namespace tessera {

namespace {

// These are the two-letter option names. A match is case-insensitive on the letters and needs '='
// directly after them.
constexpr const char* kOptions[] = {"LP", "WD", "ST", "VW"};

bool IsOptionAt(std::string_view s, std::size_t at) {
    for (const char* o : kOptions) {
        // The name and its '=' must fit inside the string, so a trailing "/LP" with no '=' is not
        // an option.
        if (at + 3 > s.size()) continue;
        if (std::toupper(static_cast<unsigned char>(s[at])) == o[0] &&
            std::toupper(static_cast<unsigned char>(s[at + 1])) == o[1] && s[at + 2] == '=')
            return true;
    }
    return false;
}

// A value runs up to the next blank, colon, ampersand, slash or comma: "/LP=60/WD=80" yields "60"
// for LP and "80" for WD.
bool IsValueEnd(char c) { return c == ' ' || c == ':' || c == '&' || c == '/' || c == ','; }

// Where the options begin: the first "/NAME=" at the start or after a
// blank, or ",NAME=". A slash or comma inside a name (a Linux path, the
// settings of a serial port) does not begin them.
std::size_t OptionsStart(std::string_view s) {
    // "LPT1 /LP=60" starts its options at the slash, giving the name "LPT1". In
    // "COM1:9600,N,8,1,LP=60" only ",LP=" starts them, giving the name "COM1:9600,N,8,1". A
    // leading "/dev/..." does not start them, since "de" is not followed by '='.
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool slash = s[i] == '/' && (i == 0 || s[i - 1] == ' ');
        if ((slash || s[i] == ',') && IsOptionAt(s, i + 1)) return i;
    }
    return s.size();
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Returns true on an empty tail, so "LPT" alone passes. ':' itself is not below ':', so "LPT1:"
// fails this test.
bool AllBelowColon(std::string_view rest) {
    for (char c : rest)
        if (static_cast<unsigned char>(c) >= ':') return false;
    return true;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Everything before the options, with blanks trimmed at both ends; a string made only of options
// gives "".
std::string DeviceName(TextRef deviceString) {
    std::string_view s = deviceString.view();
    return std::string(Trimmed(s.substr(0, OptionsStart(s))));
}

// The option name is compared against upper-cased characters of the string, so callers pass it in
// capitals. Within the options part a slash needs no blank before it.
bool DeviceOption(TextRef deviceString, const char* option, std::string* value) {
    std::string_view s = deviceString.view();
    std::size_t from = OptionsStart(s);
    bool found = false;
    for (std::size_t i = from; i < s.size(); ++i) {
        // In the options' part every "/NAME=" and ",NAME=" is an option.
        if (s[i] != '/' && s[i] != ',') continue;
        std::size_t at = i + 1;
        if (!IsOptionAt(s, at)) continue;
        if (std::toupper(static_cast<unsigned char>(s[at])) != option[0] ||
            std::toupper(static_cast<unsigned char>(s[at + 1])) != option[1])
            continue;
        std::size_t v = at + 3, e = v;
        while (e < s.size() && !IsValueEnd(s[e])) ++e;
        *value = std::string(s.substr(v, e - v));
        found = true;  // a later mention wins
    }
    return found;
}

// Only "LPT1" to "LPT6" exactly get a number; every other name, "lp0" included, gets 0.
std::uint16_t PrinterNumber(TextRef name) {
    std::string_view n = name.view();
    if (n.size() == 4 && StartsWith(n, "LPT") && n[3] >= '1' && n[3] <= '6') return n[3] - '0';
    return 0;
}

// Tests run in order and the first match wins, so a port-like name is never checked for a PDF
// extension. The 128 flag of the compatibility slot switches on raw printing.
std::uint8_t DeviceClass(PrintLayer& rt, TextRef nameText) {
    std::string_view n = nameText.view();
    bool rawPrinting = SysSlotTest(rt, SYS_SYSCOMPAT, 128) != 0;
    if (n.empty() || n == "CON") return DEV_ALWAYS | DEV_SCREEN;
    bool lpt = (StartsWith(n, "LPT") && AllBelowColon(n.substr(3))) ||
               (StartsWith(n, "lp") && AllBelowColon(n.substr(2))) ||
               (StartsWith(n, "usb") && AllBelowColon(n.substr(3)));
    // With raw printing a port goes to the platform spooler; otherwise it is written as a stream
    // whose file DeviceTarget chooses.
    if (lpt)
        return rawPrinting ? DEV_ALWAYS | DEV_LPT | DEV_SPOOL | DEV_PORT
                           : DEV_ALWAYS | DEV_STREAM | DEV_LPT | DEV_PORT;
    // "COMn:settings", or a terminal named by its path ("/dev/ttyUSB0:settings").
    if ((n.size() >= 5 && StartsWith(n, "COM") && n[4] == ':') ||
        (StartsWith(n, "/dev/tty") && n.find(':') != std::string_view::npos)) {
        bool toFile = OptionIs(rt, OPT_MODE, TextFromC("ADMIN,PRNTOFILE")) == 2;
        return toFile ? DEV_ALWAYS | DEV_STREAM | DEV_PORT : DEV_ALWAYS | DEV_SERIAL | DEV_PORT;
    }
    // The extension counts only when its dot comes after the last slash or backslash; "PDF" is
    // matched in any case.
    std::size_t dot = n.rfind('.');
    std::size_t slash = n.find_last_of("\\/");
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string_view ext = n.substr(dot + 1);
        if (ext.size() == 3 && std::toupper(static_cast<unsigned char>(ext[0])) == 'P' &&
            std::toupper(static_cast<unsigned char>(ext[1])) == 'D' &&
            std::toupper(static_cast<unsigned char>(ext[2])) == 'F')
            return DEV_ALWAYS | DEV_PDF;
    }
    // Without raw printing, "WINPRN" and known printer names fall through and are written as plain
    // stream files under those names.
    if (rawPrinting) {
        if (n == "WINPRN") return DEV_ALWAYS;
        if (PlatformPrinterKnown(rt, nameText)) return DEV_ALWAYS | DEV_SPOOL;
    }
    return DEV_ALWAYS | DEV_STREAM;
}

}  // namespace tessera
