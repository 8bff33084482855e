/*
 * Checks path handling done purely on text, so no file has to exist. Both slashes count as
 * separators throughout. Splitting, joining and prefix tests come first to last from the same idea
 * of components, and the safe-component functions turn a foreign name into one that can be added
 * below a folder without leaving it.
 */
#include "core/windows_path.h"

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

TEST(WindowsPath, DriveLetterNeedsALetterAndAColon)
{
    // The letter comes back in upper case, so drives can be compared whatever the spelling.
    EXPECT_EQ(drive_letter_of("c:\\x"), 'C');
    EXPECT_EQ(drive_letter_of("E:"), 'E');
    EXPECT_EQ(drive_letter_of("1:\\x"), std::nullopt);
    // The text has to begin with the letter; a drive named further along, as in a device path,
    // does not count.
    EXPECT_EQ(drive_letter_of("\\\\.\\E:"), std::nullopt);
    EXPECT_EQ(drive_letter_of("E"), std::nullopt);
    EXPECT_EQ(without_drive_prefix("E:\\a"), "\\a");
    EXPECT_EQ(without_drive_prefix("\\a"), "\\a");
}

TEST(WindowsPath, ComponentsSplitOnBothSeparatorsAndSkipEmptyOnes)
{
    // The drive stays a component of its own, whereas a leading separator leaves no trace.
    EXPECT_EQ(path_components("C:\\a//b\\\\c\\"), (std::vector<std::string_view> { "C:", "a", "b", "c" }));
    EXPECT_EQ(path_components("/a/b"), (std::vector<std::string_view> { "a", "b" }));
    EXPECT_TRUE(path_components("\\\\/").empty());
}

TEST(WindowsPath, FileNameAndParent)
{
    struct Row {
        const char* path;
        const char* file_name;
        std::optional<std::string_view> parent;
    };
    // The parent of C:\a keeps its separator, since C: alone would not name the root. A root, a
    // bare drive and a single name have no parent, and a trailing or doubled separator does not
    // produce an empty name.
    const Row rows[] = {
        { "C:\\a\\b.txt", "b.txt", "C:\\a" },
        { "C:\\a\\b\\", "b", "C:\\a" },
        { "C:\\a", "a", "C:\\" },
        { "C:/a/b", "b", "C:/a" },
        { "\\a", "a", "\\" },
        { "C:\\", "", std::nullopt },
        { "C:", "", std::nullopt },
        { "name", "name", std::nullopt },
        { "", "", std::nullopt },
        { "a\\\\b", "b", "a" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(path_file_name(row.path), row.file_name);
        EXPECT_EQ(path_parent(row.path), row.parent);
    }
}

TEST(WindowsPath, JoinAddsOneSeparator)
{
    // A separator is added only when the path is not empty and does not already end in one of
    // either kind; existing slashes are left as they are.
    EXPECT_EQ(path_join("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(path_join("C:\\", "b"), "C:\\b");
    EXPECT_EQ(path_join("C:/a/", "b"), "C:/a/b");
    EXPECT_EQ(path_join("", "b"), "b");
    EXPECT_EQ(to_backslashes("C:/a/b"), "C:\\a\\b");
}

TEST(WindowsPath, SafeComponentReplacesSeparatorsAndControlsAndRefusesDots)
{
    // The literal is split so that "e" is not read as part of the \x01 escape. The backslash,
    // slash, colon and both control characters each turn into one underscore.
    EXPECT_EQ(safe_path_component(std::string("a\\b/c:d\x01"
                                              "e\x7f")),
        "a_b_c_d_e_");
    EXPECT_EQ(safe_path_component("na\u00efve.txt"), "na\u00efve.txt");
    EXPECT_EQ(safe_path_component(""), std::nullopt);
    EXPECT_EQ(safe_path_component("."), std::nullopt);
    EXPECT_EQ(safe_path_component(".."), std::nullopt);
}

TEST(WindowsPath, AppendingASafeComponentJoinsItsSafeForm)
{
    struct Row {
        const char* path;
        std::string name;
    };
    const Row rows[] = {
        { "C:\\a", "b" },
        { "C:\\", "b:c" },
        { "C:/a/", "x\\y" },
        { "", std::string("n\x01") + "\x7f" },
        { "C:\\a", "na\u00efve" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = row.path;
        EXPECT_TRUE(append_safe_path_component(path, row.name));
        // Appending in place must agree with the two separate steps: "C:\" with "b:c" gives C:\b_c
        // either way.
        EXPECT_EQ(path, path_join(row.path, *safe_path_component(row.name)));
    }
    // On refusal the path must come back untouched, so a caller never holds a half-extended one.
    for (const char* refused : { "", ".", ".." }) {
        std::string path = "C:\\a";
        EXPECT_FALSE(append_safe_path_component(path, refused));
        EXPECT_EQ(path, "C:\\a");
        EXPECT_FALSE(is_usable_path_component(refused));
    }
    // Three dots are an ordinary name here; the refusal covers the exact names "." and "..".
    EXPECT_TRUE(is_usable_path_component("..."));
}

TEST(WindowsPath, PrefixTestIsComponentWise)
{
    EXPECT_TRUE(path_starts_with("C:\\Data\\Sub\\b.bin", "C:\\Data"));
    EXPECT_TRUE(path_starts_with("C:\\Data", "C:/Data/"));
    // Database begins with the same letters as Data but is a different component, which a plain
    // text comparison would miss.
    EXPECT_FALSE(path_starts_with("C:\\Database", "C:\\Data"));
    EXPECT_FALSE(path_starts_with("C:\\data\\x", "C:\\Data"));
    // Case is ignored just on request; the line above shows that the default tells data from Data.
    EXPECT_TRUE(path_starts_with("C:\\data\\x", "c:\\Data", CaseSensitivity::AsciiInsensitive));
    EXPECT_FALSE(path_starts_with("C:\\Data", "C:\\Data\\Sub"));
}

TEST(WindowsPath, StemAndExtensionOfNames)
{
    struct Row {
        const char* name;
        const char* stem;
        std::optional<std::string_view> extension;
    };
    // The last dot splits the name, except that a leading dot belongs to the stem. A trailing dot
    // gives an empty extension, which differs from having none.
    const Row rows[] = {
        { "archive.tar.GZ", "archive.tar", "GZ" },
        { "Makefile", "Makefile", std::nullopt },
        { ".bashrc", ".bashrc", std::nullopt },
        { "name.", "name", "" },
        { "a.b", "a", "b" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(file_stem(row.name), row.stem);
        EXPECT_EQ(file_extension(row.name), row.extension);
    }
}

} // namespace
} // namespace quillmar::core
