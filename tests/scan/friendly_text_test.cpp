/*
 * Pins the wording that turns raw scan and recovery texts into ones a user can read, as tables of
 * input and exact output. A progress text is matched against an ordered list of rules, and what
 * matches none of the fixed sentences falls through to the glossary of friendly_terms. Texts of
 * several parts are split, and each part is reworded before they are joined again. Phase labels
 * and recovery errors have entry points of their own, and recovery errors also end in the
 * glossary. Since order decides many results, a change to one rule can alter rows named for
 * another.
 */
#include "scan/friendly_text.h"

#include <gtest/gtest.h>

namespace quillmar::scan {
namespace {

// Shared by the tables whose expected value is always a text; the name goes into SCOPED_TRACE, so
// a failure tells which row it was.
struct Row {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(FriendlyText, ProgressRulesInOrder)
{
    // Several rows exist for the order alone. "Read-only volume open" takes rule 6, but the same
    // start with "via fls" is passed on to rule 15. "fls parsed 12 entries" is kept by rule 5,
    // before rule 15 could replace it. Machine forms are returned unchanged even when they name
    // NTFS, which the glossary would otherwise turn into "disk". Of the tail after a middle dot, "
    // · 3/10 · 12" with the seconds sign survives whole, while "3/10" alone or "4.3s" is dropped.
    const Row rows[] = {
        { "white space only", " \t\u3000 ", "" },
        { "kept prefix Paused", "Paused by user", "Paused by user" },
        { "kept prefix 【", "\u3010anything MFT\u3011", "\u3010anything MFT\u3011" },
        { "machine form summary", "SCAN_COMPLETE|carved_found|0|0|10|0", "SCAN_COMPLETE|carved_found|0|0|10|0" },
        { "machine form message", "MSG|flsNoDeletedItems", "MSG|flsNoDeletedItems" },
        { "machine form phase naming NTFS", "PHASE|scanPhasePrepare|D:\\|NTFS \u2014 Metadata",
            "PHASE|scanPhasePrepare|D:\\|NTFS \u2014 Metadata" },
        { "trimmed before the prefix test", "  Starting scan...  ", "Starting scan..." },
        { "seconds detail kept", "Opening volume (read-only) \u00B7 3/10 \u00B7 12\u79D2",
            "Opening disk... \u00B7 3/10 \u00B7 12\u79D2" },
        { "tail without seconds is no detail", "Opening volume (read-only) \u00B7 3/10", "Opening disk..." },
        { "English seconds are no detail", "Opening volume (read-only)... \u00B7 4.3s", "Opening disk..." },
        { "rule 1", "Building volume directory FRN index...", "Analyzing directory structure..." },
        { "rule 2", "Whole folder deleted: 3", "Identifying deleted folders..." },
        { "rule 3", "Cluster allocation check", "Inferring file data locations..." },
        { "rule 5 keeps fls texts", "fls parsed 12 entries", "fls parsed 12 entries" },
        { "rule 6", "Read-only volume open", "Preparing scan..." },
        { "rule 6 with fls goes to rule 15", "Read-only volume via fls", "Reading filesystem deletion records..." },
        { "rule 7", "Locating directory...", "Locating scan directory..." },
        { "rule 8 usn failure", "USN enumeration failed",
            "Failed to read deletion log (try running as Administrator)" },
        { "rule 8 usn found", "Querying USN: USN found 4 deletions", "Deleted records found in change log" },
        { "rule 8 other usn text through the glossary", "USN journal read", "activity log journal read" },
        { "rule 9", "Recycle Bin 3/25 (example: x.txt)", "Recycle Bin 3/25 (example: x.txt)" },
        { "rule 10", "Enumerating files: 2000", "Enumerating files: 2000" },
        { "rule 11", "Logical recovery index saved", "Deleted file index written..." },
        { "rule 12", "x \u3010y\u3011 \u2014 z", "x \u3010y\u3011 \u2014 z" },
        { "rule 13", "Parallel scan of 8 slices", "Parallel scan of 8 slices" },
        { "rule 14", "fls indexed 20", "fls indexed 20" },
        { "rule 15", "TSK listing", "Reading filesystem deletion records..." },
        { "rule 16", "Skipping built-in engine", "Metadata scan complete, finalizing..." },
        { "rule 17", "icat export of 42", "Extracting file content..." },
        { "rule 18", "ddrescue pass 1", "Creating disk image (this may take a while)..." },
        { "rule 19 found", "TestDisk found 3 partition(s) for analysis", "Analyzing disk partitions..." },
        { "rule 19 missing", "TestDisk not found, skipping partition analysis", "Analyzing disk partitions..." },
        { "rule 20", "Strict\u2192relaxed filter", "Deep scan mode..." },
        { "rule 20 both words", "Strict mode is relaxed now", "Deep scan mode..." },
        { "rule 21", "Permanently deleted: indexed 3 (candidates 3)\uFF1BUSN found 2",
            "Permanently deleted: indexed 3 (candidates 3); Deleted records found in change log" },
        { "rule 22", "Indexed deleted entries", "Saving deleted file list..." },
        { "rule 23", "\u9636\u6BB52 \u6574\u5939", "Scanning deleted folders..." },
        { "rule 24", "Reading $MFT records", "Scanning deleted files..." },
        { "rule 25 glossary", "2 carved files", "2 deep recovery files" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(friendly_progress_text(row.text), row.expected);
    }
}

TEST(FriendlyText, PhaseLabels)
{
    // The longer texts must be tested before the shorter ones they contain: the timeout and
    // failure rows both begin with the same characters as the plain MFT scan row and would
    // otherwise get its label. The first phase marker needs the directory index words beside it;
    // alone it has no label, while the third phase marker is enough by itself.
    const struct {
        const char* text;
        // nullopt means that the text is no known phase. The caller gets no label then, not the
        // input back.
        std::optional<std::string> label;
    } rows[] = {
        { "\u9636\u6BB51 \u76EE\u5F55\u7D22\u5F15", "Scanning deleted files (building paths)..." },
        { "\u9636\u6BB51 only", std::nullopt },
        { "\u9636\u6BB53", "Deep search for deleted files..." },
        { "\u5168\u76D8 scan", "Searching entire disk for deleted files..." },
        { "LogFile pass", "Confirming recent deletions..." },
        { "MFT \u626B\u63CF\u8D85\u65F6", "Scan taking longer than expected, still processing..." },
        { "MFT \u626B\u63CF\u5931\u8D25", "Scan failed (please run as Administrator)" },
        { "MFT \u626B\u63CF", "Scanning deleted files..." },
        { "MFT \u6536\u5C3E", "Completing deleted file scan..." },
        { "PhotoRec", "Performing deep data recovery..." },
        { "TestDisk", "Analyzing disk partitions..." },
        { "nothing known", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(friendly_phase_label(row.text), row.label);
    }
}

TEST(FriendlyText, GlossaryAppliesEveryReplacementInOrder)
{
    // USN becomes "activity log" and the three file system names become "disk" each, while FRN and
    // IOCTL leave no word behind: "activity log" is followed straight by the three disks, and
    // those by x. LogFile gives the same words with or without its dollar sign. The blanks at both
    // ends are trimmed.
    EXPECT_EQ(friendly_terms("  TSK fls $LogFile LogFile $MFT MFT USN FRN NTFS FAT32 exFAT IOCTL x  "),
        "directory scan system log system log file system metadata activity log disk disk disk x");
    // Both spellings of PhotoRec are covered, so the replacement does not depend on the capitals.
    EXPECT_EQ(friendly_terms("PhotoRec photorec TestDisk ddrescue \u5F7B\u5E95\u5220\u9664"),
        "deep recovery deep recovery disk analysis disk image Permanent Delete");
    // Two blanks become one in a single pass, so three become two.
    EXPECT_EQ(friendly_terms("a   b"), "a  b");
}

TEST(FriendlyText, MultiPartTexts)
{
    // A full-width separator comes out as a semicolon and a blank. In the row with two semicolons
    // the second one, followed by a blank, is the separator; the first stays with the front part,
    // which gives "2;" and then "; ". When cutting the change-log text leaves no front part, its
    // sentence stands alone without a separator. A right part that does not speak of the change
    // log goes through the glossary.
    const Row rows[] = {
        { "full-width separator with a change-log part", "Permanently deleted: 2\uFF1BUSN found 2",
            "Permanently deleted: 2; Deleted records found in change log" },
        { "ascii separator", "Permanently deleted: 2; no deletion records",
            "Permanently deleted: 2; No deletion records in change log yet; continuing file record scan..." },
        { "right part without a change-log word", "Permanently deleted: 2; MFT done",
            "Permanently deleted: 2; file system metadata done" },
        { "Chinese change-log text cut out", "Permanently deleted: 2;\u53D8\u66F4\u65E5\u5FD7\u53D1\u73B0",
            "Permanently deleted: 2; Deleted records found in change log" },
        { "split first, then nothing left to cut", "Permanently deleted: 2;; \u53D8\u66F4\u65E5\u5FD7\u53D1\u73B0",
            "Permanently deleted: 2;; Deleted records found in change log" },
        { "front part empty after the cut", "\u8BFB\u53D6\u5220\u9664\u65E5\u5FD7\u5931\u8D25",
            "Failed to read deletion log (try running as Administrator)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(friendly_multi_part(row.text), row.expected);
    }
}

TEST(FriendlyText, RecoverErrors)
{
    // Expected by four rows, those for icat, tsk, the exFAT entry and a bare TSK.
    const std::string overwritten
        = "Cannot recover this deleted file, content may have been overwritten. Please run as Administrator and try "
          "again.";
    // The tool names are matched whatever their capitals and before the glossary runs: a bare TSK
    // gets the overwritten text although its row is named for the glossary. FRN matches no tool,
    // is emptied by the glossary and then gets the same answer as a blank input, so the user never
    // sees an empty error.
    const Row rows[] = {
        { "empty", "   ", "Cannot recover this file" },
        { "icat in capitals", "ICAT failed", overwritten },
        { "tsk", "tsk_recover error", overwritten },
        { "exFAT entry", "exFAT \u5220\u9664\u9879 x", overwritten },
        { "fls.exe", "fls.exe missing", "Cannot recover this file. Please run as Administrator and try again." },
        { "access denied", "\u62D2\u7EDD\u8BBF\u95EE", "Cannot access disk data, please run as Administrator." },
        { "glossary", "NTFS read failed", "disk read failed" },
        { "glossary leaves nothing", "TSK", overwritten },
        { "glossary empties the text", "FRN", "Cannot recover this file" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(friendly_recover_error(row.text), row.expected);
    }
}

} // namespace
} // namespace quillmar::scan
