/*
 * Feeds text in the formats of the fls tool to the parsers and compares the entries they return,
 * without starting a process. Two formats are covered: listing lines, which give type, address and
 * path, and body lines, whose fields are separated by "|" and add time and size. Times read from a
 * body can be laid over a listing by address, so both parsers have to spell addresses alike. The
 * remaining tests cover the path helpers used to walk from folder to folder and the rebuilding of
 * a path on a drive.
 */
#include "tools/fls_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/scan_path.h"

namespace quillmar::tools {
// GoogleTest finds this overload by the namespace of FlsEntry, so it cannot move into the unnamed
// namespace below. It leaves out time and size: two entries that differ only there look the same
// in a failure message.
void PrintTo(const FlsEntry& entry, std::ostream* out)
{
    *out << "{" << entry.inode << ", " << entry.name << ", " << entry.path << (entry.is_dir ? ", dir" : "")
         << (entry.deleted ? ", deleted" : "") << "}";
}

namespace {

// Leaves time and size empty, as a plain listing line gives neither.
FlsEntry entry(std::string inode, std::string name, std::string path, bool is_dir = false, bool deleted = false)
{
    return FlsEntry { std::nullopt, std::move(inode), std::move(name), std::move(path), is_dir, deleted, std::nullopt };
}

TEST(FlsParser, ListingLines)
{
    struct Row {
        const char* line;
        // An empty value means that the parser must drop the line.
        std::optional<FlsEntry> want;
    };
    // A line is read as type, an optional "*" for deleted, an address and, after a colon and a
    // tab, the path. A "*" without an address gives address "0". Colons inside the name stay part
    // of it. Lines that begin with a slash have the path first and are split at their last type
    // field: "/photos/a.jpg: d/d 5: r/r 6" has address 6, and its path keeps "d/d 5".
    const Row rows[] = {
        { "r/r 128-128-2:\tnotes.txt", entry("128-128-2", "notes.txt", "/notes.txt") },
        { "r/r * 3582(realloc):\told.txt", entry("3582(realloc)", "old.txt", "/old.txt", false, true) },
        { "d/d * 0:\tgone", entry("0", "gone", "/gone", true, true) },
        { "r/r *:\tx", entry("0", "x", "/x", false, true) },
        // A name whose directory entry gave no type is taken by its metadata's type, as fls lists deleted NTFS names.
        { "-/r * 97:\tx", entry("97", "x", "/x", false, true) },
        { "-/r * 65-128-2:\tData/a.txt", entry("65-128-2", "a.txt", "/Data/a.txt", false, true) },
        { "-/d * 73-144-2:\tData/Old", entry("73-144-2", "Old", "/Data/Old", true, true) },
        { "-/- * 98:\tx", std::nullopt },
        { "-/v 5:\tx", std::nullopt },
        { "v/v 5:\t$MBR", std::nullopt },
        { "V/V 6:\t$OrphanFiles", std::nullopt },
        { "+ r/r 9:\tdeep.txt", std::nullopt },
        { "r/r 5:", std::nullopt },
        { "no colon at all", std::nullopt },
        { "", std::nullopt },
        { "r/r 40-128-4:\ta.txt:stream", entry("40-128-4", "a.txt:stream", "/a.txt:stream") },
        { "d/d 77:\tDCIM/100MEDIA", entry("77", "100MEDIA", "/DCIM/100MEDIA", true) },
        { "r/r 12:\t.\\sub\\x.jpg", entry("12", "x.jpg", "/sub/x.jpg") },
        { "/photos/a.jpg: d/d 5: r/r 6", entry("6", "d 5", "/photos/a.jpg: d/d 5") },
        { "/photos/b.jpg: r/r * 7:", entry("7", "b.jpg", "/photos/b.jpg", false, true) },
        { "/nothing here", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // A new context for each row, so that a folder read in one row cannot influence where the
        // next row's name is placed.
        FlsDirContext context;
        EXPECT_EQ(parse_fls_line(row.line, context), row.want);
    }
}

TEST(FlsParser, InodeField)
{
    // Missing addresses become "0", trailing colons are dropped, and extra blanks around the "*"
    // do not matter.
    const std::pair<const char*, const char*> rows[] = {
        { "r/r 5", "5" },
        { "r/r * 97:", "97" },
        { "r/r *", "0" },
        { "r/r", "0" },
        { "d/d 12:::", "12" },
        { "r/r  * 3-128-1", "3-128-1" },
    };
    for (const auto& [field, want] : rows) {
        SCOPED_TRACE(field);
        EXPECT_EQ(fls_inode_text(field), want);
    }
}

TEST(FlsParser, BaseFolderPlacesPlainNames)
{
    // The input mixes line ends with and without a carriage return and has no line end after its
    // last line; neither may leak into a name or lose an entry.
    const auto entries = parse_fls_output("r/r 9:\tIMG_1.JPG\r\nd/d * 10:\told\nr/r 11:\tDCIM/IMG_2.JPG\n"
                                          "r/r 12:\tother/deeper/x.bin",
        "/DCIM/");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], entry("9", "IMG_1.JPG", "/DCIM/IMG_1.JPG"));
    EXPECT_EQ(entries[1], entry("10", "old", "/DCIM/old", true, true));
    // This path already starts with the base folder, so the base is not put in front a second
    // time.
    EXPECT_EQ(entries[2], entry("11", "IMG_2.JPG", "/DCIM/IMG_2.JPG"));
    // A path that does not lie directly in the base folder keeps only its last segment, here
    // x.bin, which is then placed in the base.
    EXPECT_EQ(entries[3], entry("12", "x.bin", "/DCIM/x.bin"));
}

TEST(FlsParser, PathFunctions)
{
    // Under means directly inside: "a/b" is under "a", but "a/b/c" is not, and neither is the
    // folder itself. An empty folder stands for the root.
    EXPECT_TRUE(fls_path_is_under("/a/b", "a"));
    EXPECT_FALSE(fls_path_is_under("a/b/c", "a"));
    EXPECT_FALSE(fls_path_is_under("a", "a"));
    EXPECT_TRUE(fls_path_is_under("x", ""));
    EXPECT_FALSE(fls_path_is_under("x/y", ""));
    // Backslashes become slashes and leading ones go, but doubled and trailing slashes inside the
    // path are kept. Depth counts only the segments that hold text, so "//a//b/" has depth 2.
    EXPECT_EQ(normalize_fls_path("\\\\a\\\\b"), "a//b");
    EXPECT_EQ(normalize_fls_path("/./x/"), "x/");
    EXPECT_EQ(fls_path_depth("//a//b/"), 2u);

    // The third entry has no name, so a search has to fall back on the last segment of its path.
    const std::vector<FlsEntry> entries { entry("1", "notes", "/notes"), entry("2", "README.txt", "/README.txt"),
        entry("3", "", "/Photos/Pic.JPG") };
    // Results are pointers into the vector, compared by address. The search text is trimmed and
    // its letter case ignored.
    EXPECT_EQ(find_fls_child(entries, "  readme.TXT "), &entries[1]);
    EXPECT_EQ(find_fls_child(entries, "pic.jpg"), &entries[2]);
    // A blank search text must match nothing, although one entry has an empty name.
    EXPECT_EQ(find_fls_child(entries, "  "), nullptr);
    EXPECT_EQ(find_fls_child({}, "x"), nullptr);
    // A folder deleted and made again under its old name: the deleted one is the one whose files are sought.
    const std::vector<FlsEntry> again { entry("4", "Data", "/Data", true), entry("5", "data", "/data", true, true) };
    EXPECT_EQ(find_fls_child(again, "DATA"), &again[1]);

    // The parent's leading slash is dropped but its trailing one stays, so joining gives "a//sub".
    EXPECT_EQ(fls_child_path(entry("5", " sub ", "/sub", true), "/a/"), "a//sub");
    EXPECT_EQ(fls_child_path(entry("5", "sub", "/sub", true), ""), "sub");
    // Only a folder can be walked into, and a name that itself contains a slash is refused because
    // it would not be a single step.
    EXPECT_EQ(fls_child_path(entry("5", "sub", "/sub"), "a"), std::nullopt);
    EXPECT_EQ(fls_child_path(entry("5", "a/b", "/a/b", true), "x"), std::nullopt);
}

TEST(FlsParser, BodyTimes)
{
    // The time used is the third value from the end and the size the fifth. Address 123 occurs
    // twice and the later line wins, so 250 replaces 200. The lines for c, d, e, f and g give
    // nothing: their time is empty or negative, fields are missing, the address is "*", or the
    // time is too large for 64 bits.
    const auto times = parse_fls_body_times("# header\n"
                                            "0|/a.txt|123|r/rrwxrwxrwx|0|0|10|100|200|300|400\n"
                                            "0|/b.txt|124:|r/r|0|0|10|100|+7|300|400\n"
                                            "0|/c.txt|125|r/r|0|0|10|100||300|400\n"
                                            "0|/d.txt|126|r/r|0|0|10|100|-5|300|400\n"
                                            "0|/e.txt|127|r/r|0|0|10|100\n"
                                            "0|/f.txt|*|r/r|0|0|10|100|9|300|400\n"
                                            "0|/g.txt|128|r/r|0|0|10|100|99999999999999999999|300\n"
                                            "0|/a2.txt|123|r/r|0|0|10|100|250|300|400\n"
                                            "0|/x|12|y.txt|129|r/r|0|0|30|100|260|300|400\n"
                                            "0|/old.txt (deleted-realloc)|130|r/r|0|0|40|100|270|300|400");
    // A name may hold "|", and a reallocated name is keyed as its listing line prints the address.
    EXPECT_EQ(times,
        (FlsBodyTimes {
            { "123", { 250, 10 } }, { "124", { 7, 10 } }, { "129", { 260, 30 } }, { "130(realloc)", { 270, 40 } } }));
    // A size that is no unsigned decimal is none; the time still counts.
    EXPECT_EQ(parse_fls_body_times("0|/a.txt|5|r/r|0|0|-1|100|200|300|400"), (FlsBodyTimes { { "5", { 200, {} } } }));

    std::vector<FlsEntry> entries { entry("123", "a", "/a"), entry("999", "z", "/z") };
    // Old values are set on purpose: address 999 is not in the map, and applying the map must
    // clear them instead of leaving them in place.
    entries[1].modified = 5;
    entries[1].size = 3;
    apply_fls_body_times(entries, times);
    EXPECT_EQ(entries[0].modified, 250);
    EXPECT_EQ(entries[0].size, 10u);
    EXPECT_EQ(entries[1].modified, std::nullopt);
    EXPECT_EQ(entries[1].size, std::nullopt);
    // An empty map clears what the previous call filled in, so entries do not keep times from an
    // earlier pass.
    apply_fls_body_times(entries, {});
    EXPECT_EQ(entries[0].modified, std::nullopt);
    EXPECT_EQ(entries[0].size, std::nullopt);
}

TEST(FlsParser, BodyLinesAsListedNames)
{
    // Takes its entry by value and returns the changed copy, so rows can add time and size to the
    // plain form.
    const auto listed = [](FlsEntry named, std::optional<std::int64_t> modified, std::optional<std::uint64_t> size) {
        named.modified = modified;
        named.size = size;
        return named;
    };
    struct Row {
        const char* line;
        std::optional<FlsEntry> want;
    };
    // A body line carries the deleted mark as a suffix of the name, which is cut off.
    // "(deleted-realloc)" also changes the address to "12(realloc)", as in a listing line. An
    // unusable time or size only empties that field, while a missing address, a blank path segment
    // or a missing column drops the line.
    const Row rows[] = {
        { "0|/Old/Sub (deleted)|15753|d/drwxrwxrwx|0|0|4096|100|200|0|300",
            listed(entry("15753", "Sub", "/Old/Sub", true, true), 200, 4096) },
        { "0|/a.txt|12|r/rrwxrwxrwx|0|0|1|100|200|0|300", listed(entry("12", "a.txt", "/a.txt"), 200, 1) },
        { "0|/a.txt (deleted-realloc)|12|r/r|0|0|1|100|200|0|300",
            listed(entry("12(realloc)", "a.txt", "/a.txt", false, true), 200, 1) },
        // Segments are trimmed as listing lines trim names, and a name may hold "|".
        { "0|/ Docs /x|y.txt  (deleted)|7|r/r|0|0|2913|100|200|0|300",
            listed(entry("7", "x|y.txt", "/Docs/x|y.txt", false, true), 200, 2913) },
        { "0|/b.txt (deleted)|13|-/rrwxrwxrwx|0|0|1|100||0|300",
            listed(entry("13", "b.txt", "/b.txt", false, true), std::nullopt, 1) },
        { "0|/c.txt (deleted)|14|r/r|0|0|-1|100|-5|0|300", entry("14", "c.txt", "/c.txt", false, true) },
        { "0|/$MBR|458755|v/v---------|0|0|512|0|0|0|0", std::nullopt },
        { "0|/d.txt (deleted)|*|r/r|0|0|1|100|200|0|300", std::nullopt },
        { "0|/d.txt (deleted)||r/r|0|0|1|100|200|0|300", std::nullopt },
        { "0|/  /d.txt (deleted)|15|r/r|0|0|1|100|200|0|300", std::nullopt },
        { "0| (deleted)|15|r/r|0|0|1|100|200|0|300", std::nullopt },
        { "0|/e.txt|16|r/r|0|0|1|100|200|0", std::nullopt },
        { "# fls -f exfat -r -d -m /", std::nullopt },
        { "", std::nullopt },
    };
    // Builds one output from the same rows, with carriage returns added, so the line parser and
    // the whole-output parser are held to one table.
    std::string output;
    std::vector<FlsEntry> wanted;
    for (const Row& row : rows) {
        EXPECT_EQ(parse_fls_body_entry(row.line), row.want) << row.line;
        output += std::string(row.line) + "\r\n";
        if (row.want)
            wanted.push_back(*row.want);
    }
    // A whole listing gives the entries of its lines in order.
    EXPECT_EQ(parse_fls_body_output(output), wanted);
}

TEST(FlsParser, RealRecursiveListingOfTheFat32Image)
{
    // fls -r -p of tests/fixtures/fat32.img (The Sleuth Kit 4.12), as printed.
    const char* listing = "r/r 3:\tFAT32       (Volume Label Entry)\n"
                          "r/r 4:\tREADME.TXT\n"
                          "d/d 17:\tDOCS\n"
                          "r/r 245:\tDOCS/REPORT.PDF\n"
                          "d/d 453:\tData\n"
                          "d/d 918:\tData/Sub\n"
                          "d/d 934:\tData/Sub/Deep\n"
                          "r/r 949:\tData/Sub/Deep/nested.bin\n"
                          "r/r 919:\tData/big.bin\n"
                          "r/r * 920:\tData/_emoved.txt\n"
                          "r/r * 454:\t_ELETED.BIN\n"
                          "d/d * 464:\tOld\n"
                          "r/r * 14085:\tOld/_nner.txt\n"
                          "d/d * 14087:\tOld/Nested\n"
                          "r/r * 14165:\tOld/Nested/_eep.bin\n"
                          "v/v 1548163:\t$MBR\n"
                          "V/V 1548166:\t$OrphanFiles\n";
    // Seventeen lines give fifteen entries, as the two virtual files at the end are dropped. The
    // volume label stays, with its inner blanks and its bracketed text, since that bracket is no
    // deleted mark.
    const auto entries = parse_fls_output(listing, "");
    std::vector<FlsEntry> want { entry("3", "FAT32       (Volume Label Entry)", "/FAT32       (Volume Label Entry)"),
        entry("4", "README.TXT", "/README.TXT"), entry("17", "DOCS", "/DOCS", true),
        entry("245", "REPORT.PDF", "/DOCS/REPORT.PDF"), entry("453", "Data", "/Data", true),
        entry("918", "Sub", "/Data/Sub", true), entry("934", "Deep", "/Data/Sub/Deep", true),
        entry("949", "nested.bin", "/Data/Sub/Deep/nested.bin"), entry("919", "big.bin", "/Data/big.bin"),
        entry("920", "_emoved.txt", "/Data/_emoved.txt", false, true),
        // A plain name after a nested folder's line is still a name of the root.
        entry("454", "_ELETED.BIN", "/_ELETED.BIN", false, true), entry("464", "Old", "/Old", true, true),
        entry("14085", "_nner.txt", "/Old/_nner.txt", false, true), entry("14087", "Nested", "/Old/Nested", true, true),
        entry("14165", "_eep.bin", "/Old/Nested/_eep.bin", false, true) };
    EXPECT_EQ(entries, want);
}

TEST(ScanPath, RebuiltOnTheDrive)
{
    struct Row {
        const char* path;
        const char* name;
        const char* want;
    };
    // A leading segment that is only a number or the drive's letter is dropped, as
    // "/3/Users/a.txt" shows. The number in "/123" stays because it is the whole path. With an
    // empty path the name is used instead. Only the separator after the drive is a backslash.
    const Row rows[] = {
        { "/Users/a.txt", "a.txt", "E:\\Users/a.txt" },
        { "", "Users/a.txt", "E:\\Users/a.txt" },
        { "/3/Users/a.txt", "a.txt", "E:\\Users/a.txt" },
        { "/123", "123", "E:\\123" },
        { "/E:/x/y", "y", "E:\\x/y" },
        { "/e/x", "x", "E:\\x" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(normalize_scan_path('E', row.path, row.name), row.want);
    }
}

} // namespace
} // namespace quillmar::tools
