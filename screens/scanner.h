// Scanner input: bar codes typed into the focused field by a keyboard-wedge
// scanner (the prefix character 29, the code, a control character) or read
// from a serial port that a window's screen names in SCANDEF$. A code is put
// in _SCAN$ and then, for the current field, either set into the field by
// its SCANSET$ item (the cursor moves on) or, when its SCANWIN$ item holds,
// used to open the field's automatic lookup.
//
// The wedge's prefix and terminator never reach the field; a code is kept in
// the capture queue (text slot table 30) until its window is on top and no
// message box is open; control bytes are removed from every code. A serial
// scanner is armed with the window that opened its port and disarmed when
// that window closes, whatever window it is (a lookup's too).
#pragma once
#include <cstdint>
#include <string>

#include "core/status.h"
#include "core/text.h"
#include "platform/window_system.h"

namespace tessera {

struct ScreenLayer;

constexpr int kScanQueueTable = 30;
constexpr std::size_t kScanCodeMax = 20;
// The event posted to a window whose scanned code waited for it.
constexpr int kScanResumeEvent = 3;

struct ScannerState {
    // Keyboard capture.
    bool capturing = false;
    platform::WinHandle control = platform::kNoWindow;
    char buffer[kScanCodeMax] = {};
    std::size_t length = 0;
    bool tooLong = false;
    // A window whose captured code waits for it to be on top again.
    platform::WinHandle waiting = platform::kNoWindow;
    // The armed serial port (screens/serial.h) and the window it is armed with.
    int port = -1;
    platform::WinHandle armed = platform::kNoWindow;
};

// The key filter's part (the window services scannerActive and scannerChar):
// whether characters typed into the control are being captured; a character
// typed into a field: true when it is kept from the field (the prefix, the
// terminator).
bool ScannerCapturing(ScreenLayer& rt, platform::WinHandle control);
bool ScannerChar(ScreenLayer& rt, platform::WinHandle control, unsigned char ch);

// Arms the serial scanner of the current screen for the window: when CHKSCAN
// is not zero and SCANDEF$ is not empty, the armed port is disarmed, the
// described port opened, _SERIAL set to 256 + port and the 350 ms watch
// started (the port's watch posts kSerialNotify while bytes wait). 172 with
// the SCANDEF$ text when the port cannot be opened.
StatusCode ScannerArm(ScreenLayer& rt, platform::WinHandle window);
// Closes the armed port, stops its watch, _SERIAL := 0.
void ScannerDisarm(ScreenLayer& rt);
// A window closes: its scanner port is disarmed, its waiting code dropped.
void ScannerWindowClosed(ScreenLayer& rt, platform::WinHandle window);
// After a message box: a code that waited for its window runs now when the
// window is on top.
void ScannerResume(ScreenLayer& rt);
// The port's watch says bytes wait: command 23 for the port, unless a box is
// open or another window is on top (the bytes then wait for a later tick).
void ScannerPortNotified(ScreenLayer& rt, platform::WinHandle window, int port);

// The dispatchers' part: command 24 (a captured code) takes the capture
// queue's last code, command 23 reads the port of its argument; the code is
// processed for the current field.
StatusCode ScannerCommand(ScreenLayer& rt, std::uint8_t command, std::uint8_t arg);
// Processes one code: _SCAN$, then SCANWIN$ and SCANSET$ of the current field.
StatusCode ScannerProcess(ScreenLayer& rt, TextRef code);

}  // namespace tessera
