/*
 * Exercises work done relative to an open folder: entering and creating children, naming unnamed
 * files, moving files in and asking where the folder lies. Each test opens a FolderHandle on a
 * temporary folder, acts through it, and then checks the result by path with std::filesystem or
 * read_text, so that the handle is not its own witness. Refusals matter as much as successes:
 * after a refused call the old content must still be there and nothing may have appeared behind a
 * link. The last test covers copy_file_data on plain descriptors.
 */
#include "platform/folder_handle.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_handle.h"
#include "platform/file_identity.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;
using core::ErrorCode;
using testing::IsError;
using testing::TempDir;

// A file that cannot be opened reads as an empty string, so comparisons against non-empty text
// also prove that the file exists.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FolderHandle, EntersOnlyRealChildFolders)
{
    TempDir temp;
    TempDir outside;
    const FolderHandle folder = FolderHandle::open(temp.path()).value();
    // The link leads to a real folder, so the NotFound expected for it below can only come from
    // its being a link.
    fs::create_directory_symlink(outside.path(), fs::path(temp.path()) / "link");
    temp.write_text("file", "x");

    const auto made = folder.enter_child_folder("made");
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(fs::is_directory(fs::path(temp.path()) / "made"));
    EXPECT_EQ(made->path(), fs::path(temp.path()) / "made");
    // Entering creates a folder that is missing and accepts one that is there, so a second call
    // with the same name succeeds.
    EXPECT_TRUE(folder.enter_child_folder("made").has_value());

    EXPECT_THAT(folder.enter_child_folder("link"), IsError(ErrorCode::NotFound));
    EXPECT_THAT(folder.enter_child_folder("file"), IsError(ErrorCode::NotFound));
    // The last name is given its length of 3 because a view made from the bare literal would stop
    // at the NUL and become the valid name "a".
    const std::string_view bad_names[] = { "", ".", "..", "a/b", std::string_view("a\0b", 3) };
    for (const std::string_view name : bad_names) {
        SCOPED_TRACE(std::string(name));
        EXPECT_THAT(folder.enter_child_folder(name), IsError(ErrorCode::InvalidArgument));
        EXPECT_THAT(folder.create_new_file(name), IsError(ErrorCode::InvalidArgument));
    }
    // Had the link been followed on the way, a folder or file could have landed here.
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(FolderHandle, NewFilesNeverReplaceAnything)
{
    TempDir temp;
    const FolderHandle folder = FolderHandle::open(temp.path()).value();
    temp.write_text("taken", "old");
    // A plain creating open would follow this link and make its target. The name must count as
    // taken although nothing stands behind it.
    fs::create_symlink(fs::path(temp.path()) / "target-not-there", fs::path(temp.path()) / "dangling");
    EXPECT_THAT(folder.create_new_file("taken"), IsError(ErrorCode::AlreadyExists));
    EXPECT_THAT(folder.create_new_file("dangling"), IsError(ErrorCode::AlreadyExists));
    EXPECT_FALSE(fs::exists(fs::path(temp.path()) / "target-not-there"));
    EXPECT_EQ(read_text(fs::path(temp.path()) / "taken"), "old");
    EXPECT_TRUE(folder.create_new_file("fresh").has_value());
    EXPECT_EQ(folder.regular_file_size("fresh").value(), 0U);
    EXPECT_THAT(folder.regular_file_size("dangling"), IsError(ErrorCode::InvalidArgument));
}

// A file without a name shows in no listing until it is named, takes no name that is taken (a dangling link
// included), and is gone with its descriptor when it never got one.
TEST(FolderHandle, AnUnnamedFileIsSeenOnlyOnceNamedAndNeverReplacesAnything)
{
    TempDir temp;
    const FolderHandle folder = FolderHandle::open(temp.path()).value();
    temp.write_text("taken", "old");
    fs::create_symlink(fs::path(temp.path()) / "target-not-there", fs::path(temp.path()) / "dangling");
    auto unnamed = folder.create_unnamed_file();
    // Not every file system can hold a file without a name; that one error skips the test, any
    // other fails it.
    if (!unnamed && unnamed.error().code == ErrorCode::Unsupported)
        GTEST_SKIP() << unnamed.error().message;
    ASSERT_TRUE(unnamed.has_value());
    ASSERT_EQ(::write(unnamed->get(), "new", 3), 3);
    // The size is asked of the descriptor, as there is no name to look it up by yet.
    EXPECT_EQ(open_file_size(unnamed->get()).value(), 3U);
    const auto entries = [&] { return std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()); };
    // The two entries are "taken" and "dangling"; the unnamed file already holds three bytes but
    // is not listed.
    EXPECT_EQ(entries(), 2);

    EXPECT_THAT(folder.name_unnamed_file(unnamed->get(), "taken"), IsError(ErrorCode::AlreadyExists));
    EXPECT_THAT(folder.name_unnamed_file(unnamed->get(), "dangling"), IsError(ErrorCode::AlreadyExists));
    EXPECT_THAT(folder.name_unnamed_file(unnamed->get(), "../up"), IsError(ErrorCode::InvalidArgument));
    EXPECT_EQ(read_text(fs::path(temp.path()) / "taken"), "old");
    EXPECT_FALSE(fs::exists(fs::path(temp.path()) / "target-not-there"));
    // The refused attempts above must leave the unnamed file usable, so the same descriptor can
    // still be named here.
    ASSERT_TRUE(folder.name_unnamed_file(unnamed->get(), "fresh").has_value());
    EXPECT_EQ(read_text(fs::path(temp.path()) / "fresh"), "new");

    // Dropping the descriptor of a file that never got a name removes it. The count stays at
    // three: "taken", "dangling" and "fresh".
    folder.create_unnamed_file().value().reset();
    EXPECT_EQ(entries(), 3);
}

TEST(FolderHandle, PrivateChildFoldersAreFreshAndClosedToOthers)
{
    TempDir temp;
    const FolderHandle folder = FolderHandle::open(temp.path()).value();
    const auto first = folder.make_private_child_folder(".job-");
    const auto second = folder.make_private_child_folder(".job-");
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->path(), second->path());
    EXPECT_TRUE(first->path().filename().string().starts_with(".job-"));
    // Five characters of prefix are followed by sixteen that differ from call to call.
    EXPECT_EQ(first->path().filename().string().size(), 5U + 16U);
    EXPECT_EQ(fs::status(first->path()).permissions(), fs::perms::owner_all);
}

TEST(FolderHandle, MovesInWithoutReplacing)
{
    TempDir temp;
    const FolderHandle from = FolderHandle::open(temp.path()).value();
    const FolderHandle to = from.enter_child_folder("to").value();
    temp.write_text("a", "moved");
    temp.write_text("b", "second");
    temp.write_text("to/taken", "old");
    ASSERT_TRUE(to.move_in(from, "a", "new").has_value());
    EXPECT_EQ(read_text(fs::path(temp.path()) / "to" / "new"), "moved");
    EXPECT_FALSE(fs::exists(fs::path(temp.path()) / "a"));
    // A refused move must leave both sides as they were: the old file in place and the source
    // still under its own name.
    EXPECT_THAT(to.move_in(from, "b", "taken"), IsError(ErrorCode::AlreadyExists));
    EXPECT_EQ(read_text(fs::path(temp.path()) / "to" / "taken"), "old");
    EXPECT_EQ(read_text(fs::path(temp.path()) / "b"), "second");
}

TEST(FolderHandle, MovesAcrossFileSystemsByCopying)
{
    TempDir temp;
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    // Borrowing the temporary folder's name keeps runs that happen at the same time apart in
    // /dev/shm.
    const fs::path shm = fs::path("/dev/shm") / fs::path(temp.path()).filename();
    fs::create_directories(shm);
    // On one file system a rename would do the move and the copying would go untested.
    if (file_system_of(shm).value() == file_system_of(temp.path()).value()) {
        fs::remove_all(shm);
        GTEST_SKIP() << "/dev/shm and the temporary folder share a file system";
    }
    // 3 MiB and 17 bytes, 3145745 in all, is no multiple of a power-of-two block, so a copy in
    // such blocks ends with a short one.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes (0, 31, 62 and so on). As 251 does not divide a power of
    // two, a block copied twice or out of place would show.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(shm / "big", std::ios::binary) << content;
    temp.write_text("taken", "old");
    const FolderHandle from = FolderHandle::open(shm).value();
    const FolderHandle to = FolderHandle::open(temp.path()).value();
    // The refusal comes first and must leave the source alone, because the next line moves the
    // same file.
    EXPECT_THAT(to.move_in(from, "big", "taken"), IsError(ErrorCode::AlreadyExists));
    ASSERT_TRUE(to.move_in(from, "big", "copied").has_value());
    EXPECT_EQ(read_text(fs::path(temp.path()) / "copied"), content);
    EXPECT_FALSE(fs::exists(shm / "big"));
    fs::remove_all(shm);
}

TEST(FolderHandle, LiesBelowWhatItsOwnParentsAreNotWhatItsPathSaysNow)
{
    TempDir temp;
    TempDir outside;
    fs::create_directories(fs::path(temp.path()) / "a/b");
    fs::create_directory_symlink(outside.path(), fs::path(temp.path()) / "link");
    const FileIdentity top = identify_file(temp.path()).value();
    const FileIdentity a = identify_file(temp.path() + "/a").value();
    struct Row {
        std::string folder;
        // A reference, so the identities in top and a have to outlive the table.
        const FileIdentity& above;
        bool lies_below;
    };
    const Row rows[] = {
        { temp.path(), top, true },
        { temp.path() + "/a/b", top, true },
        { temp.path() + "/a/b", a, true },
        { temp.path(), a, false },
        // Opened through a link: judged where the folder is, not where the link stands.
        { temp.path() + "/link", top, false },
        { "/", top, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(FolderHandle::open(row.folder).value().lies_at_or_below(row.above).value(), row.lies_below);
    }
    // The folder moves after it was opened: where it lies now counts.
    const FolderHandle b = FolderHandle::open(temp.path() + "/a/b").value();
    // The handle keeps hold of the same folder while its parents change. Its old path below "a" no
    // longer exists, so an answer worked out from the path would be wrong.
    fs::rename(fs::path(temp.path()) / "a/b", fs::path(outside.path()) / "b");
    EXPECT_FALSE(b.lies_at_or_below(a).value());
}

TEST(CopyFileData, CopiesEveryByteFromTheCurrentPosition)
{
    TempDir temp;
    std::string content(5 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 253);
    // The unnamed stream closes at the end of this statement, so all bytes are in the file before
    // it is opened for reading.
    std::ofstream(fs::path(temp.path()) / "source", std::ios::binary) << content;
    const FileHandle source = FileHandle::open_read_only(temp.path() + "/source").value();
    const FolderHandle folder = FolderHandle::open(temp.path()).value();
    const OwnedDescriptor target = folder.create_new_file("target").value();
    // The source was only just opened and stands at position 0, so the count returned is the whole
    // size, 5 MiB and 3 bytes.
    EXPECT_EQ(copy_file_data(source.descriptor(), target.get()).value(), content.size());
    EXPECT_EQ(read_text(fs::path(temp.path()) / "target"), content);
}

} // namespace
} // namespace quillmar::platform
