/*
 * Checks that folders and output files are made with the rights of a given user while the test
 * process runs as root. The fixture prepares a folder owned by that user and one open only to a
 * group; the tests then call create_folders_as and open_output_file_as and read owner, mode and
 * size back through status_of.
 */
#include "platform/peer_output.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;
using testing::IsError;
using testing::IsErrorWith;

constexpr std::uint32_t nobody = 65534;
constexpr std::uint32_t shared_group = 4242;

// Uses lstat, so a link would be described itself and not its target.
struct stat status_of(const fs::path& path)
{
    struct stat status { };
    ::lstat(path.c_str(), &status);
    return status;
}

class PeerOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip during set-up also keeps the test body from running.
        if (::geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        // The other user must be able to pass through the temporary folder to reach the two
        // folders below it.
        ASSERT_EQ(::chmod(m_temp.path().c_str(), 0755), 0);
        m_own = fs::path(m_temp.path()) / "own";
        fs::create_directory(m_own);
        ASSERT_EQ(::chown(m_own.c_str(), nobody, nobody), 0);
        m_shared = fs::path(m_temp.path()) / "shared";
        fs::create_directory(m_shared);
        ASSERT_EQ(::chown(m_shared.c_str(), 0, shared_group), 0);
        // Others get no rights here, so for a user who is not the owner only membership of the
        // group opens the folder.
        ASSERT_EQ(::chmod(m_shared.c_str(), 0770), 0);
    }

    testing::TempDir m_temp;
    fs::path m_own;
    fs::path m_shared;
    const UserIdentity m_nobody { nobody, nobody, {} };
    // Same user and main group as m_nobody; the extra group is the only difference, so it alone
    // explains differing results in the shared folder.
    const UserIdentity m_nobody_in_group { nobody, nobody, { shared_group } };
};

TEST_F(PeerOutput, FoldersAreMadeWithTheUsersRightsOnly)
{
    struct Row {
        const char* name;
        UserIdentity user;
        fs::path folder;
        bool made;
    };
    const Row rows[] = {
        { "below its own folder", m_nobody, m_own / "a" / "b", true },
        { "an existing folder", m_nobody, m_own, true },
        { "through a group it is in", m_nobody_in_group, m_shared / "c", true },
        { "not without the group", m_nobody, m_shared / "d", false },
        { "not below root's folder", m_nobody, fs::path(m_temp.path()) / "e" / "f", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = create_folders_as(row.user, row.folder);
        if (!row.made) {
            EXPECT_THAT(made, IsErrorWith(core::ErrorCode::AccessDenied, "Permission denied"));
            // A refused call must not leave the folder behind, made with root's rights.
            EXPECT_FALSE(fs::exists(row.folder));
            continue;
        }
        ASSERT_TRUE(made.has_value()) << made.error().message;
        EXPECT_EQ(status_of(row.folder).st_uid, row.folder == m_own ? nobody : row.user.uid);
    }
    // "a" was made on the way to "a/b", so parents get this mode as well. The mask drops the file
    // type bits.
    EXPECT_EQ(status_of(m_own / "a").st_mode & 07777, 0755U);
}

TEST_F(PeerOutput, FilesAreCreatedOrCutAndNothingElseIsOpened)
{
    const fs::path existing = m_own / "existing.bin";
    std::ofstream(existing) << "old content";
    ASSERT_EQ(::chown(existing.c_str(), nobody, nobody), 0);
    // The user owns the folder but not this file, and mode 0644 lets him only read it.
    const fs::path roots = m_own / "roots.bin";
    std::ofstream(roots) << "root's";
    ASSERT_EQ(::chmod(roots.c_str(), 0644), 0);
    const fs::path link = m_own / "link.bin";
    fs::create_symlink(existing, link);
    // Opening a FIFO for writing can block until a reader comes; here the call has to return with
    // an error instead.
    const fs::path fifo = m_own / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chown(fifo.c_str(), nobody, nobody), 0);

    const auto created = open_output_file_as(m_nobody, m_own / "new" / "file.bin");
    ASSERT_TRUE(created.has_value()) << created.error().message;
    ASSERT_EQ(::write(created->get(), "abc", 3), 3);
    const struct stat made = status_of(m_own / "new" / "file.bin");
    EXPECT_EQ(made.st_uid, nobody);
    EXPECT_EQ(made.st_mode & 07777, 0644U);
    EXPECT_EQ(made.st_size, 3);

    const auto cut = open_output_file_as(m_nobody, existing);
    ASSERT_TRUE(cut.has_value()) << cut.error().message;
    // Nothing has been written yet, so the opening itself cut the old content.
    EXPECT_EQ(status_of(existing).st_size, 0);

    EXPECT_THAT(open_output_file_as(m_nobody, roots), IsError(core::ErrorCode::AccessDenied));
    // Six bytes are the untouched text "root's": the refusal must come before any cutting.
    EXPECT_EQ(status_of(roots).st_size, 6) << "a file the user may not write is left alone";
    EXPECT_FALSE(open_output_file_as(m_nobody, link).has_value()) << "a link is never followed";
    EXPECT_THAT(
        open_output_file_as(m_nobody, fifo), IsErrorWith(core::ErrorCode::InvalidArgument, "is not a regular file"));
    EXPECT_FALSE(open_output_file_as(m_nobody, m_own).has_value()) << "a folder is no output file";
}

} // namespace
} // namespace quillmar::platform
