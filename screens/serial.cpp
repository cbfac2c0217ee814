// Serial ports (see serial.h).
#include "screens/serial.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/textops.h"
#include "expr/variables.h"
#include "screens/runtime.h"

namespace tessera {

namespace {

// Keeps up to kSerialPorts serial lines in rt.serial.ports, a slot being free while its fd is
// negative. SerialOpen parses a "NAME:speed,bits,parity,stop" text, maps the name to a device path
// and takes the first free slot. SerialWrite and the two reads act on an open slot. SerialWatch
// starts a timer whose WatchTick posts kSerialNotify events to a window, and SerialClose stops
// that timer and clears the slot. kQuietMs is how long SerialReadQuiet waits for more input before
// it takes the data as complete.
constexpr int kQuietMs = 5;

// The detail text is recorded before the error itself, and RecordError's result is what callers
// return.
StatusCode Fail(ScreenLayer& rt, StatusCode st, std::string_view detail) {
    RecordErrorText(rt, st, TextView(detail), false);
    return RecordError(rt, 1, MOD_DEVICES, st, st);
}

// Gives null for an out-of-range or closed slot, so each caller checks a single pointer.
SerialPortSlot* Open(ScreenLayer& rt, int slot) {
    if (slot < 0 || slot >= kSerialPorts) return nullptr;
    SerialPortSlot& p = rt.serial.ports[slot];
    return p.fd >= 0 ? &p : nullptr;
}

// Surrounding blanks are dropped and at most nine digits are taken, which always fits 32 bits; "
// 9600 " gives 9600, while "96a0" or an empty item fails.
bool Number(std::string_view s, std::uint32_t* out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty() || s.size() > 9) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    *out = v;
    return true;
}

void Unwatch(ScreenLayer& rt, int slot) {
    SerialPortSlot& p = rt.serial.ports[slot];
    if (p.window != platform::kNoWindow) TimerStop(rt, p.window, kSerialNotify + slot);
    p.window = platform::kNoWindow;
}

// The slot comes from the timer id. A tick for a closed slot, or for a window that no longer
// watches it, does nothing. An event is posted only when input is queued and the error count has
// not changed since the last tick, so a tick that sees new errors only records them.
void WatchTick(ScreenLayer& rt, platform::WinHandle window, int id, void*) {
    const int slot = id - kSerialNotify;
    SerialPortSlot* p = Open(rt, slot);
    if (!p || p->window != window || !rt.ws) return;
    int queued = 0;
    std::uint64_t errors = 0;
    if (!platform::SerialLineQueue(p->fd, &queued, &errors)) return;
    const bool fresh = errors != p->errors;
    p->errors = errors;
    if (!fresh && queued > 0) rt.ws->PostEvent(window, kSerialNotify, SerialNotifyParam(slot, queued));
}

}  // namespace

// SerialLineClose is called on every slot, open or not, and each fd is then marked free.
SerialState::~SerialState() {
    for (SerialPortSlot& p : ports) {
        platform::SerialLineClose(p.fd);
        p.fd = -1;
    }
}

// The name keeps its colon: "COM1:9600,8,N,1" gives name "COM1:", speed 9600, 8 data bits, parity
// N and one stop bit. Nothing after the colon fails, parity must be one of E, M, N, O or S in any
// case, and any stop value other than 2 means 1.
bool SerialParse(TextRef text, std::string* name, platform::SerialSettings* s) {
    if (!text.ok()) return false;
    std::string_view t = text.view();
    std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon + 1 >= t.size()) return false;
    *name = std::string(t.substr(0, colon + 1));
    std::string settings(t.substr(colon + 1));
    TextRef st = TextView(settings);
    std::uint32_t speed = 0, bits = 0, stop = 0;
    if (!Number(ListField(st, ',', 1).view(), &speed) || !Number(ListField(st, ',', 2).view(), &bits) ||
        !Number(ListField(st, ',', 4).view(), &stop))
        return false;
    std::string_view parity = TrimText(ListField(st, ',', 3)).view();
    if (parity.size() != 1) return false;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));
    if (std::string_view("EMNOS").find(letter) == std::string_view::npos) return false;
    s->speed = speed;
    s->dataBits = static_cast<int>(bits);
    s->parity = letter;
    s->stopBits = stop == 2 ? 2 : 1;
    return true;
}

// A text variable named after the device plus '$', such as COM1$, redirects it; a missing or
// non-text variable, an empty name or a name over 64 characters gives an empty string.
std::string DeviceRedirection(ScreenLayer& rt, const std::string& name) {
    if (name.empty() || name.size() > 64) return std::string();
    const std::string var = name + "$";
    AreaMark m = TakeMark(rt);
    std::string out;
    VarRef ref = FindVariable(rt, TextView(var));
    TextRef v;
    if (ref.kind == VAR_TEXT && ref.pos != kNoVariable && VarReadText(rt, TextView(var), &v) == ST_OK && v.ok())
        out = v.str();
    ReleaseToMark(rt, m);
    return out;
}

std::string SerialDevicePath(ScreenLayer& rt, const std::string& name) {
    // A single trailing colon is dropped before any lookup.
    std::string bare = name.substr(0, name.size() - (name.empty() || name.back() != ':' ? 0 : 1));
    std::string redirected = DeviceRedirection(rt, bare);
    if (!redirected.empty()) return redirected;
    std::string upper = bare;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // COMn in any case with n from 1 to 256 maps to /dev/ttyS(n-1), e.g. com1 gives /dev/ttyS0;
    // COM0 falls through and gives /dev/COM0.
    if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0 &&
        upper.find_first_not_of("0123456789", 3) == std::string::npos) {
        int n = std::atoi(upper.c_str() + 3);
        if (n >= 1 && n <= 256) return "/dev/ttyS" + std::to_string(n - 1);
    }
    // Any other name without a slash or backslash is put under /dev/; a name with one is used as
    // written.
    if (bare.find_first_of("/\\") == std::string::npos) return "/dev/" + bare;
    return bare;
}

StatusCode SerialOpen(ScreenLayer& rt, TextRef text, bool, int* slot) {
    *slot = -1;
    std::string name;
    platform::SerialSettings settings;
    if (!SerialParse(text, &name, &settings)) return Fail(rt, ST_UNDEFINED, text.ok() ? text.view() : "");
    int free = -1;
    for (int i = 0; i < kSerialPorts && free < 0; ++i)
        if (rt.serial.ports[i].fd < 0) free = i;
    if (free < 0) return Fail(rt, ST_UNDEFINED, name + " (four ports are open)");
    std::string path = SerialDevicePath(rt, name);
    int fd = -1;
    switch (platform::SerialLineOpen(path, settings, &fd)) {
        case platform::SerialOpenResult::Opened: break;
        case platform::SerialOpenResult::NotOpened: return Fail(rt, ST_DEVICETIMEOUT, name + " (" + path + ")");
        case platform::SerialOpenResult::SettingsRefused:
            return Fail(rt, ST_UNDEFINED, name + " (" + path + "): the line does not take " + text.str());
    }
    SerialPortSlot& p = rt.serial.ports[free];
    // The slot is reset before it is filled, so no watch window or error count from an earlier use
    // is carried over.
    p = SerialPortSlot{};
    p.fd = fd;
    p.device = path;
    *slot = free;
    return ST_OK;
}

StatusCode SerialWrite(ScreenLayer& rt, int slot, TextRef bytes) {
    SerialPortSlot* p = Open(rt, slot);
    if (!p) return Fail(rt, ST_UNDEFINED, "serial port " + std::to_string(slot) + " is not open");
    if (!bytes.ok()) return TextStatus(bytes);
    bool timedOut = false;
    std::size_t done = platform::SerialLineWrite(p->fd, bytes.p, bytes.n, kSerialStallMs, &timedOut);
    // A short write fails: a stall longer than kSerialStallMs gives ST_DEVICETIMEOUT and anything
    // else ST_DEVICEIOERROR, with the number of bytes sent in the detail.
    if (done == bytes.n) return ST_OK;
    std::string detail = p->device + ": " + std::to_string(done) + " of " + std::to_string(bytes.n) + " bytes written";
    return Fail(rt, timedOut ? ST_DEVICETIMEOUT : ST_DEVICEIOERROR, detail);
}

TextRef SerialRead(ScreenLayer& rt, int slot, int count) {
    SerialPortSlot* p = Open(rt, slot);
    // Count 0 and any count below kSerialReadWaiting are refused.
    if (!p || count == 0 || count < kSerialReadWaiting) return TextFail(ST_UNDEFINED);
    // kSerialReadWaiting takes whatever one read returns, up to kSerialReadMax; a positive count
    // must be met by that single read or the call fails.
    const std::size_t want = count == kSerialReadWaiting ? kSerialReadMax : static_cast<std::size_t>(count);
    std::string buf(want, '\0');
    std::ptrdiff_t got = platform::SerialLineRead(p->fd, buf.data(), want);
    if (got <= 0 || (count != kSerialReadWaiting && static_cast<std::size_t>(got) < want))
        return TextFail(ST_UNDEFINED);
    return AreaText(rt, std::string_view(buf.data(), static_cast<std::size_t>(got)));
}

TextRef SerialReadQuiet(ScreenLayer& rt, int slot) {
    SerialPortSlot* p = Open(rt, slot);
    if (!p) return TextFail(ST_UNDEFINED);
    std::string all;
    char buf[kSerialReadMax];
    for (;;) {
        std::ptrdiff_t got = platform::SerialLineRead(p->fd, buf, sizeof buf);
        if (got > 0) {
            all.append(buf, static_cast<std::size_t>(got));
            // Reading stops once 0xFFFF bytes have arrived; the last chunk can pass that limit,
            // which the resize below trims.
            if (all.size() >= 0xFFFF) break;
            continue;
        }
        // Go on while something came and the line speaks again within
        // the quiet time.
        if (got < 0 || all.empty() || !platform::SerialLineWaitInput(p->fd, kQuietMs)) break;
    }
    if (all.size() > 0xFFFF) all.resize(0xFFFF);
    return AreaText(rt, all);
}

StatusCode SerialWatch(ScreenLayer& rt, platform::WinHandle window, int slot) {
    SerialPortSlot* p = Open(rt, slot);
    if (!p) return Fail(rt, ST_UNDEFINED, "serial port " + std::to_string(slot) + " is not open");
    Unwatch(rt, slot);
    int queued = 0;
    // The current error count is read first, so errors counted before the watch do not hold back
    // the event at the first tick.
    platform::SerialLineQueue(p->fd, &queued, &p->errors);
    StatusCode st = TimerStart(rt, window, kSerialNotify + slot, kSerialWatchMs, &WatchTick, nullptr);
    if (st != ST_OK) return st;
    // The window is recorded only after the timer has started, so a failed start leaves the slot
    // unwatched.
    p->window = window;
    return ST_OK;
}

StatusCode SerialClose(ScreenLayer& rt, int slot) {
    SerialPortSlot* p = Open(rt, slot);
    // Closing a closed or out-of-range slot is not an error.
    if (!p) return ST_OK;
    Unwatch(rt, slot);
    platform::SerialLineClose(p->fd);
    *p = SerialPortSlot{};
    return ST_OK;
}

int SerialDescriptor(ScreenLayer& rt, int slot) {
    SerialPortSlot* p = Open(rt, slot);
    // Gives -1 for a slot that is not open.
    return p ? p->fd : -1;
}

}  // namespace tessera
