/*
 * Checks that files are read only from folders added to a scope. A path is first checked, which
 * settles where it really leads, and is then opened from that result; open_inside does both in one
 * call. The tests use one folder inside the scope and one outside, with links between them. The
 * second test alters the files between the two steps, to show that the open holds to what was
 * checked.
 */
#include "tasks/read_scope.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::tasks {
namespace {

namespace fs = std::filesystem;
using testing::IsError;

// Size and bytes both come from the open handle, so the text is that of the file really opened,
// whatever its path leads to by now.
std::string read_all(platform::FileHandle& handle)
{
    std::string bytes(handle.size_bytes(), '\0');
    const auto got = handle.read_at(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(got.has_value());
    return bytes;
}

class ReadScopeTest : public ::testing::Test {
protected:
    // Both folders hold a "c.txt" with different text, so that a swapped folder would show in what
    // is read. Only m_inside is added to the scope.
    ReadScopeTest()
    {
        m_inside.write_text("a.txt", "inside");
        m_inside.write_text("dir/c.txt", "inside c");
        m_outside.write_text("secret.txt", "outside");
        m_outside.write_text("c.txt", "outside c");
        fs::create_symlink(fs::path(m_inside.path()) / "a.txt", in("to-a"));
        fs::create_symlink(fs::path(m_outside.path()) / "secret.txt", in("out"));
        m_scope.add_folder(m_inside.path(), FileSystemRule::SameAsFolder);
    }

    fs::path in(std::string_view relative) const { return fs::path(m_inside.path()) / relative; }

    testing::TempDir m_inside;
    testing::TempDir m_outside;
    ReadScope m_scope;
};

TEST_F(ReadScopeTest, ChecksWhereThePathLeadsAsTheSystemWalksIt)
{
    struct Row {
        const char* path;
        std::optional<core::ErrorCode> refused;
        const char* content;
    };
    // "out" lies inside by its text but leads outside, so it is refused as out of range, while
    // "to-a" is a link that stays inside and may be read. "dir" is inside too, but is a folder and
    // not a file to read.
    const Row rows[] = {
        { "a.txt", std::nullopt, "inside" },
        { "to-a", std::nullopt, "inside" },
        { "dir/../a.txt", std::nullopt, "inside" },
        { "out", core::ErrorCode::OutOfRange, "" },
        // The text "missing/.." drops out, but no folder "missing" stands there to come back from.
        { "missing/../out", core::ErrorCode::OutOfRange, "" },
        { "missing/../a.txt", core::ErrorCode::NotFound, "" },
        { "none.txt", core::ErrorCode::NotFound, "" },
        { "dir", core::ErrorCode::InvalidArgument, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        auto opened = m_scope.open_inside(in(row.path));
        if (row.refused) {
            EXPECT_THAT(opened, IsError(*row.refused));
            continue;
        }
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        EXPECT_EQ(read_all(*opened), row.content);
    }
    // This path begins with the allowed folder's own text and then climbs out of it. Comparing
    // beginnings would let it pass; only resolving the ".." shows where it ends. It counts on both
    // temporary folders having the same parent.
    const std::string beyond = m_inside.path() + "/../" + fs::path(m_outside.path()).filename().string() + "/c.txt";
    EXPECT_THAT(m_scope.open_inside(beyond), IsError(core::ErrorCode::OutOfRange));
    EXPECT_THAT(m_scope.check(fs::path(m_outside.path()) / "secret.txt"), IsError(core::ErrorCode::OutOfRange));
}

TEST_F(ReadScopeTest, WhatChangesBetweenTheCheckAndTheOpenIsNotRead)
{
    struct Row {
        const char* name;
        const char* path;
        std::function<void()> change;
        std::optional<core::ErrorCode> refused;
        const char* content;
    };
    // "to-a" still reads "inside" after the change because the check had already resolved it to
    // "a.txt", so the link is not walked again. In the other changed rows the resolved path itself
    // is altered, and the open has to refuse.
    const Row rows[] = {
        { "nothing changed", "a.txt", [] {}, std::nullopt, "inside" },
        { "the link checked now leads out", "to-a",
            [&] {
                fs::remove(in("to-a"));
                fs::create_symlink(fs::path(m_outside.path()) / "secret.txt", in("to-a"));
            },
            std::nullopt, "inside" },
        { "the file swapped for a link", "a.txt",
            [&] {
                fs::rename(in("a.txt"), in("a.old"));
                fs::create_symlink(fs::path(m_outside.path()) / "secret.txt", in("a.txt"));
            },
            core::ErrorCode::InvalidArgument, "" },
        { "a folder on the way swapped for a link", "dir/c.txt",
            [&] {
                fs::rename(in("dir"), in("dir.old"));
                fs::create_directory_symlink(m_outside.path(), in("dir"));
            },
            core::ErrorCode::OutOfRange, "" },
        { "the file replaced by another", "a.txt",
            [&] {
                // Renamed rather than deleted: while the old file still exists, the new "a.txt"
                // cannot be given its inode, so the two are certain to differ.
                fs::rename(in("a.txt"), in("a.old"));
                std::ofstream(in("a.txt")) << "another";
            },
            core::ErrorCode::OutOfRange, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Check and open are called apart here, since open_inside would leave no moment for the
        // change. The check must succeed in each row, as everything is still in place.
        const auto checked = m_scope.check(in(row.path));
        ASSERT_TRUE(checked.has_value()) << checked.error().message;
        row.change();
        auto opened = ReadScope::open(*checked);
        if (row.refused) {
            EXPECT_THAT(opened, IsError(*row.refused));
        } else {
            ASSERT_TRUE(opened.has_value()) << opened.error().message;
            EXPECT_EQ(read_all(*opened), row.content);
        }
        // Back to how the fixture made it, for the next row.
        std::error_code ignored;
        if (fs::exists(in("a.old"))) {
            // fs::remove takes away a link itself and not its target, so the outside files survive
            // for the rows that follow. The same goes for the folder link "dir" below.
            fs::remove(in("a.txt"), ignored);
            fs::rename(in("a.old"), in("a.txt"));
        }
        if (fs::exists(in("dir.old"))) {
            fs::remove(in("dir"), ignored);
            fs::rename(in("dir.old"), in("dir"));
        }
        // Made anew after each row, changed or not, which spares a test for where it leads.
        fs::remove(in("to-a"), ignored);
        fs::create_symlink(in("a.txt"), in("to-a"));
    }
}

} // namespace
} // namespace quillmar::tasks
