/*
 * Checks how recovered files get their names and places in a destination folder. A wanted name is
 * first made plain; a slot then writes or moves a file in under that name or, if it is taken,
 * under the next numbered one. Nothing that already stands may be replaced, and a failed write
 * must leave no entry behind. The slot tests run on real temporary folders, since links and taken
 * names are matters of the file system.
 */
#include "tasks/output_place.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/output_file.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::tasks {
namespace {

namespace fs = std::filesystem;
using core::ErrorCode;
using testing::IsError;

// The fixed text "old" lets a test see later whether a file that stood there was overwritten.
void touch(const fs::path& path)
{
    std::ofstream(path) << "old";
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputNames, PlainNamesAndClashNames)
{
    struct Row {
        std::string_view name;
        std::string_view plain;
    };
    // An empty name and the two dot entries cannot name a file and become "file", while "..." is
    // an ordinary name and stays. Separators and control characters each turn into one underscore;
    // the colon is kept.
    const Row plain_rows[] = {
        { "report.pdf", "report.pdf" },
        { "..", "file" },
        { ".", "file" },
        { "", "file" },
        { "a/b", "a_b" },
        { "C:\\Users\\x", "C:_Users_x" },
        { std::string_view("nul\0in", 6), "nul_in" },
        { "tab\there", "tab_here" },
        { "...", "..." },
    };
    for (const Row& row : plain_rows) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(plain_file_name(row.name), row.plain);
    }
    // The number goes before the last dot, so "archive.tar.gz" gives "archive.tar_(1).gz". A dot
    // at the very start does not begin an extension, hence ".bashrc_(3)".
    EXPECT_EQ(clash_candidate("report.pdf", 1), "report_(1).pdf");
    EXPECT_EQ(clash_candidate("report.pdf", 2), "report_(2).pdf");
    EXPECT_EQ(clash_candidate("archive.tar.gz", 1), "archive.tar_(1).gz");
    EXPECT_EQ(clash_candidate("README", 1), "README_(1)");
    EXPECT_EQ(clash_candidate(".bashrc", 3), ".bashrc_(3)");
    EXPECT_EQ(clash_candidate("name.", 1), "name_(1).");
}

// A writer of text that reports reported_bytes (the text's length unless given).
FileWriter writing(std::string text, std::optional<std::uint64_t> reported_bytes = std::nullopt)
{
    return [text = std::move(text), reported_bytes](int descriptor) -> core::Result<std::uint64_t> {
        platform::DescriptorSink sink(descriptor);
        TRY_VOID(sink.write_all(core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
        // A reported count that differs from the text's length plays a writer whose bytes did not
        // all reach the file.
        return reported_bytes.value_or(text.size());
    };
}

class OutputSlotTest : public ::testing::Test {
protected:
    platform::FolderHandle open_destination() { return platform::FolderHandle::open(m_dir.path()).value(); }
    fs::path at(std::string_view name) const { return fs::path(m_dir.path()) / name; }

    // Lists whatever is in the folder, so comparing the whole set also catches a partial copy left
    // behind.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_dir.path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    testing::TempDir m_dir;
};

TEST_F(OutputSlotTest, TakesTheNextFreeNameAndNeverTouchesWhatStands)
{
    touch(at("a.txt"));
    touch(at("a_(1).txt"));
    // A link to nowhere still takes its name. Asking whether the path exists would follow the link
    // and call the name free, and a plain open for writing could create the target.
    fs::create_symlink("/nonexistent/target", at("a_(2).txt"));
    const platform::FolderHandle folder = open_destination();
    OutputSlot slot(folder, "a.txt");
    const auto written = slot.write_new_file(writing("new"));
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(slot.path(), at("a_(3).txt"));
    EXPECT_EQ(read_text(at("a_(3).txt")), "new");
    EXPECT_EQ(names(), (std::set<std::string> { "a.txt", "a_(1).txt", "a_(2).txt", "a_(3).txt" }));
    EXPECT_EQ(read_text(at("a.txt")), "old");
    EXPECT_EQ(read_text(at("a_(1).txt")), "old");
    EXPECT_TRUE(fs::is_symlink(at("a_(2).txt")));
    EXPECT_FALSE(fs::exists("/nonexistent/target"));
}

TEST_F(OutputSlotTest, FailsWhenAllNineThousandNineHundredNinetyNineNamesAreTaken)
{
    touch(at("x.bin"));
    // With the plain name this fills all 10000 places, so the slot runs out of candidates.
    for (unsigned k = 1; k <= max_clash_candidates; ++k)
        touch(at(clash_candidate("x.bin", k)));
    const platform::FolderHandle folder = open_destination();
    OutputSlot slot(folder, "x.bin");
    EXPECT_THAT(slot.write_new_file(writing("new")), IsError(ErrorCode::AlreadyExists));
    EXPECT_EQ(read_text(at("x.bin")), "old");
    EXPECT_EQ(read_text(at("x_(9999).bin")), "old");
    EXPECT_EQ(names().size(), 1U + max_clash_candidates) << "the partial copy went";
}

TEST_F(OutputSlotTest, AWriteThatFailsOrComesOutShortTakesNoName)
{
    struct Row {
        const char* name;
        FileWriter write;
        ErrorCode code;
    };
    // The second writer puts down 3 bytes and reports 4096. The slot has to compare the count with
    // the file itself, as the writer returns no error.
    const Row rows[] = {
        { "the writer fails",
            [](int) -> core::Result<std::uint64_t> {
                return core::fail(ErrorCode::NoSpace, "write: No space left on device");
            },
            ErrorCode::NoSpace },
        { "the file holds fewer bytes than were written", writing("cut", 4096), ErrorCode::InvalidArgument },
    };
    const platform::FolderHandle folder = open_destination();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OutputSlot slot(folder, "c.bin");
        EXPECT_THAT(slot.write_new_file(row.write), IsError(row.code));
        // Also what the next row relies on: it wants the same name "c.bin" in an empty folder.
        EXPECT_TRUE(names().empty());
    }
}

// A finished temporary file comes in under the same naming rule as a new one, and its old name is
// gone afterwards.
TEST_F(OutputSlotTest, MovesInWithoutReplacing)
{
    testing::TempDir other;
    const std::string temp = other.write_text("frn_5", "new bytes");
    const platform::FolderHandle from = platform::FolderHandle::open(other.path()).value();
    touch(at("b.txt"));
    const platform::FolderHandle folder = open_destination();
    OutputSlot slot(folder, "b.txt");
    ASSERT_TRUE(slot.move_in(from, "frn_5").has_value());
    EXPECT_EQ(slot.path(), at("b_(1).txt"));
    EXPECT_EQ(read_text(at("b_(1).txt")), "new bytes");
    EXPECT_EQ(read_text(at("b.txt")), "old");
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(OutputSlotTest, FoldersAreEnteredWithoutFollowingLinks)
{
    testing::TempDir outside;
    // The link leads to a real folder, so following it would work and would create "Users" there.
    // The check that the outside folder is still empty shows that it was not followed.
    fs::create_symlink(outside.path(), at("E"));
    touch(at("F"));
    OutputFolders folders(open_destination());
    const std::vector<std::string> through_link { "E", "Users" };
    EXPECT_FALSE(folders.enter(through_link).has_value());
    const std::vector<std::string> through_file { "F", "x" };
    EXPECT_FALSE(folders.enter(through_file).has_value());
    EXPECT_TRUE(fs::is_empty(outside.path()));

    // None of these folders exist yet; entering makes each one on the way. The same object is used
    // after two refusals, which must not spoil it.
    const std::vector<std::string> made { "G", "Users", "ann" };
    const auto entered = folders.enter(made);
    ASSERT_TRUE(entered.has_value());
    EXPECT_EQ((*entered)->path(), at("G") / "Users" / "ann");
    EXPECT_TRUE(fs::is_directory(at("G") / "Users" / "ann"));
}

} // namespace
} // namespace quillmar::tasks
