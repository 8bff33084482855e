// Rebuilding result paths on a volume root and stripping drive prefixes.
#include "index/volume_paths.h"

#include <gtest/gtest.h>

namespace quillmar::index {
namespace {

// The path's drive is compared with the root's letter, ignoring case. A match is taken off and the
// folders after it are rebuilt below the root, while a relative path or one from another drive
// keeps only its file name.
TEST(MapLostFilesPath, RebuildsPathsBelowTheRoot)
{
    struct Row {
        const char* name;
        std::string_view path;
        std::string_view root;
        std::string_view expected;
    };
    const Row rows[] = {
        { "lost files folder dropped", "X:\\Lost Files\\foo.txt", "X:\\", "X:\\foo.txt" },
        { "extra found folder dropped", "X:\\Extra Found Files\\Raw Scan\\a.bin", "X:\\", "X:\\Raw Scan\\a.bin" },
        { "grouping names ignore case", "x:\\LOST FILES\\a.txt", "x:\\", "x:\\a.txt" },
        { "deep recovery dropped", "X:\\Deep Recovery\\Complete\\f.jpg", "X:\\", "X:\\Complete\\f.jpg" },
        { "empty path", "", "X:\\", "X:\\" },
        { "only grouping folders", "\\Lost Files\\Extra Found Files", "X:\\", "X:\\" },
        { "relative path keeps its file name", "foo\\bar.txt", "X:\\", "X:\\bar.txt" },
        { "drive-relative path", "X:foo\\bar.txt", "X:\\", "X:\\foo\\bar.txt" },
        { "name beginning with the letter stays in its folder", "X:\\dir\\Xray.jpg", "X:\\", "X:\\dir\\Xray.jpg" },
        { "file name beginning with the letter at the root", "X:\\Xray.jpg", "X:\\", "X:\\Xray.jpg" },
        { "letter alone as first component", "X\\dir\\a.txt", "X:\\", "X:\\dir\\a.txt" },
        { "letter alone in lower case", "x/dir/a.txt", "X:\\", "X:\\dir\\a.txt" },
        { "a one-letter file name is no prefix", "X", "X:\\", "X:\\X" },
        { "dots and parents dropped", "X:\\a\\..\\.\\b.txt", "X:\\", "X:\\a\\b.txt" },
        { "slashes accepted", "X:/dir/a.txt", "X:\\", "X:\\dir\\a.txt" },
        { "another drive keeps only the name", "Y:\\dir\\a.txt", "X:\\", "X:\\a.txt" },
        { "empty root letter is H", "\\Lost Files", "", "H:\\" },
        { "empty root returns the rebuilt path", "Y:\\dir\\a.txt", "", "Y:\\dir\\a.txt" },
        { "root not a letter", "", "?:\\", "H:\\" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(map_lost_files_path(row.path, row.root), row.expected);
    }
}

// With a letter, one prefix naming that drive is removed, in the colon form or as a bare first
// component. Without a letter, the colon form stays and bare one-letter components are removed
// repeatedly. Backslashes come out as slashes.
TEST(StripDrivePrefix, RemovesOnlyFormsNamingTheDrive)
{
    struct Row {
        const char* name;
        std::string_view path;
        std::optional<char> letter;
        std::string_view expected;
    };
    // For example, /c/d/photos without a letter loses c and then d, but c/c/x with the letter C
    // loses only the first c. Separators right after the drive go with it; doubled ones further in
    // stay doubled.
    const Row rows[] = {
        { "colon form with letter", "C:\\Users\\x", 'c', "Users/x" },
        { "bare letters without letter repeat", "/c/d/photos", std::nullopt, "photos" },
        { "colon form kept without letter", "C:/x", std::nullopt, "C:/x" },
        { "bare letter with letter once", "c/c/x", 'C', "c/x" },
        { "other bare letter kept", "d/x", 'c', "d/x" },
        { "lower colon without slash", "c:docs", 'c', "docs" },
        { "only the drive", "c:", 'c', "" },
        { "dot slash removed once", "./ab/c", std::nullopt, "ab/c" },
        { "doubled separators kept", "c:\\\\a\\\\b", 'c', "a//b" },
        { "name starting with the letter kept", "Cats/x", 'c', "Cats/x" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(strip_drive_prefix(row.path, row.letter), row.expected);
    }
}

} // namespace
} // namespace quillmar::index
