/*
 * Checks the audit's printed output at two levels. The print functions get hand-made results and
 * debug figures, and their text is compared whole. The complete program then runs on a small scan
 * volume through run_probe, where the order of heading, progress lines, debug views and report
 * matters as much as the wording.
 */
#include "probe/report.h"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe/probe_scan.h"
#include "scan_test_volume.h"

namespace quillmar::probe {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Volume = ntfs::testing::ScanTestVolume;

// Sets just the fields that an item line prints; the rest keep their defaults.
ntfs::DeletedEntry item(
    std::uint64_t frn, std::uint64_t parent, std::uint64_t size, std::optional<std::uint64_t> time, std::string path)
{
    ntfs::DeletedEntry entry;
    entry.frn = frn;
    entry.parent_frn = parent;
    entry.size = size;
    entry.time = time;
    entry.path = std::move(path);
    return entry;
}

TEST(ProbeReport, PrintsTextNoteLegendTotalAndItems)
{
    struct Row {
        const char* name;
        ntfs::FolderScanOutput output;
        std::string printed;
    };
    const std::string legend
        = "     (LogFile=recent delete txn; Pending=deferred MFT; Unconfirmed=USN hint not flushed; Cache=session MFT "
          "cache)\n";
    // Without a note the MFT line is left out, and a failure note gets no legend, while pending=
    // alone is enough to bring it. The administrator hint appears just where the item list is
    // empty. An item without a time loses the whole time= part instead of printing a zero.
    const Row rows[] = {
        { "an early stop", { {}, "Cannot identify drive letter", std::nullopt },
            "USN: Cannot identify drive letter\nTotal 0 paths (deduplicated by FRN|path)\n"
            "Hint: if just Shift+Deleted, run as Administrator\n" },
        { "a failure note has no legend", { {}, "t", "MFT failed: denied" },
            "USN: t\nMFT: MFT failed: denied\nTotal 0 paths (deduplicated by FRN|path)\n"
            "Hint: if just Shift+Deleted, run as Administrator\n" },
        { "an audit note and items with and without a time",
            { { item(70, 64, 4096, 132, "E:\\Data\\gone.txt"), item(100, 64, 0, std::nullopt, "E:\\Data\\b c.txt") },
                "t", "MFT Audit: LogFile=0 pending=0" },
            "USN: t\nMFT: MFT Audit: LogFile=0 pending=0\n" + legend
                + "Total 2 paths (deduplicated by FRN|path)\n  FRN 70 parent 64 size 4096 time=132 E:\\Data\\gone.txt\n"
                  "  FRN 100 parent 64 size 0 E:\\Data\\b c.txt\n" },
        { "either word calls the legend", { {}, "t", "pending=3" },
            "USN: t\nMFT: pending=3\n" + legend
                + "Total 0 paths (deduplicated by FRN|path)\nHint: if just Shift+Deleted, run as Administrator\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ostringstream out;
        print_scan_report(out, row.output);
        EXPECT_EQ(out.str(), row.printed);
    }
}

TEST(ProbeReport, DebugViewsPrintTheirFiguresOrTheirFailure)
{
    std::ostringstream out;
    UsnDebugReport usn;
    usn.dir_frn = 64;
    // The low 48 bits of an NTFS file reference are the record number and the upper 16 the
    // sequence number, so this is record 0x40 = 64 with sequence 3, in line with dir_frn.
    usn.dir_ref = 0x3000000000040;
    usn.first_usn = 0;
    usn.next_usn = 4096;
    usn.parsed = 2;
    // Two parsed records with no parent match still bring the note, so it depends on matches and
    // not on whether the journal held anything.
    print_usn_debug(out, usn);
    print_usn_debug(out, core::fail(core::ErrorCode::Io, "Cannot open volume"));
    MftDebugReport mft;
    mft.first = 0;
    mft.end = 32832;
    print_mft_debug(out, mft);
    // The printed ParentMatch is the number of lines, so one line turns 0 into 1 and removes the
    // note that the first print of the same report had.
    mft.lines = { "FRN 70 (free) name=gone.txt size=4096" };
    mft.free_records = 1;
    print_mft_debug(out, mft);
    print_mft_debug(out, core::fail(core::ErrorCode::Io, "Cannot open volume"));
    // All five prints share one stream, so this also fixes that each ends its own last line. A
    // failure prints its message but not its error code.
    EXPECT_EQ(out.str(),
        "USN  Dir FRN=64 ref=0x3000000000040  Journal 0..4096\n"
        "     Parsed=2  DeleteReason=0  ParentMatch=0  Accepted=0  UnpairedV4=0\n"
        "     Note: no delete records with 'parent dir = this folder' in current USN journal segment (journal advances "
        "with other writes on E:, old Shift+Delete entries may be overwritten)\n"
        "USN query failed: Cannot open volume\n"
        "MFT  Scanned FRN 0..32832  FreeRecords=0  ParentMatch=0 entries\n"
        "     Note: no $FILE_NAME with parent dir = this folder in nearby MFT (slot reused, or recently deleted still "
        "IN_USE with path still existing \u2014 retry as admin right after Shift+Delete)\n"
        "MFT  Scanned FRN 0..32832  FreeRecords=1  ParentMatch=1 entries\n"
        "     FRN 70 (free) name=gone.txt size=4096\n"
        "MFT query failed: Cannot open volume\n");
}

// Runs the whole program on a new volume, so no call sees what an earlier one left. The first
// argument takes the place of the program name, and status may be null when just the text matters.
std::string run_probe(const std::vector<std::string>& arguments, int* status = nullptr)
{
    const Volume volume;
    ntfs::NtfsScanEnvironment base = volume.environment();
    // A fixed thread count keeps the run independent of the machine's processors.
    base.available_parallelism = [] { return 2u; };
    std::ostringstream out;
    const int code = probe_main(arguments, out, probe_environment(base));
    if (status != nullptr)
        *status = code;
    return out.str();
}

TEST(ProbeReport, NormalFlowHeadsTheScanOfTheFolder)
{
    // Starts at a value other than the expected 0, so the check cannot pass without the program's
    // own status.
    int status = -1;
    const std::string printed = run_probe({ "tarnwick", "E:\\Data" }, &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(printed,
        ::testing::StartsWith(
            "Probing NTFS deleted under: E:\\Data\nHint: only lists Shift+Delete in this folder and "
            "subfolders (parent dir FRN within directory tree scope)\n  [0/1] Locating directory...\n"));
    // The directory index counts its directories: the last of two prints with its step.
    EXPECT_THAT(
        printed, HasSubstr("\n  [0/2] Phase 1 Directory index FRN=64\n  [1/2] Phase 1 Directory index FRN=66\n"));
    // Both late stages are announced in order and directly before the report, so no progress line
    // may come between them and the USN line.
    EXPECT_THAT(
        printed, HasSubstr("  [0/1] 阶段4 $LogFile 事务（刚删）\n  [0/1] 阶段5 延迟 MFT 重试（缓存落盘）\nUSN: "));
    // The small volume has no change journal; the outcome quotes the query's error.
    EXPECT_THAT(printed,
        HasSubstr(
            "\nUSN: 读取删除日志失败:QUERY_USN_JOURNAL: The volume change journal is not active.\nMFT: MFT Audit: "
            "folder=E:\\Data "));
    // The item without a time stands before the dated one. Matching the end of the output also
    // rules out the administrator hint, which must not follow a list with items.
    EXPECT_THAT(printed,
        ::testing::EndsWith(
            "Total 2 paths (deduplicated by FRN|path)\n  FRN 72 parent 66 size 4096 E:\\Data\\Old\\inner.txt\n"
            "  FRN 70 parent 64 size 4096 time=130604389193744384 E:\\Data\\gone.txt\n"));
    EXPECT_THAT(printed, Not(HasSubstr("live.txt")));
    EXPECT_THAT(printed, Not(HasSubstr("Debug")));
}

TEST(ProbeReport, RootNoteEmptyFolderAndDebugWarning)
{
    EXPECT_THAT(run_probe({ "tarnwick", "E:" }), HasSubstr("\nNote: volume root won't list Shift+Delete"));
    EXPECT_THAT(run_probe({ "tarnwick", "E:\\Data" }), Not(HasSubstr("Note: volume root")));
    // The exact comparison shows that an empty folder stops before the scan: not even the progress
    // line for locating the directory appears.
    EXPECT_EQ(run_probe({ "tarnwick", "" }),
        "Probing NTFS deleted under: \nHint: only lists Shift+Delete in this folder and subfolders (parent dir FRN "
        "within directory tree scope)\nUSN: Cannot identify drive letter\nTotal 0 paths (deduplicated by FRN|path)\n"
        "Hint: if just Shift+Deleted, run as Administrator\n");
    // A missing folder warns but does not end the run. Both debug views fail with their own
    // message, and the merged scan still starts and reports its own error.
    const std::string missing = run_probe({ "tarnwick", "--debug", "E:\\Missing" });
    EXPECT_THAT(missing,
        ::testing::StartsWith(
            "Warning: \"E:\\Missing\" is not a valid directory\n=== Debug: E:\\Missing ===\n\nUSN query "
            "failed: "));
    EXPECT_THAT(missing, HasSubstr("\nMFT query failed: "));
    EXPECT_THAT(
        missing, HasSubstr("\n=== Recoverable items in this folder (USN + MFT merged) ===\n\n  [0/1] Locating"));
    EXPECT_THAT(missing, HasSubstr("USN: Cannot locate directory: "));
    EXPECT_THAT(run_probe({ "tarnwick", "--debug", "E:\\Data" }), Not(HasSubstr("Warning")));
}

TEST(ProbeReport, AnUnwritableOutputEndsWithAFailureStatus)
{
    const Volume volume;
    std::ostringstream out;
    // With badbit set, the stream refuses each write from the start. The empty folder keeps the
    // run short, as it ends before a scan, and the check asks for any status but 0.
    out.setstate(std::ios::badbit);
    EXPECT_NE(probe_main({ "tarnwick", "" }, out, probe_environment(volume.environment())), 0);
}

} // namespace
} // namespace quillmar::probe
