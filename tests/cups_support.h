// A private print system for tests: a CUPS daemon with its own configuration
// and spool in a temporary folder, listening on a local socket of its own,
// with a raw queue whose device is a TCP listener on the loopback (socat, on
// a port chosen at run time) that appends what it receives to a file.
//
// A missing program fails the test and names the Debian package to install.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "tests/tempdir.h"

namespace tessera::testing {

class PrivateCups {
public:
    PrivateCups() = default;
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;
    ~PrivateCups() {
        if (socat_ > 0) platform::ChildStop(socat_, 2000);
        if (cupsd_ > 0) platform::ChildStop(cupsd_, 5000);
    }

    // What is missing to run the print system, empty when nothing.
    static std::string Missing() {
        struct Need {
            const char* program;
            const char* package;
        } needs[] = {{"/usr/sbin/cupsd", "cups-daemon (with cups)"}, {"lpadmin", "cups-client"},
                     {"lpstat", "cups-client"},      {"socat", "socat"},
                     {"pdftotext", "poppler-utils"},  {"pdftohtml", "poppler-utils"},
                     {"pdfinfo", "poppler-utils"}};
        for (const Need& n : needs)
            if (!platform::ProgramFound(n.program))
                return std::string(n.program) + " is missing: install the Debian package " + n.package +
                       " (tools/setup-debian.sh)";
        return std::string();
    }

    // Starts the daemon and a raw queue of that name; false with *why.
    bool Start(const std::string& queue, std::string* why) {
        if (std::string m = Missing(); !m.empty()) return Fail(why, m);
        auto root = dir_.path();
        for (const char* d : {"spool/tmp", "cache", "state", "log", "conf"})
            std::filesystem::create_directories(root / d);
        socket_ = (root / "cups.sock").string();
        dir_.Write("conf/cupsd.conf", "Listen " + socket_ +
                                          "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                          "</Policy>\n");
        std::string r = root.string();
        dir_.Write("conf/cups-files.conf", "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nTempDir " + r +
                                               "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r +
                                               "/state\nAccessLog " + r + "/log/access_log\nErrorLog " + r +
                                               "/log/error_log\nPageLog " + r + "/log/page_log\n");
        cupsd_ = platform::ProgramStart({"/usr/sbin/cupsd", "-f", "-c", r + "/conf/cupsd.conf", "-s",
                                         r + "/conf/cups-files.conf"},
                                        {}, r + "/cupsd.out");
        if (cupsd_ <= 0) return Fail(why, "cupsd did not start");
        if (!WaitFor([&] { return Run({"lpstat", "-r"}) == 0; }, 20000))
            return Fail(why, "cupsd did not answer: " + dir_.Read("cupsd.out") + dir_.Read("log/error_log"));
        output_ = r + "/queue.out";
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 20 && socat_ <= 0; ++attempt) {
            port_ = 20000 + static_cast<int>(random() % 40000);
            int pid = platform::ProgramStart({"socat", "-u",
                                              "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
                                              "OPEN:" + output_ + ",creat,append"},
                                             {}, r + "/socat.out");
            // A port in use ends socat at once.
            if (pid > 0 && platform::ChildWaitFor(pid, 300) == -2) socat_ = pid;
        }
        if (socat_ <= 0) return Fail(why, "socat found no free port: " + dir_.Read("socat.out"));
        if (!AddQueue(queue, "socket://127.0.0.1:" + std::to_string(port_), why)) return false;
        return true;
    }

    bool AddQueue(const std::string& queue, const std::string& uri, std::string* why) {
        std::string out;
        if (Run({"lpadmin", "-p", queue, "-E", "-v", uri}, &out) != 0) return Fail(why, "lpadmin: " + out);
        return true;
    }

    // The environment entries that point programs at this print system.
    std::vector<std::string> Env() const { return {"CUPS_SERVER=" + socket_, "LPDEST", "PRINTER"}; }
    std::string Server() const { return socket_; }

    // Runs a program against this print system; its exit code.
    int Run(std::vector<std::string> args, std::string* out = nullptr) const {
        std::string o;
        int rc = platform::ProgramRun(args, Env(), &o, 20000);
        if (out) *out = o;
        return rc;
    }

    // Waits until the queue has no job left to do (false after 30 s).
    bool Idle(const std::string& queue) const {
        return WaitFor(
            [&] {
                std::string out;
                return Run({"lpstat", "-o", queue}, &out) == 0 && out.empty();
            },
            30000);
    }
    // The jobs of a queue that completed, and those cancelled.
    int Completed(const std::string& queue) const { return CountJobs(queue, "completed"); }

    std::string Output() const {
        std::ifstream in(output_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void ClearOutput() const { std::ofstream(output_, std::ios::binary | std::ios::trunc); }
    const TempDir& dir() const { return dir_; }

    template <class F>
    static bool WaitFor(F done, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }

private:
    static bool Fail(std::string* why, const std::string& m) {
        if (why) *why = m;
        return false;
    }
    int CountJobs(const std::string& queue, const char* which) const {
        std::string out;
        Run({"lpstat", "-W", which, "-o", queue}, &out);
        int n = 0;
        for (char c : out) n += c == '\n';
        return n;
    }

    TempDir dir_;
    std::string socket_;
    std::string output_;
    int port_ = 0;
    int cupsd_ = -1;
    int socat_ = -1;
};

}  // namespace tessera::testing
