// Result path forms: tree paths of Windows paths, the short forms of deleted results and the output layout.
#include "index/path_forms.h"

#include <gtest/gtest.h>

namespace quillmar::index {
namespace {

// Runs the path conversion functions on fixed inputs and compares the returned text or segments;
// no index is built. One group of tests cuts Windows paths and drive segments, a second places
// recovered files below grouping folders, and a third turns such tree paths back into output
// segments, a drive letter or a folder on a drive. The third has to recognise folder names that
// the second adds, so a renamed grouping folder concerns both. A failed row is reported with its
// trace and the loop goes on.
TEST(TreePathFromWindows, DropsTheColonOfTheDrive)
{
    // Leading separators shrink to one, and a path with none gains one. The colon itself ends the
    // first segment, so "C:rel" becomes "/C/rel" although no backslash follows it.
    const std::pair<std::string_view, std::string_view> rows[] = {
        { "C:\\Users\\a.txt", "/C/Users/a.txt" },
        { "D:", "/D" },
        { "C:\\", "/C" },
        { "C:rel", "/C/rel" },
        { "\\\\?\\x", "/?/x" },
        { "relative\\x", "/relative/x" },
        { "", "/" },
    };
    for (const auto& [path, expected] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(tree_path_from_windows(path), expected);
    }
}

TEST(DriveComponents, SplitAndStripTheFirstSegment)
{
    // A first segment counts as a drive when it is a single letter, so "/ab/c" comes back whole
    // with an empty drive. An empty path leaves "/" as its rest, while a bare "E" leaves nothing.
    EXPECT_EQ(split_drive_component("/E/dir/a"), std::make_pair(std::string("E"), std::string("/dir/a")));
    EXPECT_EQ(split_drive_component("E"), std::make_pair(std::string("E"), std::string()));
    EXPECT_EQ(split_drive_component("/ab/c"), std::make_pair(std::string(), std::string("/ab/c")));
    EXPECT_EQ(split_drive_component(""), std::make_pair(std::string(), std::string("/")));
    // The letter is compared without case. In "//F/x" the first segment is empty and goes with its
    // one slash, even though the drive asked for is E.
    EXPECT_EQ(strip_drive_segment("e", "/E/x"), "/x");
    EXPECT_EQ(strip_drive_segment("E", "/E"), "");
    EXPECT_EQ(strip_drive_segment("E", "//F/x"), "/F/x");
    EXPECT_EQ(strip_drive_segment("", "//F/x"), "//F/x");
}

TEST(ShortForms, PlaceEachKindOfResult)
{
    struct Row {
        const char* name;
        std::string actual;
        std::string_view expected;
    };
    // The nameless flag alone does not pick the folder: "E:\a.txt" at the drive root stays out of
    // "Nameless Files", while "E:\dir\a.txt" and a RECOVER name at the root go there.
    // lost_files_path puts that folder below the drive letter, nameless_files_path above it. A
    // drive that is no letter, as in "1:\a.txt", becomes H.
    const Row rows[] = {
        { "lost files", lost_files_path("E:\\dir\\a.txt", false), "/Lost Files/E/Deleted/dir/a.txt" },
        { "lost files drops grouping folders", lost_files_path("E:\\Lost Files\\dir\\a.txt", false),
            "/Lost Files/E/Deleted/dir/a.txt" },
        { "lost files nameless in a named folder", lost_files_path("E:\\dir\\a.txt", true),
            "/Lost Files/E/Nameless Files/dir/a.txt" },
        { "lost files nameless at the root", lost_files_path("E:\\a.txt", true), "/Lost Files/E/Deleted/a.txt" },
        { "lost files RECOVER at the root", lost_files_path("E:\\RECOVER_1.bin", true),
            "/Lost Files/E/Nameless Files/RECOVER_1.bin" },
        { "lost files without a drive letter", lost_files_path("1:\\a.txt", false), "/Lost Files/H/Deleted/a.txt" },
        { "extra found", extra_found_path("F:\\x\\y.bin"), "/Lost Files/F/Extra Found Files/x/y.bin" },
        { "extra found of a drive root", extra_found_path("F:\\"), "/Lost Files/F/Extra Found Files" },
        { "nameless in a folder", nameless_files_path("E:\\dir\\f.bin", true),
            "/Lost Files/Nameless Files/E/dir/f.bin" },
        { "nameless at the root", nameless_files_path("E:\\f.bin", true), "/Lost Files/E/f.bin" },
        { "nameless RECOVER", nameless_files_path("E:\\RECOVER_12.bin", true),
            "/Lost Files/Nameless Files/E/RECOVER_12.bin" },
        { "nameless RECOVER name that is no UTF-8", nameless_files_path("E:\\RECOVER_\xff.bin", true),
            "/Lost Files/E/RECOVER_\xff.bin" },
        { "nameless layout clear", nameless_files_path("E:\\dir\\f.bin", false), "/Lost Files/E/dir/f.bin" },
        { "deleted folder", lost_deleted_folder_path('c', "c:/docs/a"), "/Lost Files/C/Deleted/docs/a" },
        { "deleted folder of the drive", lost_deleted_folder_path('c', "c:"), "/Lost Files/C/Deleted" },
        { "lost path", lost_path_root("C:\\$VeskoLost\\1234.dat", true, "$VeskoLost"),
            "/Lost Path/C/$VeskoLost/1234.dat" },
        { "lost path of a placed record", lost_path_root("C:\\a\\b.dat", true, "$VeskoLost"), "/Deleted/C/a/b.dat" },
        { "lost path layout clear", lost_path_root("C:\\$VeskoLost\\1.dat", false, "$VeskoLost"),
            "/C/$VeskoLost/1.dat" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, row.expected);
    }
}

TEST(RelativeOutputPath, StripsGroupingFoldersAndPutsTheDriveFirst)
{
    using Segments = std::vector<std::string>;
    struct Row {
        std::string_view tree_path;
        Segments expected;
    };
    // "Deleted" is dropped below "Lost Files" but kept in "/C:/Deleted/docs/a.txt". Trailing
    // colons have to go before the dot check: "..:" becomes ".." and is then dropped. The NUL row
    // passes its length of 8 because a view made from the plain literal would end at the NUL;
    // there the NUL turns into "_", which leaves ".._" as an ordinary name.
    const Row rows[] = {
        { "/C:/Deleted/docs/a.txt", { "C", "Deleted", "docs", "a.txt" } },
        { "/Lost Files/D/Deleted/x/y.jpg", { "D", "x", "y.jpg" } },
        { "/Lost Files/D/Deleted/D/x.jpg", { "D", "x.jpg" } },
        { "/Lost Files/D/Deleted", { "D" } },
        { "/Recycle Bin/C/b.doc", { "C", "b.doc" } },
        { "/E/dir/f.jpg#inode=12", { "E", "dir", "f.jpg" } },
        { "/docs#inode=5/a.txt#inode=7", { "docs", "a.txt" } },
        { "/Lost Files/Nameless Files/F/RECOVER_1.bin", { "F", "RECOVER_1.bin" } },
        { "/Lost Files/F/Nameless Files/dir/a", { "F", "dir", "a" } },
        { "/", {} },
        { "/Scan Results/a.txt", { "a.txt" } },
        { "/Scan Results", { "Scan Results" } },
        { "/C:/Deleted/./a:/b.txt", { "C", "Deleted", "a", "b.txt" } },
        { "/Deep Recovery/Complete/f.jpg", { "Complete", "f.jpg" } },
        { "/C/Deletedstuff/a", { "C", "Deletedstuff", "a" } },
        // Nothing may lead out of the destination, whatever the tree path holds.
        { "/C/../../etc/passwd", { "C", "etc", "passwd" } },
        { "/C/..:/x", { "C", "x" } },
        { "/C/.:::/x", { "C", "x" } },
        { "\\..\\..\\x", { "x" } },
        { "/a/..#inode=1/b", { "a", "b" } },
        { std::string_view("/C/..\0/x", 8), { "C", ".._", "x" } },
        { "/C/a\x01:b/c", { "C", "a_:b", "c" } },
        { "/:/::/x", { "x" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tree_path));
        EXPECT_EQ(relative_output_path(row.tree_path), row.expected);
    }
}

TEST(DriveLetterOfTreePath, ReadsTheFirstOutputSegment)
{
    // Grouping folders go before the letter is read, so "/Lost Path/C/x" gives C. "/Scan
    // Results/a.txt" leaves "a.txt", which is longer than one letter and gives no drive.
    EXPECT_EQ(drive_letter_of_tree_path("/Lost Path/C/x"), 'C');
    EXPECT_EQ(drive_letter_of_tree_path("/c:/Deleted/a"), 'C');
    EXPECT_EQ(drive_letter_of_tree_path("/Scan Results/a.txt"), std::nullopt);
    EXPECT_EQ(drive_letter_of_tree_path("/"), std::nullopt);
}

TEST(ExfatFolderDrivePath, NeedsADeletedFolderOnADrive)
{
    using Answer = std::optional<std::pair<char, std::string>>;
    EXPECT_EQ(exfat_folder_drive_path("/Lost Files/E/Deleted/dir/sub"), Answer({ 'E', "dir/sub" }));
    // The virtual root in which deleted folders are stored, and that root itself.
    EXPECT_EQ(exfat_folder_drive_path("/E:/Deleted/dir"), Answer({ 'E', "dir" }));
    // One "Deleted" is taken off, so a second folder of that name stays in the answer. The bare
    // root gives an empty path, which is a different answer from none.
    EXPECT_EQ(exfat_folder_drive_path("/E:/Deleted/Deleted/x"), Answer({ 'E', "Deleted/x" }));
    EXPECT_EQ(exfat_folder_drive_path("/e:/Deleted"), Answer({ 'E', "" }));
    EXPECT_EQ(exfat_folder_drive_path("/E:/Projects"), std::nullopt);
    EXPECT_EQ(exfat_folder_drive_path("/C:/Recycle Bin/x"), std::nullopt);
    EXPECT_EQ(exfat_folder_drive_path("/xy/Deleted/y"), std::nullopt);
}

} // namespace
} // namespace quillmar::index
