// The preview's export attempts by inode reference form, with recording exporters: which run, in which order,
// into which file, asking for how many bytes.
#include "commands/preview_export.h"

#include <gtest/gtest.h>

#include "recording_exporters.h"
#include "support/temp_dir.h"

namespace quillmar::testing {
namespace {

using commands::PreviewExportRequest;

// Each test builds a request here, passes it with a temporary folder and a RecordingExporters to
// export_for_preview, and then reads back the recorded lines. A recorder kind without content
// fails, so the first test sees the whole chain of fallbacks for each inode form. The second test
// gives content to chosen kinds to find where the chain ends. Drive letter and display name are
// fixed, and the default limit of 2048 is the number that closes most expected byte counts.
PreviewExportRequest request_for(std::string inode, std::uint64_t byte_limit = 2048, bool capped = false)
{
    PreviewExportRequest request;
    request.letter = 'E';
    request.inode = std::move(inode);
    request.byte_limit = byte_limit;
    request.capped_ntfs_route = capped;
    request.display_name = "a.txt";
    return request;
}

TEST(PreviewExport, TriesTheRoutesOfEachReferenceInOrder)
{
    struct Row {
        const char* name;
        PreviewExportRequest request;
        std::vector<std::string> expected;
    };
    // An expected line is the exporter kind, its arguments and the export file's name. The count
    // asked for is the key's size capped by the limit: fat32:5:100 asks 100 and fat32:7:5000 with
    // limit 1000 asks 1000, while the file name keeps the key's own 5000.
    const Row rows[] = {
        { "dashed address: icat as NTFS, as exFAT, then as another address", request_for("5-128-1"),
            { R"(icat_ntfs \\.\E: 5-128-1 2048 icat_5_128_1)", R"(icat_exfat \\.\E: 5-128-1 2048 icat_5_128_1)",
                R"(icat_exfat \\.\E: 5-128-1 2048 icat_exfat_5_128_1)" } },
        { "decimal: the whole NTFS record, icat on the disk, then as an address", request_for("42"),
            { "ntfs E 42 frn_42", "icat_ntfs_disk E 42 2048 frn_42", R"(icat_exfat \\.\E: 42 2048 icat_exfat_42)" } },
        { "decimal with a plus sign is no Sleuth Kit address", request_for("+42"),
            { "ntfs E 42 frn_42", "icat_ntfs_disk E 42 2048 frn_42" } },
        { "decimal of an archive: straight to the capped route", request_for("42", 2048, true),
            { "icat_ntfs_disk E 42 2048 frn_42", R"(icat_exfat \\.\E: 42 2048 icat_exfat_42)" } },
        { "FAT32 key asks its size below the limit", request_for("fat32:5:100"), { "fat32 E 5 100 fat_5_100" } },
        { "FAT32 key of size 0 asks the limit", request_for("fat32:5:0", 300), { "fat32 E 5 300 fat_5_0" } },
        { "FAT32 key above the limit", request_for("fat32:7:5000", 1000), { "fat32 E 7 1000 fat_7_5000" } },
        { "exFAT key", request_for("exfat:nc:10:2:500"), { "exfat E 10 2 500 nc a.txt exfat_10_2_500" } },
        { "exFAT key without a second number", request_for("exfat:fat:9:4096", 2048),
            { "exfat E 9 0 2048 fat a.txt exfat_9_0_4096" } },
        { "exFAT key with a valid length", request_for("exfat:nc:10:0:5000:100"),
            { "exfat E 10 0 2048 nc a.txt valid 100 exfat_10_0_5000" } },
        { "a malformed key is no route", request_for("fat32:x:1"), {} },
        { "a lone dash: both icat attempts, no address", request_for("-"),
            { R"(icat_ntfs \\.\E: - 2048 icat__)", R"(icat_exfat \\.\E: - 2048 icat__)" } },
        { "nothing readable", request_for("*"), {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder and recorder for each row keep one row's files and lines out of the next.
        TempDir folder;
        RecordingExporters exporters;
        // With no content set, each attempted export fails, so the result is nullopt and no route
        // is hidden by an earlier success.
        EXPECT_EQ(commands::export_for_preview(row.request, folder.path(), exporters), std::nullopt);
        EXPECT_EQ(exporters.lines(), row.expected);
    }
}

TEST(PreviewExport, StopsAtTheFirstNonEmptyFile)
{
    TempDir folder;
    RecordingExporters exporters;
    exporters.content["ntfs"] = ""; // success with nothing written goes on
    exporters.content["icat_ntfs_disk"] = "data";
    const auto produced = commands::export_for_preview(request_for("42"), folder.path(), exporters);
    ASSERT_TRUE(produced);
    EXPECT_EQ(produced->filename(), "frn_42");
    // The two are ntfs and icat_ntfs_disk; the third route for "42", icat_exfat, is not tried once
    // a file has data.
    EXPECT_EQ(exporters.lines().size(), 2u);

    RecordingExporters whole;
    // The ntfs exporter is given no byte limit, so the recorder writes all 10000 bytes and the cut
    // to 2048 has to come from export_for_preview.
    whole.content["ntfs"] = std::string(10000, 'x');
    const auto cut = commands::export_for_preview(request_for("42"), folder.path(), whole);
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::filesystem::file_size(*cut), 2048u) << "the whole-record export is cut to the preview's cap";

    RecordingExporters without_icat;
    // A dashed address has only icat routes, so without a located icat no exporter is called at
    // all.
    without_icat.icat.reset();
    EXPECT_FALSE(commands::export_for_preview(request_for("5-128-1"), folder.path(), without_icat));
    EXPECT_TRUE(without_icat.lines().empty());
}

} // namespace
} // namespace quillmar::testing
