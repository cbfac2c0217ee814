// Other programs started by the tests: their environment, folder, output and
// log, and a program that cannot be started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "tests/tempdir.h"

namespace pf = tessera::platform;

// In the environment list, a bare name removes that variable from the child and NAME=value sets
// one; the value may itself hold '='. The child's exit code is returned, and its standard output
// is captured.
TEST(Programs, RunWithTheEnvironmentEditedAndTheirOutput) {
    tessera::testing::ScopedEnv keep("TESSERA_CHILD_KEEP", "kept");
    tessera::testing::ScopedEnv gone("TESSERA_CHILD_GONE", "there");
    std::string out;
    int rc = pf::ProgramRun(
        {"sh", "-c", "echo \"$TESSERA_CHILD_KEEP/${TESSERA_CHILD_GONE-unset}/$TESSERA_CHILD_NEW\"; exit 3"},
        {"TESSERA_CHILD_GONE", "TESSERA_CHILD_NEW=a=b"}, &out, 10000);
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(out, "kept/unset/a=b\n");
    // This process's own environment stays as it was.
    ASSERT_NE(std::getenv("TESSERA_CHILD_GONE"), nullptr);
    EXPECT_STREQ(std::getenv("TESSERA_CHILD_GONE"), "there");
}

TEST(Programs, StartInTheirFolderWithOutputAndErrorsInTheLog) {
    tessera::testing::TempDir dir;
    std::string log = (dir.path() / "log.txt").string();
    // The child starts in the given folder, and its standard output and errors both go to the log.
    int pid = pf::ProgramStart({"sh", "-c", "pwd -P; echo oops >&2"}, {}, log, dir.path().string());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(pf::ChildWait(pid), 0);
    // pwd -P prints the resolved path, so the folder is compared in its canonical form.
    EXPECT_EQ(dir.Read("log.txt"), std::filesystem::canonical(dir.path()).string() + "\noops\n");
}

TEST(Programs, OneThatIsNotThereDoesNotStart) {
    std::string out = "untouched";
    EXPECT_EQ(pf::ProgramStart({"tessera-no-such-program"}, {}, ""), -1);
    // A program that cannot be started gives -1 from both calls and leaves the output string as it
    // was.
    EXPECT_EQ(pf::ProgramRun({"tessera-no-such-program"}, {}, &out, 1000), -1);
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(pf::ProgramFound("tessera-no-such-program"));
}
