// Serial ports on pseudo-terminal pairs made by socat: port texts and device
// names, the line settings, a report printed to a serial printer, a write to
// a peer that never reads, the four-port limit and exclusive use, reads, and
// the port watch.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "expr/variables.h"
#include "platform/child_process.h"
#include "platform/headless_ws.h"
#include "platform/serial_line.h"
#include "print/devices.h"
#include "screens/serial.h"
#include "screens/windows.h"
#include "tests/support.h"
#include "tests/tempdir.h"

namespace tessera {
namespace {

namespace pf = platform;
using testing::TempDir;

// A pair of pseudo-terminals joined by socat: what is written to one end is
// read at the other. The ends are links in a private folder.
class PtyPair {
public:
    PtyPair(const TempDir& dir, const std::string& name) {
        a_ = (dir.path() / (name + "-a")).string();
        b_ = (dir.path() / (name + "-b")).string();
        pid_ = pf::ProgramStart({"socat", "PTY,link=" + a_ + ",raw,echo=0", "PTY,link=" + b_ + ",raw,echo=0"}, {},
                                (dir.path() / (name + ".log")).string());
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            if (std::filesystem::exists(a_) && std::filesystem::exists(b_)) return;
            pf::SleepMicros(10000);
        }
    }
    ~PtyPair() {
        if (pid_ > 0) pf::ChildStop(pid_, 2000);
    }
    bool ready() const { return pid_ > 0 && std::filesystem::exists(a_) && std::filesystem::exists(b_); }
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }

private:
    std::string a_, b_;
    int pid_ = -1;
};

// The far end of a pair, opened raw by the test.
struct Peer {
    int fd = -1;
    explicit Peer(const std::string& path) {
        EXPECT_EQ(pf::SerialLineOpen(path, pf::SerialSettings{}, &fd), pf::SerialOpenResult::Opened) << path;
    }
    ~Peer() { pf::SerialLineClose(fd); }
    // Reads until `want` bytes came or the line stayed quiet for a second.
    std::string Read(std::size_t want) {
        std::string got;
        char buf[4096];
        while (got.size() < want && pf::SerialLineWaitInput(fd, 1000)) {
            std::ptrdiff_t n = pf::SerialLineRead(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    void Write(const std::string& s) {
        bool timedOut = false;
        EXPECT_EQ(pf::SerialLineWrite(fd, s.data(), s.size(), 1000, &timedOut), s.size());
    }
};

struct SerialFixture : ::testing::Test {
    TempDir dir;
    CoreRuntime rt;
    void SetUp() override {
        // The serial tests need socat; without it they fail, naming it.
        ASSERT_TRUE(pf::ProgramFound("socat")) << "socat is missing: tools/setup-debian.sh installs it";
    }
    void SetVar(const std::string& name, const std::string& value) {
        ASSERT_EQ(DefineVariable(rt, TextView(name), TextView(value)), ST_OK);
    }
    std::string Detail() { return ErrorDetail(rt).str(); }
};

TEST(SerialText, SettingsAndNames) {
    struct Case {
        const char* text;
        bool ok;
        const char* name;
        std::uint32_t speed;
        int bits;
        char parity;
        int stop;
    };
    const Case cases[] = {
        {"COM2:19200,7,e,2", true, "COM2:", 19200, 7, 'E', 2},
        {"COM1:9600,8,N,1", true, "COM1:", 9600, 8, 'N', 1},
        {"COM1:9600,8,m,3", true, "COM1:", 9600, 8, 'M', 1},  // anything but 2 is one stop bit
        {"/dev/ttyUSB0:115200,8,O,1", true, "/dev/ttyUSB0:", 115200, 8, 'O', 1},
        {"COM1", false, "", 0, 0, 0, 0},            // no ':'
        {"COM1:", false, "", 0, 0, 0, 0},           // nothing after it
        {"COM1:9600,8,X,1", false, "", 0, 0, 0, 0}, // no parity letter
        {"COM1:fast,8,N,1", false, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string name;
        pf::SerialSettings s;
        ASSERT_EQ(SerialParse(TextFromC(c.text), &name, &s), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(s.speed, c.speed) << c.text;
        EXPECT_EQ(s.dataBits, c.bits) << c.text;
        EXPECT_EQ(s.parity, c.parity) << c.text;
        EXPECT_EQ(s.stopBits, c.stop) << c.text;
    }
}

TEST_F(SerialFixture, DevicePaths) {
    EXPECT_EQ(SerialDevicePath(rt, "COM1:"), "/dev/ttyS0");
    EXPECT_EQ(SerialDevicePath(rt, "COM4:"), "/dev/ttyS3");
    EXPECT_EQ(SerialDevicePath(rt, "ttyUSB0:"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePath(rt, "/dev/ttyUSB1:"), "/dev/ttyUSB1");
    SetVar("COM3$", "/dev/ttyACM0");
    EXPECT_EQ(SerialDevicePath(rt, "COM3:"), "/dev/ttyACM0");
}

TEST_F(SerialFixture, OpensWithTheGivenLineSettings) {
    PtyPair pair(dir, "settings");
    ASSERT_TRUE(pair.ready());
    SetVar("COM2$", pair.a());
    int slot = -1;
    ASSERT_EQ(SerialOpen(rt, TextFromC("COM2:19200,7,e,2"), false, &slot), ST_OK) << Detail();
    // A pseudo-terminal keeps the speed and the stop bits; it always carries
    // eight bits without parity, so those are read from the line settings
    // the port was given.
    pf::SerialSettings s;
    ASSERT_TRUE(pf::SerialLineSettingsOf(SerialDescriptor(rt, slot), &s));
    EXPECT_EQ(s.speed, 19200u);
    EXPECT_EQ(s.stopBits, 2);
    pf::SerialSettings given{19200, 7, 'E', 2}, carried;
    ASSERT_TRUE(pf::SerialLineSettingsCarried(given, &carried));
    EXPECT_EQ(carried.speed, 19200u);
    EXPECT_EQ(carried.dataBits, 7);
    EXPECT_EQ(carried.parity, 'E');
    EXPECT_EQ(carried.stopBits, 2);
    for (char parity : {'M', 'O', 'S', 'N'}) {
        ASSERT_TRUE(pf::SerialLineSettingsCarried(pf::SerialSettings{9600, 8, parity, 1}, &carried));
        EXPECT_EQ(carried.parity, parity);
    }
    EXPECT_FALSE(pf::SerialLineSettingsCarried(pf::SerialSettings{12345, 8, 'N', 1}, &carried));  // no such speed
    EXPECT_FALSE(pf::SerialLineSettingsCarried(pf::SerialSettings{9600, 9, 'N', 1}, &carried));
    EXPECT_EQ(SerialClose(rt, slot), ST_OK);
    // A device that is not there: 171 naming the port and its path.
    SetVar("COM2$", (dir.path() / "no-such-tty").string());
    EXPECT_EQ(SerialOpen(rt, TextFromC("COM2:9600,8,N,1"), false, &slot), ST_DEVICETIMEOUT);
    EXPECT_NE(Detail().find("COM2:"), std::string::npos) << Detail();
    // A file that is no terminal takes no line settings: 0xFFFF, and it is
    // left as it was.
    dir.Write("plain.txt", "data");
    SetVar("COM2$", (dir.path() / "plain.txt").string());
    EXPECT_EQ(SerialOpen(rt, TextFromC("COM2:9600,8,N,1"), false, &slot), ST_UNDEFINED);
    EXPECT_EQ(dir.Read("plain.txt"), "data");
}

TEST_F(SerialFixture, ReportReachesASerialPrinterTranslated) {
    PtyPair pair(dir, "printer");
    ASSERT_TRUE(pair.ready());
    Peer peer(pair.b());
    SetVar("COM1$", pair.a());
    PrintDevice dev;
    ASSERT_EQ(DeviceOpen(rt, TextFromC("COM1:9600,8,N,1"), &dev), ST_OK) << Detail();
    // º Ñ ñ á go to a port in the printer's own codes; the line wraps at 80.
    ASSERT_EQ(DeviceWrite(rt, dev, TextFromC("Se\xF1or \xBA\r\nA\xD1O \xE1\r\n")), ST_OK);
    ASSERT_EQ(DeviceEnd(rt, dev), ST_OK);
    const std::string want = "Se\xA4or \xA7\r\nA\xA5O \xA0\r\n";
    EXPECT_EQ(peer.Read(want.size() + 1), want);
}

TEST_F(SerialFixture, APeerThatNeverReadsEndsTheWriteWith171) {
    PtyPair pair(dir, "stall");
    ASSERT_TRUE(pair.ready());
    Peer peer(pair.b());  // open, never read
    SetVar("COM1$", pair.a());
    int slot = -1;
    ASSERT_EQ(SerialOpen(rt, TextFromC("COM1:9600,8,N,1"), false, &slot), ST_OK) << Detail();
    // Far more than the lines and socat hold between them.
    std::string big(1 << 20, 'x');
    const std::int64_t start = pf::MonotonicMilliseconds();
    StatusCode st = ST_OK;
    for (int i = 0; i < 4 && st == ST_OK; ++i) st = SerialWrite(rt, slot, TextView(std::string_view(big).substr(0, 65535)));
    const std::int64_t took = pf::MonotonicMilliseconds() - start;
    EXPECT_EQ(st, ST_DEVICETIMEOUT) << Detail();
    EXPECT_NE(Detail().find("bytes written"), std::string::npos) << Detail();
    // The wait is bounded: a stalled line gives up after kSerialStallMs.
    EXPECT_LT(took, 4 * kSerialStallMs + 5000);
    EXPECT_EQ(SerialClose(rt, slot), ST_OK);
}

TEST_F(SerialFixture, FourPortsAtMostEachForOneUser) {
    PtyPair p1(dir, "p1"), p2(dir, "p2");
    ASSERT_TRUE(p1.ready() && p2.ready());
    const std::string ends[4] = {p1.a(), p1.b(), p2.a(), p2.b()};
    int slots[4];
    for (int i = 0; i < 4; ++i) {
        SetVar("COM" + std::to_string(i + 1) + "$", ends[i]);
        std::string text = "COM" + std::to_string(i + 1) + ":9600,8,N,1";
        ASSERT_EQ(SerialOpen(rt, TextView(text), false, &slots[i]), ST_OK) << Detail();
        EXPECT_EQ(slots[i], i);
    }
    // A fifth open fails with 0xFFFF.
    SetVar("COM5$", ends[0]);
    int fifth = 7;
    EXPECT_EQ(SerialOpen(rt, TextFromC("COM5:9600,8,N,1"), false, &fifth), ST_UNDEFINED);
    EXPECT_EQ(fifth, -1);
    // A port is the process's alone: with a slot free again, a second open of
    // a line in use is refused with 171.
    ASSERT_EQ(SerialClose(rt, slots[3]), ST_OK);
    EXPECT_EQ(SerialOpen(rt, TextFromC("COM5:9600,8,N,1"), false, &fifth), ST_DEVICETIMEOUT);
    // What one end writes the other reads.
    ASSERT_EQ(SerialWrite(rt, slots[0], TextFromC("ping")), ST_OK);
    pf::SerialLineWaitInput(SerialDescriptor(rt, slots[1]), 2000);
    pf::SleepMicros(50000);
    EXPECT_EQ(SerialRead(rt, slots[1], 10).n, ST_UNDEFINED);  // only 4 bytes were waiting
    ASSERT_EQ(SerialWrite(rt, slots[0], TextFromC("pong")), ST_OK);
    pf::SerialLineWaitInput(SerialDescriptor(rt, slots[1]), 2000);
    TextRef quiet = SerialReadQuiet(rt, slots[1]);
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(quiet.str(), "pong");
    EXPECT_EQ(SerialRead(rt, slots[1], kSerialReadWaiting).n, ST_UNDEFINED);  // nothing waiting
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SerialClose(rt, slots[i]), ST_OK);
}

TEST_F(SerialFixture, TheWatchTellsItsWindowWhatIsWaiting) {
    PtyPair pair(dir, "watch");
    ASSERT_TRUE(pair.ready());
    Peer peer(pair.b());
    SetVar("COM1$", pair.a());
    SetVar("COM2$", pair.b() + "-none");
    // Steps between which the timers fire.
    std::string dump;
    WindowsAttach(rt, std::make_unique<pf::HeadlessWindowSystem>("dump\ndump\ndump\ndump\n", &dump));
    WinHandle w = OpenWindow(rt, 5, TextFromC("Scan"), 5, 20, 0, nullptr);
    ASSERT_NE(w, pf::kNoWindow);
    int watched = -1;
    ASSERT_EQ(SerialOpen(rt, TextFromC("COM1:9600,8,N,1"), false, &watched), ST_OK) << Detail();
    EXPECT_EQ(SerialWatch(rt, w, 3), ST_UNDEFINED);  // not open
    ASSERT_EQ(SerialWatch(rt, w, watched), ST_OK);
    peer.Write("12345");
    pf::SerialLineWaitInput(SerialDescriptor(rt, watched), 2000);
    pf::SleepMicros(50000);
    // Collect what the window is sent while the timers fire.
    struct Seen : pf::EventSink {
        pf::EventSink* next = nullptr;
        std::vector<long> params;
        bool OnEvent(const pf::Event& ev) override {
            if (ev.type == pf::EventType::Posted && ev.id == kSerialNotify) {
                params.push_back(ev.param);
                return true;
            }
            return next->OnEvent(ev);
        }
    } seen;
    seen.next = &rt.windows.sink;
    rt.ws->SetEventSink(&seen);
    for (int i = 0; i < 4 && seen.params.empty(); ++i) rt.ws->ProcessEvents(true);
    rt.ws->SetEventSink(&rt.windows.sink);
    ASSERT_FALSE(seen.params.empty());
    EXPECT_EQ(SerialNotifySlot(seen.params[0]), watched);
    EXPECT_EQ(SerialNotifyQueued(seen.params[0]), 5);
    EXPECT_EQ(SerialReadQuiet(rt, watched).str(), "12345");
    EXPECT_EQ(SerialClose(rt, watched), ST_OK);
    rt.ws.reset();  // before the dump it writes to
}

}  // namespace
}  // namespace tessera
