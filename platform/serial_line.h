// Serial lines on Linux: a terminal device opened raw through termios with
// the given speed, data bits, parity and stop bits, no flow control, DTR on
// and RTS off, for this process alone; writes that wait for the line a
// bounded time on a monotonic clock; reads of what is waiting; and the
// line's input queue and receive errors, for a port watch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessera::platform {

struct SerialSettings {
    std::uint32_t speed = 9600;  // baud
    int dataBits = 8;            // 5 to 8
    char parity = 'N';           // E even, M mark, N none, O odd, S space
    int stopBits = 1;            // 1 or 2
};

enum class SerialOpenResult {
    Opened,
    NotOpened,        // no such device, in use, or not accessible
    SettingsRefused,  // not a terminal, or a speed, byte size or parity it does not take
};

// Opens a terminal device for reading and writing (never as the process's
// controlling terminal), takes it for this process alone, sets the line and
// purges both queues. *fd receives the open descriptor.
SerialOpenResult SerialLineOpen(std::string_view path, const SerialSettings& settings, int* fd);
void SerialLineClose(int fd);

// Writes the bytes, waiting for the line while it takes them; gives up when
// the line took nothing for stallMs milliseconds (a monotonic clock, waiting
// in poll). *timedOut tells a wait that ran out from an error. Returns the
// bytes written.
std::size_t SerialLineWrite(int fd, const void* bytes, std::size_t n, int stallMs, bool* timedOut);
// Reads up to n bytes of what is waiting, without waiting; -1 on failure.
std::ptrdiff_t SerialLineRead(int fd, void* out, std::size_t n);
// Waits at most ms milliseconds for input; true when some is waiting.
bool SerialLineWaitInput(int fd, int ms);
// The bytes waiting to be read, and the receive errors (overrun, parity,
// framing, break, buffer overflow) the line has counted since it was opened
// (0 for a line that counts none, such as a pseudo-terminal); false when the
// line cannot be asked.
bool SerialLineQueue(int fd, int* waiting, std::uint64_t* receiveErrors);
// The line's settings as the terminal has them now; false when they cannot
// be read.
bool SerialLineSettingsOf(int fd, SerialSettings* out);

// The settings as a line set with them carries them (what the terminal
// settings made from them say); false for a speed, byte size or parity no
// line takes.
bool SerialLineSettingsCarried(const SerialSettings& settings, SerialSettings* out);

// Milliseconds of a monotonic clock (not changed by setting the time of day).
std::int64_t MonotonicMilliseconds();

}  // namespace tessera::platform
