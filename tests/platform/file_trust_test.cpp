/*
 * Checks which paths is_root_controlled accepts, and how identify_file and file_system_of tell
 * files and file systems apart. The first test builds a small tree of root-owned, handed-over,
 * linked and writable entries and runs it through a table of expected verdicts. The second
 * compares inodes and file systems inside a temporary folder.
 */
#include "platform/file_trust.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_identity.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileTrust, OnlyRootsOwnChainsAreTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own and hand over files";
    // A folder below the current one (the build tree) rather than the shared temporary folder, which anybody may
    // write.
    const fs::path base = fs::current_path();
    // Rows below expect a verdict that depends on the folders above a file too, so the base must
    // pass first. Otherwise the one trusted row would fail because of where the test runs.
    if (!is_root_controlled(base))
        GTEST_SKIP() << "the build tree is not root's alone";
    std::string pattern = (base / "trust-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path tool = folder / "tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    fs::create_directory(folder / "open");
    std::ofstream(folder / "open" / "tool") << "#!/bin/sh\n";
    // The mode given at creation is cut by the umask, so the open mode is set afterwards.
    ASSERT_EQ(::chmod((folder / "open").c_str(), 0777), 0);
    // The link itself stands in root's folder; only the place it leads to is writable by others.
    fs::create_symlink(folder / "open" / "tool", folder / "link");
    std::ofstream(folder / "theirs") << "#!/bin/sh\n";
    ASSERT_EQ(::chown((folder / "theirs").c_str(), 65534, 65534), 0);
    std::ofstream(folder / "group-writable") << "#!/bin/sh\n";
    ASSERT_EQ(::chmod((folder / "group-writable").c_str(), 0775), 0);

    struct Row {
        const char* name;
        fs::path path;
        bool trusted;
    };
    const Row rows[] = {
        { "root's file in root's folders", tool, true },
        { "in a folder anybody may write", folder / "open" / "tool", false },
        { "a link into such a folder", folder / "link", false },
        { "another user's file", folder / "theirs", false },
        { "a group-writable file", folder / "group-writable", false },
        { "a missing file", folder / "missing", false },
        { "the shared temporary folder", "/tmp", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_root_controlled(row.path), row.trusted);
    }
    fs::remove_all(folder);
}

TEST(FileIdentity, NamesTheFileAndTheFileSystemOfPathsNotMadeYet)
{
    testing::TempDir temp;
    const std::string file = temp.write_text("a.txt", "a");
    const auto identity = identify_file(file);
    ASSERT_TRUE(identity.has_value());
    EXPECT_FALSE(identity->block_device.has_value());
    const auto through_dots = identify_file(temp.path() + "/./a.txt");
    ASSERT_TRUE(through_dots.has_value());
    EXPECT_EQ(through_dots->inode, identity->inode);

    // None of the three last parts exists, so the answer has to come from the nearest folder that
    // does, the temporary one.
    const auto missing = file_system_of(temp.path() + "/not/made/yet.bin");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, identity->file_system);
    // /proc is a mount of its own, so its file system differs from the temporary folder's.
    EXPECT_NE(*file_system_of("/proc/self/anything"), identity->file_system);
    EXPECT_FALSE(identify_file(temp.path() + "/missing").has_value());
}

} // namespace
} // namespace quillmar::platform
