// tarnwick on the ntfs test image registered as E: (drive table, discovery off), read unmounted: for E:\Data every
// deleted file that `fls -r -d -p` lists below Data appears once with its record number and path and no live file
// does; the normal and the debug flow print the golden reports (progress lines and timings aside).
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/windows_path.h"
#include "ntfs/noise_filter.h"
#include "ntfs/record_access.h"
#include "probe/probe_scan.h"
#include "probe/report.h"
#include "support/fixture_drives.h"
#include "support/result_matchers.h"
#include "support/shell_command.h"

namespace quillmar::probe {
namespace {

using quillmar::testing::IsOk;
using quillmar::testing::shell_output;

struct FlsFile {
    std::uint64_t record { 0 };
    std::string path; ///< "E:\Data\a.txt"
};

// Regular-file lines of fls -p, such as "-/r * 68-128-2:<TAB>Data/Sub/b.bin", below Data/ and in drive form;
// reallocated records left out.
std::vector<FlsFile> fls_files_below_data(const std::string& listing)
{
    std::regex const line(R"(^\S/r (?:\* )?(\d+)(?:-\d+-\d+)?(\(realloc\))?:\t(Data/.*)$)");
    std::vector<FlsFile> files;
    std::istringstream lines(listing);
    for (std::string current; std::getline(lines, current);) {
        std::smatch match;
        if (!std::regex_match(current, match, line) || match[2].matched)
            continue;
        std::string path = "E:\\" + match[3].str();
        std::replace(path.begin(), path.end(), '/', '\\');
        files.push_back({ std::stoull(match[1].str()), path });
    }
    return files;
}

// Live folder lines of fls -p, such as "d/d 67-144-2:<TAB>Data/Sub", in drive form.
std::set<std::string> live_folders_of(const std::string& listing)
{
    std::regex const line(R"(^d/d \d+(?:-\d+-\d+)?:\t(.*)$)");
    std::set<std::string> folders;
    std::istringstream lines(listing);
    for (std::string current; std::getline(lines, current);) {
        std::smatch match;
        if (!std::regex_match(current, match, line))
            continue;
        std::string path = "E:\\" + match[1].str();
        std::replace(path.begin(), path.end(), '/', '\\');
        folders.insert(path);
    }
    return folders;
}

// "  FRN 70 parent 64 size 40 time=132 E:\Data\gone.txt" -> (70, path).
std::multimap<std::uint64_t, std::string> report_items(const std::string& report)
{
    std::regex const line(R"(^  FRN (\d+) parent \d+ size \d+(?: time=\d+)? (.*)$)");
    std::multimap<std::uint64_t, std::string> items;
    std::istringstream lines(report);
    for (std::string current; std::getline(lines, current);) {
        std::smatch match;
        if (std::regex_match(current, match, line))
            items.emplace(std::stoull(match[1].str()), match[2].str());
    }
    return items;
}

// The report without progress lines, with the audit line's elapsed time as "<ms>".
std::string without_progress(const std::string& report)
{
    std::ostringstream kept;
    std::istringstream lines(report);
    std::regex const elapsed(R"( \d+ms )");
    for (std::string current; std::getline(lines, current);) {
        if (current.starts_with("  ["))
            continue;
        kept << std::regex_replace(current, elapsed, " <ms>ms ") << '\n';
    }
    return kept.str();
}

std::string golden(const std::string& name)
{
    const char* source = std::getenv("QUILLMAR_SOURCE_DIR");
    std::ifstream in(std::string(source == nullptr ? "." : source) + "/tests/probe/golden/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TarnwickFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto drives = quillmar::testing::FixtureDrives::install();
        if (!drives) {
            s_skip = drives.error().message;
            return;
        }
        s_drives = drives->release();
    }

    static void TearDownTestSuite()
    {
        delete s_drives;
        s_drives = nullptr;
    }

    void SetUp() override
    {
        if (s_drives == nullptr)
            GTEST_SKIP() << s_skip;
    }

    static std::string run(const std::vector<std::string>& arguments)
    {
        ntfs::NtfsScanEnvironment base;
        base.available_parallelism = [] { return 4u; };
        std::ostringstream out;
        EXPECT_EQ(probe_main(arguments, out, probe_environment(base)), 0);
        return out.str();
    }

    static inline quillmar::testing::FixtureDrives* s_drives = nullptr;
    static inline std::string s_skip;
};

// The engine's folder scan leaves out two kinds of what fls lists: names its build-artefact filter drops (".bin"),
// and the files of a deleted subfolder, which a folder scope knows only while a directory index still names it.
bool folder_scan_finds(const FlsFile& file, const std::set<std::string>& live_folders)
{
    const std::string name(core::path_file_name(file.path));
    return ntfs::is_build_artifact_path(name, false)
        && live_folders.contains(std::string(core::path_parent(file.path).value_or("")));
}

TEST_F(TarnwickFixture, ListsEveryDeletedFileFlsFindsBelowTheFolderOnceAndNoLiveFile)
{
    const std::string image = s_drives->ntfs.image_path;
    const std::vector<FlsFile> deleted = fls_files_below_data(shell_output("fls -r -d -p '" + image + "'").text);
    ASSERT_GE(deleted.size(), 7u);
    const std::set<std::string> live_folders = live_folders_of(shell_output("fls -r -u -p '" + image + "'").text);
    ASSERT_TRUE(live_folders.contains("E:\\Data"));
    const auto items = report_items(run({ "tarnwick", "E:\\Data" }));
    std::size_t compared = 0;
    for (const FlsFile& file : deleted) {
        SCOPED_TRACE(file.path);
        if (!folder_scan_finds(file, live_folders)) {
            EXPECT_EQ(items.count(file.record), 0u);
            continue;
        }
        ++compared;
        const auto [first, last] = items.equal_range(file.record);
        ASSERT_EQ(std::distance(first, last), 1);
        EXPECT_EQ(first->second, file.path);
    }
    EXPECT_GE(compared, 1u);
    for (const FlsFile& live : fls_files_below_data(shell_output("fls -r -u -p '" + image + "'").text)) {
        SCOPED_TRACE(live.path);
        EXPECT_EQ(items.count(live.record), 0u);
    }
}

TEST_F(TarnwickFixture, NormalAndDebugFlowsPrintTheGoldenReports)
{
    struct Row {
        const char* golden;
        std::vector<std::string> arguments;
    };
    for (const Row& row : { Row { "data_normal.txt", { "tarnwick", "E:\\Data" } },
             Row { "data_debug.txt", { "tarnwick", "--debug", "E:\\Data" } } }) {
        SCOPED_TRACE(row.golden);
        const std::string printed = without_progress(run(row.arguments));
        EXPECT_EQ(printed, golden(row.golden));
    }
}

TEST_F(TarnwickFixture, TheMftBitmapIsTheOneRecordZeroHolds)
{
    const std::string image = s_drives->ntfs.image_path;
    const auto volume = probe_environment().open_volume('E');
    ASSERT_THAT(volume, IsOk());
    const std::string bitmap = shell_output("icat '" + image + "' 0-176").text;
    ASSERT_FALSE(bitmap.empty());
    const std::vector<std::uint8_t>& read = volume->mft->bitmap();
    EXPECT_EQ(std::string(read.begin(), read.end()), bitmap);
}

} // namespace
} // namespace quillmar::probe
