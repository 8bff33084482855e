// The folder and volume scans' whole results, item for item and text for text, stay as recorded in tests/ntfs/golden
// on the byte-built volumes and the fixture images: a change that makes the scans faster or tidier must not change
// what they report, in what order, with which progress texts and audit counters. After an intended change of
// results, QUILLMAR_RECORD_SCAN_RESULTS=1 writes the golden files anew (review their diff).
#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "corner_case_volume.h"
#include "ntfs/deleted_scans.h"
#include "scan_test_volume.h"
#include "support/fixture_drives.h"
#include "support/ntfs_scan_transcript.h"
#include "support/text_files.h"

namespace quillmar::ntfs {
namespace {

enum class Source { CornerCases, SmallVolume, Fixtures };
enum class Scan { Folder, Volume };

// One scan and the golden file that holds its transcript. The path's drive letter has to be one
// that the source provides.
struct ResultCase {
    const char* golden;
    Source source;
    Scan scan;
    const char* path;
    bool thorough;
};

// Quick and thorough runs of the same path have separate golden files because their results may
// differ. A new row needs its file recorded before EqualTheRecordedResults can pass.
constexpr ResultCase result_cases[] = {
    { "corner_volume_quick", Source::CornerCases, Scan::Volume, "E:\\", false },
    { "corner_volume_thorough", Source::CornerCases, Scan::Volume, "E:\\", true },
    { "corner_docs_quick", Source::CornerCases, Scan::Folder, "E:\\Docs", false },
    { "corner_docs_thorough", Source::CornerCases, Scan::Folder, "E:\\Docs", true },
    { "corner_archive_thorough", Source::CornerCases, Scan::Folder, "E:\\Archive", true },
    { "small_volume_quick", Source::SmallVolume, Scan::Volume, "E:\\", false },
    { "small_volume_thorough", Source::SmallVolume, Scan::Volume, "E:\\", true },
    { "small_data_quick", Source::SmallVolume, Scan::Folder, "E:\\Data", false },
    { "small_data_thorough", Source::SmallVolume, Scan::Folder, "E:\\Data", true },
    { "ntfs_volume_quick", Source::Fixtures, Scan::Volume, "E:\\", false },
    { "ntfs_volume_thorough", Source::Fixtures, Scan::Volume, "E:\\", true },
    { "ntfs_data_quick", Source::Fixtures, Scan::Folder, "E:\\Data", false },
    { "ntfs_data_thorough", Source::Fixtures, Scan::Folder, "E:\\Data", true },
    { "ntfs_many_thorough", Source::Fixtures, Scan::Folder, "E:\\Many", true },
    { "disk_volume_quick", Source::Fixtures, Scan::Volume, "G:\\", false },
    { "disk_volume_thorough", Source::Fixtures, Scan::Volume, "G:\\", true },
};

std::string golden_path(const ResultCase& row)
{
    return std::string(QUILLMAR_NTFS_GOLDEN_DIR) + "/" + row.golden + ".txt";
}

// Only the exact value 1 turns recording on; unset, empty or "true" leaves the test comparing.
bool recording()
{
    const char* value = std::getenv("QUILLMAR_RECORD_SCAN_RESULTS");
    return value != nullptr && std::string(value) == "1";
}

// The volumes are built once for the suite and shared by its tests, so a scan must leave them as
// it found them. The members are static because gtest creates a new fixture object for each test.
class ScanResults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_corner = new testing::CornerCaseVolume();
        s_small = new testing::ScanTestVolume();
        // Missing fixture images are no failure at this point: s_drives stays null and the message
        // is kept for the skip text. release() gives up ownership, so TearDownTestSuite has to
        // delete the pointer.
        auto drives = quillmar::testing::FixtureDrives::install();
        if (drives)
            s_drives = drives->release();
        else
            s_fixtures_missing = drives.error().message;
    }

    static void TearDownTestSuite()
    {
        delete s_corner;
        delete s_small;
        // Null when the images were missing, in which case delete does nothing.
        delete s_drives;
        s_corner = nullptr;
        s_small = nullptr;
        s_drives = nullptr;
    }

    static NtfsScanEnvironment environment_of(Source source)
    {
        switch (source) {
        case Source::CornerCases:
            return s_corner->environment();
        case Source::SmallVolume:
            return s_small->environment();
        // The fixture images are reached through the drives that FixtureDrives installed, so the
        // scan gets a default environment without a device mapping of its own.
        case Source::Fixtures:
            return {};
        }
        // Reached by no enumerator; it gives the function a result for a value outside the
        // enumeration.
        return {};
    }

    // Runs the row's scan and returns all it sent as one text. Both kinds of scan take the same
    // arguments, so the row decides nothing but which function is called.
    static std::string transcript(const ResultCase& row)
    {
        const NtfsScanEnvironment environment = environment_of(row.source);
        return quillmar::testing::transcript_of([&](NtfsScanSender& sender) {
            return row.scan == Scan::Volume
                ? scan_volume_deleted(row.path, std::chrono::hours(1), row.thorough, sender, environment)
                : scan_folder_deleted(row.path, std::chrono::hours(1), row.thorough, sender, environment);
        });
    }

    static inline testing::CornerCaseVolume* s_corner = nullptr;
    static inline testing::ScanTestVolume* s_small = nullptr;
    static inline quillmar::testing::FixtureDrives* s_drives = nullptr;
    static inline std::string s_fixtures_missing;
};

TEST_F(ScanResults, EqualTheRecordedResults)
{
    for (const ResultCase& row : result_cases) {
        SCOPED_TRACE(row.golden);
        // Passes over this row alone, so the byte-built volumes are still compared on a machine
        // without the images.
        if (row.source == Source::Fixtures && s_drives == nullptr)
            continue;
        std::string const actual = transcript(row);
        if (recording()) {
            // Binary mode keeps line ends as they are in the transcript, so recorded files match
            // on any platform. The temporary stream is flushed and closed at the end of the
            // statement.
            std::ofstream(golden_path(row), std::ios::binary) << actual;
            continue;
        }
        std::string const expected = quillmar::testing::read_text(golden_path(row));
        // A missing golden file and an empty one are treated alike, and either ends the test. A
        // mere difference, checked next, lets the remaining rows run.
        ASSERT_FALSE(expected.empty()) << "no golden file " << golden_path(row);
        EXPECT_EQ(actual, expected);
    }
    // Comes after the loop so that the other rows have already been checked. A failure among them
    // still counts, as gtest reports a test as skipped only if nothing in it failed. When
    // recording, the fixture rows' files are then left as they were.
    if (s_drives == nullptr)
        GTEST_SKIP() << "the rows of the fixture images did not run: " << s_fixtures_missing;
}

// Scans the same volume twice and compares the texts, which exposes results that depend on thread
// timing or hash order. It needs no golden file and covers the three thorough rows of the
// corner-case volume.
TEST_F(ScanResults, RepeatFromRunToRun)
{
    for (const ResultCase& row : result_cases) {
        if (row.source != Source::CornerCases || !row.thorough)
            continue;
        SCOPED_TRACE(row.golden);
        EXPECT_EQ(transcript(row), transcript(row));
    }
}

} // namespace
} // namespace quillmar::ntfs
