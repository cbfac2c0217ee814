// Serial ports: at most four open at a time, each in a slot 0 to 3, opened
// from a port text such as "COM1:9600,8,N,1" (the device name up to and
// including the first ':', then speed, data bits, parity letter from
// "EMNOS" in any case, stop bits), written with a bounded wait, read, and
// watched for a window every 350 milliseconds.
//
// The Linux device of a name: "COMn:" is the path in the text variable
// "COMn$" when it holds one, else /dev/ttyS<n-1>; any other name is a path
// ("/dev/ttyUSB0:9600,8,N,1"), and a bare name is looked up in /dev
// ("ttyUSB0:..."). A port is the process's alone while it is open.
#pragma once
#include <cstdint>
#include <string>

#include "core/status.h"
#include "core/text.h"
#include "platform/serial_line.h"
#include "platform/window_system.h"

namespace tessera {

struct ScreenLayer;

constexpr int kSerialPorts = 4;
// The window message of the port watch: Posted with this code and the
// parameter SerialNotifyParam(slot, queued bytes).
constexpr int kSerialNotify = 35040;
constexpr int kSerialWatchMs = 350;
// A write gives up when the line took no byte for this long (171).
constexpr int kSerialStallMs = 1000;
// SerialRead's count for "whatever is waiting", and the most it then reads.
constexpr int kSerialReadWaiting = -1;
constexpr int kSerialReadMax = 384;

constexpr long SerialNotifyParam(int slot, int queued) { return static_cast<long>(queued) * 8 + slot; }
constexpr int SerialNotifySlot(long param) { return static_cast<int>(param % 8); }
constexpr int SerialNotifyQueued(long param) { return static_cast<int>(param / 8); }

struct SerialPortSlot {
    int fd = -1;
    std::string device;  // the Linux path opened
    platform::WinHandle window = platform::kNoWindow;  // the watching window
    std::uint64_t errors = 0;  // receive errors counted when last watched
};

struct SerialState {
    SerialPortSlot ports[kSerialPorts];
    SerialState() = default;
    SerialState(const SerialState&) = delete;
    SerialState& operator=(const SerialState&) = delete;
    // Closes the ports still open, as the end of the process does.
    ~SerialState();
};

// Splits a port text into the device name (with its ':') and the settings;
// false when it has no ':' or nothing after it, or a setting is no number.
bool SerialParse(TextRef text, std::string* name, platform::SerialSettings* settings);
// The text of the string variable named by a device name followed by '$'
// ("COM1$" for "COM1"), empty when there is none: where the device is
// redirected.
std::string DeviceRedirection(ScreenLayer& rt, const std::string& name);
// The Linux path of a device name ("COM2:" and the like).
std::string SerialDevicePath(ScreenLayer& rt, const std::string& name);

// Opens a port: its slot in *slot. 0xFFFF for a text without settings, no
// free slot, or settings the line refuses; 171 with the device name (and its
// path) when the device cannot be opened. The overlapped flag is accepted
// for the language's sake: every port waits in poll.
StatusCode SerialOpen(ScreenLayer& rt, TextRef text, bool overlapped, int* slot);
// Writes the bytes: 0 when the line took them all, 171 when it took
// nothing for kSerialStallMs, 172 when it took fewer for another reason;
// 0xFFFF for a slot that is not open.
StatusCode SerialWrite(ScreenLayer& rt, int slot, TextRef bytes);
// Reads up to count bytes (kSerialReadWaiting: whatever is waiting, up to
// kSerialReadMax); nothing read, or fewer than a given count, fails with
// 0xFFFF.
TextRef SerialRead(ScreenLayer& rt, int slot, int count);
// Every byte that arrives until the line has been quiet for 5 milliseconds;
// empty when nothing came.
TextRef SerialReadQuiet(ScreenLayer& rt, int slot);
// Sends the window kSerialNotify every kSerialWatchMs while bytes are
// queued and no receive error was counted; 0xFFFF for a slot that is not open.
StatusCode SerialWatch(ScreenLayer& rt, platform::WinHandle window, int slot);
// Closes the port and stops its watch.
StatusCode SerialClose(ScreenLayer& rt, int slot);
// The open port's descriptor, -1 when the slot is not open (for tests).
int SerialDescriptor(ScreenLayer& rt, int slot);

}  // namespace tessera
