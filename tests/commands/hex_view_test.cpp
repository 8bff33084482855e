// read_file_hex through the harness: windows of files the program knows, its exact lines, and the refusals.
#include "commands/hex_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include "command_world.h"
#include "support/empty_drive_table.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::testing {
namespace {

using namespace std::chrono_literals;

class HexView : public ::testing::Test {
protected:
    HexView() { env.set("XDG_DATA_HOME", data_home.path()); }

    CallOutcome read(const std::string& path, std::uint64_t offset, std::uint64_t length)
    {
        return world.harness.call(
            "read_file_hex", core::Json { { "path", path }, { "offset", offset }, { "length", length } }.dump());
    }

    /// A new folder scan of folder whose index holds one file with that recoverable path.
    void index_file_of_folder_scan(const std::string& folder, const std::string& recoverable_path)
    {
        auto guard = world.tasks.store().write();
        const std::string task_id = (*guard)->create_task("t", "quick", "folder", folder)->id;
        index::IndexItem item;
        // The item's texts are views: what they show outlives it.
        const std::string name = std::filesystem::path(recoverable_path).filename().string();
        const std::string tree_path = "/F/" + name;
        item.name = name;
        item.path = tree_path;
        item.category = "document";
        item.recoverable_path = recoverable_path;
        ASSERT_TRUE((*guard)->upsert_in_task_index(task_id, item));
    }

    /// A file below the program's work folder, where its exports go.
    std::string export_file(std::string_view name, const std::vector<std::uint8_t>& bytes)
    {
        return data_home.write_file("Quillmaren/work/tasks/t/preview_export/" + std::string(name), bytes);
    }

    TempDir data_home;
    ScopedEnv env;
    // No drive stands for the folders the tasks scan, so what a task may read is its folder and its work folder.
    EmptyDriveTable drives;
    CommandWorld world;
};

TEST_F(HexView, AnswersTheLinesOfOneWindow)
{
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0x41 + i % 16);
    const std::string path = export_file("frn_42", bytes);

    const core::Json all = read(path, 0, 10000).json();
    ASSERT_EQ(all.size(), 256u);
    EXPECT_EQ(all[1], "00000010  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|");
    const core::Json later = read(path, 4096, 17).json();
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].get<std::string>().substr(0, 8), "00001000");
    EXPECT_EQ(later[1], "00001010  41" + std::string(47, ' ') + "|A|");
    EXPECT_EQ(read(path, 9998, 16).json().size(), 1u);
    EXPECT_EQ(read(path, 0, 0).text, "[]");
    EXPECT_EQ(read(path, 10000, 16).text, "[]");
    EXPECT_EQ(read(path, std::uint64_t { 1 } << 63, 16).text, "seek: Invalid argument (os error 22)");
}

TEST_F(HexView, ReadsOnlyFilesTheProgramKnows)
{
    TempDir elsewhere;
    const std::string outside = elsewhere.write_text("notes.txt", "secret");
    const std::string refused = "open: not a file this program found or exported";
    EXPECT_EQ(read(outside, 0, 16).text, refused);
    EXPECT_EQ(
        read(data_home.path() + "/Quillmaren/work/../../" + std::filesystem::path(outside).filename().string(), 0, 16)
            .text,
        refused);

    index_file_of_folder_scan(elsewhere.path(), outside);
    EXPECT_EQ(read(outside, 0, 16).json().size(), 1u);
    EXPECT_EQ(read(outside + "/", 0, 16).text, refused) << "the text must match exactly";

    // A path a task's index names outside what that task scanned, as a loaded scan file may: what recovery and
    // the preview refuse, the hex view refuses too.
    TempDir other;
    const std::string unscanned = other.write_text("shadow", "secret");
    index_file_of_folder_scan(elsewhere.path(), unscanned);
    EXPECT_EQ(read(unscanned, 0, 16).text, refused);
}

// Answers show a byte that is no UTF-8 as U+FFFD, so a caller can name such a file only by that form; the bytes
// opened are the file's own, and a form that two names share names neither.
TEST_F(HexView, AFileWhoseNameIsNotUtf8IsReadByTheFormItIsShownIn)
{
    TempDir folder;
    const std::string bad = folder.write_text("bad\xff.txt", "bytes of bad");
    const std::string twin_a = folder.write_text("twin\xfa.txt", "a");
    const std::string twin_b = folder.write_text("twin\xfb.txt", "b");
    index_file_of_folder_scan(folder.path(), bad);
    index_file_of_folder_scan(folder.path(), bad);
    index_file_of_folder_scan(folder.path(), twin_a);
    index_file_of_folder_scan(folder.path(), twin_b);

    const core::Json lines = read(folder.path() + "/bad\uFFFD.txt", 0, 16).json();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].get<std::string>().ends_with("|bytes of bad|"));
    const std::string twins = folder.path() + "/twin\uFFFD.txt";
    EXPECT_EQ(read(twins, 0, 16).text,
        "open: " + twins + " names more than one file, whose names differ in bytes that are no text");
}

TEST_F(HexView, AFifoAnswersAtOnce)
{
    const std::string folder = std::filesystem::path(export_file("x", { 1 })).parent_path().string();
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto answer = world.harness.invoke(
        "read_file_hex", core::Json { { "path", fifo }, { "offset", 0 }, { "length", 16 } }.dump());
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get().text, "open: not a regular file");
}

} // namespace
} // namespace quillmar::testing
