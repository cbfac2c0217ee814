// Serial lines through termios (see serial_line.h).
#include "platform/serial_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/files.h"

namespace tessera::platform {

namespace {

struct SpeedCode {
    std::uint32_t baud;
    speed_t code;
};

// Pairs baud numbers with termios speed constants; a speed not listed is refused when opening and
// reads back as 0.
constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedCodeOf(std::uint32_t baud, speed_t* code) {
    for (const SpeedCode& s : kSpeeds)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

std::uint32_t BaudOf(speed_t code) {
    for (const SpeedCode& s : kSpeeds)
        if (s.code == code) return s.baud;
    return 0;
}

// Unknown speed codes decode to 0, and any size other than CS5 to CS7 decodes as 8 bits. With
// CMSPAR, PARODD gives 'M' and its absence 'S'. Always returns true.
bool Decode(const struct termios& t, SerialSettings* out) {
    out->speed = BaudOf(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5: out->dataBits = 5; break;
        case CS6: out->dataBits = 6; break;
        case CS7: out->dataBits = 7; break;
        default: out->dataBits = 8; break;
    }
    if (!(t.c_cflag & PARENB))
        out->parity = 'N';
    else if (t.c_cflag & CMSPAR)
        out->parity = (t.c_cflag & PARODD) ? 'M' : 'S';
    else
        out->parity = (t.c_cflag & PARODD) ? 'O' : 'E';
    out->stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return true;
}

// The termios of the settings on top of raw mode; false for a setting the
// line cannot take.
bool MakeTermios(const SerialSettings& s, struct termios* t) {
    speed_t code;
    if (!SpeedCodeOf(s.speed, &code)) return false;
    ::cfmakeraw(t);
    // Flow control and all input parity handling are cleared, so only what the settings ask for
    // gets set again.
    t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL ignores modem status lines and CREAD enables the receiver.
    t->c_cflag |= CLOCAL | CREAD;
    switch (s.dataBits) {
        case 5: t->c_cflag |= CS5; break;
        case 6: t->c_cflag |= CS6; break;
        case 7: t->c_cflag |= CS7; break;
        case 8: t->c_cflag |= CS8; break;
        // Data bits outside 5 to 8 are refused.
        default: return false;
    }
    switch (s.parity) {
        case 'N': break;
        case 'E': t->c_cflag |= PARENB; break;
        case 'O': t->c_cflag |= PARENB | PARODD; break;
        case 'M': t->c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 'S': t->c_cflag |= PARENB | CMSPAR; break;
        // Parity letters are upper case only; 'e' is refused.
        default: return false;
    }
    // Parity is checked whenever the line carries it.
    if (t->c_cflag & PARENB) t->c_iflag |= INPCK;
    if (s.stopBits == 2) t->c_cflag |= CSTOPB;
    // Reads return at once with whatever is waiting.
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
    // Input and output get the same speed.
    return ::cfsetispeed(t, code) == 0 && ::cfsetospeed(t, code) == 0;
}

}  // namespace

std::int64_t MonotonicMilliseconds() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For tv_sec 3 and tv_nsec 250000000 the result is 3250.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

SerialOpenResult SerialLineOpen(std::string_view path, const SerialSettings& settings, int* fd) {
    *fd = -1;
    // An embedded NUL would cut the path short at c_str, so such a path is refused before any
    // open.
    if (path.empty() || path.find('\0') != std::string_view::npos) return SerialOpenResult::NotOpened;
    std::string p = HostPath(path);
    int f;
    do {
        // O_NONBLOCK keeps open from waiting for a carrier and keeps later reads and writes from
        // blocking; EINTR is retried.
        f = ::open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (f < 0 && errno == EINTR);
    if (f < 0) return SerialOpenResult::NotOpened;
    // A path that opens but is not a terminal counts as refused settings, not as a failed open.
    if (!::isatty(f)) {
        ::close(f);
        return SerialOpenResult::SettingsRefused;
    }
    // For this process alone: a second open of the line, by this or any
    // other process of ours, is refused; TIOCEXCL keeps other programs off.
    if (::flock(f, LOCK_EX | LOCK_NB) != 0 || ::ioctl(f, TIOCEXCL) != 0) {
        ::close(f);
        return SerialOpenResult::NotOpened;
    }
    struct termios t {};
    // On failure, exclusive mode is lifted first; the flock lock goes with the close.
    if (::tcgetattr(f, &t) != 0 || !MakeTermios(settings, &t) || ::tcsetattr(f, TCSANOW, &t) != 0) {
        ::ioctl(f, TIOCNXCL);
        ::close(f);
        return SerialOpenResult::SettingsRefused;
    }
    // DTR on, RTS off; a line without modem controls (a pseudo-terminal)
    // refuses these, which changes nothing.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    (void)::ioctl(f, TIOCMBIS, &dtr);
    (void)::ioctl(f, TIOCMBIC, &rts);
    ::tcflush(f, TCIOFLUSH);
    *fd = f;
    return SerialOpenResult::Opened;
}

// A negative descriptor is ignored; exclusive mode is lifted before closing.
void SerialLineClose(int fd) {
    if (fd < 0) return;
    (void)::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

// Returns the bytes written. The stall time counts from the last progress: with stallMs 500,
// progress at 1000 ms and EAGAIN at 1300 ms, poll waits up to 200 ms; timedOut is set only when
// that time runs out.
std::size_t SerialLineWrite(int fd, const void* bytes, std::size_t n, int stallMs, bool* timedOut) {
    *timedOut = false;
    const char* p = static_cast<const char*>(bytes);
    std::size_t done = 0;
    std::int64_t lastProgress = MonotonicMilliseconds();
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            lastProgress = MonotonicMilliseconds();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // Any other write error returns the partial count without timedOut.
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return done;
        std::int64_t left = lastProgress + stallMs - MonotonicMilliseconds();
        if (left <= 0) {
            *timedOut = true;
            return done;
        }
        struct pollfd pfd {fd, POLLOUT, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return done;
        // An error or hang-up on the line ends the write with what was done.
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return done;
    }
    return done;
}

// Returns 0 when nothing is waiting, as for a zero-byte read, -1 on error, and otherwise the bytes
// read.
std::ptrdiff_t SerialLineRead(int fd, void* out, std::size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, out, n);
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool SerialLineWaitInput(int fd, int ms) {
    struct pollfd pfd {fd, POLLIN, 0};
    // A negative or zero ms gives a single check that does not wait; after EINTR only the
    // remaining time is waited.
    const std::int64_t deadline = MonotonicMilliseconds() + (ms > 0 ? ms : 0);
    for (;;) {
        std::int64_t left = deadline - MonotonicMilliseconds();
        int r = ::poll(&pfd, 1, static_cast<int>(left > 0 ? left : 0));
        if (r >= 0) return r > 0 && (pfd.revents & POLLIN);
        if (errno != EINTR) return false;
    }
}

bool SerialLineQueue(int fd, int* waiting, std::uint64_t* receiveErrors) {
    *waiting = 0;
    *receiveErrors = 0;
    int n = 0;
    // Without a byte count the call fails; error counters are optional.
    if (::ioctl(fd, FIONREAD, &n) != 0) return false;
    *waiting = n;
    struct serial_icounter_struct c {};
    // If the counters cannot be read, receiveErrors stays 0 and the call still succeeds.
    if (::ioctl(fd, TIOCGICOUNT, &c) == 0)
        *receiveErrors = static_cast<std::uint64_t>(c.frame) + c.overrun + c.parity + c.brk + c.buf_overrun;
    return true;
}

bool SerialLineSettingsOf(int fd, SerialSettings* out) {
    struct termios t {};
    if (::tcgetattr(fd, &t) != 0) return false;
    return Decode(t, out);
}

// Passes the settings through the same termios building as an open, so out shows what a line would
// carry, and an unsupported value gives false.
bool SerialLineSettingsCarried(const SerialSettings& settings, SerialSettings* out) {
    struct termios t {};
    return MakeTermios(settings, &t) && Decode(t, out);
}

}  // namespace tessera::platform
