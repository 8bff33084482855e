/*
 * Checks the name filter in its strict and relaxed modes, and the two helpers that look at a
 * name's extension and characters. The tests run tables of names, with a trace that tells which
 * row failed.
 */
#include "ntfs/noise_filter.h"

#include <string>

#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

TEST(NoiseFilter, StrictAndRelaxedModes)
{
    struct Row {
        std::string name;
        bool strict_keeps;
        bool relaxed_keeps;
    };
    // Close pairs mark the edges of each rule: 32 hexadecimal digits are dropped but 31 are kept,
    // and so are 31 followed by g. Likewise s-hi is dropped and s-h kept. Relaxed mode keeps every
    // name here that strict mode keeps, and more.
    const std::vector<Row> rows {
        { "", false, false },
        { "a\\b.txt", false, false },
        { "a/b.txt", false, false },
        { std::string(32, 'a'), false, false },
        { std::string(31, 'a'), true, true },
        { std::string(31, 'a') + "g", true, true },
        { "0123456789ABCDEF0123456789abcdef", false, false },
        { "Report.PDF", true, true },
        { "foo.d", false, true },
        { "bar.pdb", false, true },
        { "lib.old.bak", false, true },
        { "tmp.1234", false, true },
        { "bin-x", false, true },
        { "setup.exe", false, true },
        { "data.bin", false, true },
        { "main-0a1b2c3d.o", false, true },
        { "my file name 1.o", true, true },
        { "a.b.c.d.e.f.g.o", true, true },
        { "short-name.o", true, true },
        { "invoked.timestamp", false, false },
        { "invoked.timestamps", true, true },
        { "s-hi", false, false },
        { "s-h", true, true },
        { "my-TARNWICK-notes.txt", false, false },
        { "crate-1234.rcgu.o", false, false },
        { "libfoo.rlib", false, false },
        { "libfoo-1234.rmeta", false, false },
        { "rmeta1234", false, true },
        { "rustcXYZ", false, false },
        { "x.rustc_info.json", false, false },
        { "dep-lib-foo", false, true },
        { "build-working", false, true },
        { "dep-graph.bin", false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A result of true means that the name is kept, as for Report.PDF; libfoo.rlib gives false
        // in both modes.
        EXPECT_EQ(is_build_artifact_path(row.name, false), row.strict_keeps);
        EXPECT_EQ(is_build_artifact_path(row.name, true), row.relaxed_keeps);
    }
}

TEST(NoiseFilter, UserFileExtensionsAndIdentifierCharacters)
{
    struct Row {
        const char* name;
        bool expected;
    };
    // Case doesn't matter, and a name that is only an extension counts, but the dot is required:
    // .md passes and md doesn't.
    const std::vector<Row> rows { { "notes.md", true }, { ".md", true }, { "md", false }, { "archive.7Z", true },
        { "setup.exe", false }, { "Report.PDF", true }, { "foo.d", false } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(has_user_file_extension(row.name), row.expected);
    }
    // Letters, digits, hyphen and underscore don't count, so an empty name has nothing to find.
    EXPECT_FALSE(has_non_identifier_char(""));
    EXPECT_FALSE(has_non_identifier_char("Abc-09_z"));
    EXPECT_TRUE(has_non_identifier_char("a b"));
    EXPECT_TRUE(has_non_identifier_char("a.b"));
}

} // namespace
} // namespace quillmar::ntfs
