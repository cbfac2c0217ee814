// The shared read-only view of a data file: it shows what is written to the
// file, follows its growth, and a file cut short under it is a failed copy,
// never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_view.h"
#include "tests/tempdir.h"

namespace tessera {
namespace {

TEST(FileView, ShowsWritesFollowsGrowthAndSurvivesAFileCutShort) {
    testing::TempDir dir;
    const std::string path = (dir.path() / "DATA.FD").string();
    platform::OsFile writer, reader;
    ASSERT_TRUE(platform::OsOpen(path, platform::OsOpenHow::ReadWriteCreate, &writer));
    ASSERT_TRUE(platform::OsOpen(path, platform::OsOpenHow::ReadOnly, &reader));
    const std::string block(8192, 'a');
    ASSERT_TRUE(platform::OsWriteAt(writer, 0, block.data(), block.size()));

    platform::OsFileView view;
    char got[4] = {};
    ASSERT_TRUE(platform::OsViewCover(reader, view, 8192));
    EXPECT_FALSE(platform::OsViewCover(reader, view, 8193));  // past the end
    ASSERT_TRUE(platform::OsViewCopy(view, 8188, got, 4));
    EXPECT_EQ(std::string(got, 4), "aaaa");

    // A write through another descriptor shows at once.
    ASSERT_TRUE(platform::OsWriteAt(writer, 8188, "bcde", 4));
    ASSERT_TRUE(platform::OsViewCopy(view, 8188, got, 4));
    EXPECT_EQ(std::string(got, 4), "bcde");

    // The file grows: the view reaches the new bytes.
    ASSERT_TRUE(platform::OsWriteAt(writer, 8192, "fghi", 4));
    EXPECT_FALSE(platform::OsViewCopy(view, 8192, got, 4));  // not yet looked at
    ASSERT_TRUE(platform::OsViewCover(reader, view, 8196));
    ASSERT_TRUE(platform::OsViewCopy(view, 8192, got, 4));
    EXPECT_EQ(std::string(got, 4), "fghi");

    // Another program cuts the file short: the copy fails, the process lives.
    std::filesystem::resize_file(path, 100);
    EXPECT_FALSE(platform::OsViewCopy(view, 8188, got, 4));
    EXPECT_TRUE(platform::OsViewCopy(view, 0, got, 4));
    EXPECT_FALSE(platform::OsViewCover(reader, view, 8196 + 8192));

    platform::OsViewRelease(view);
    EXPECT_FALSE(platform::OsViewCopy(view, 0, got, 4));
    platform::OsClose(reader);
    platform::OsClose(writer);
}

}  // namespace
}  // namespace tessera
