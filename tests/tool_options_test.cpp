// The options in front of a tool command's operands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tessera/options.h"

namespace {

struct Read {
    int code = 0;
    int at = 0;
    std::string taken;  // "option=value;" for each option taken, "option;" for a flag
    std::string err;
};

// Builds argv from args with no program name in front, so index 0 is the first option; args is
// held by value, so the char pointers stay valid through the call. The callback returns stopWith
// for every option, and 0 lets reading go on.
Read ReadThese(std::vector<std::string> args, int stopWith = 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    tessera::tool::CommandOptions spec;
    spec.command = "demo";
    spec.help = "usage: tessera demo\n";
    spec.valued = {"-C", "--let"};
    spec.flags = {"--trace"};
    Read r;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    r.code = tessera::tool::ReadOptions(
        static_cast<int>(argv.size()), argv.data(), spec,
        [&](std::string_view option, const char* value) {
            r.taken += std::string(option) + (value ? "=" + std::string(value) : std::string()) + ";";
            return stopWith;
        },
        &r.at);
    ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
}

}  // namespace

TEST(ToolOptions, ReadUpToTheOperands) {
    // A value option takes the next argument even when it starts with a dash. -1 means the
    // operands were reached, with at as the index of the first operand. A "--" is skipped, a lone
    // "-" is an operand, and nothing after the first operand is read.
    struct Case {
        std::vector<std::string> args;
        int code;
        int at;
        std::string taken;
        std::string err;
    } cases[] = {
        {{"-C", "app", "--trace", "--let", "-x", "FILE", "-C"}, -1, 5, "-C=app;--trace;--let=-x;", ""},
        {{"--", "-5+2"}, -1, 1, "", ""},
        {{"-", "--trace"}, -1, 0, "", ""},
        {{}, -1, 0, "", ""},
        {{"--trace", "--help", "--bogus"}, 0, 1, "--trace;", ""},
        {{"-C"}, 2, 0, "", "tessera demo: missing value after -C\n'tessera demo --help' explains the command.\n"},
        {{"--bogus", "x"}, 2, 0, "", "tessera demo: unknown option: --bogus\n'tessera demo --help' explains the command.\n"},
    };
    for (const Case& c : cases) {
        Read r = ReadThese(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.code, c.code) << shown;
        EXPECT_EQ(r.at, c.at) << shown;
        EXPECT_EQ(r.taken, c.taken) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

TEST(ToolOptions, AnOptionRefusedEndsTheReadingWithItsStatus) {
    Read r = ReadThese({"-C", "app", "--trace"}, 2);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.taken, "-C=app;");
}
