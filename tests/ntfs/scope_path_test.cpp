/*
 * Pins down how NTFS paths are brought to one comparable form and then tested for lying under a
 * scope folder. Prefix stripping feeds the normal form, the lossy candidate form builds on both,
 * and path_is_under compares the results, optionally after a resolver has replaced the scope. The
 * check for unsafe components stands apart and looks at the raw path. The tests are tables of
 * literal strings that share no state.
 */
#include "ntfs/scope_path.h"

#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

TEST(ScopePath, NormalizesForComparison)
{
    EXPECT_EQ(strip_verbatim_prefix("  \\\\?\\C:\\x \t"), "C:\\x");
    EXPECT_EQ(strip_verbatim_prefix("\\??\\\\\\?\\C:"), "\\\\?\\C:");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\srv\\share"), "UNC\\srv\\share");
    EXPECT_EQ(normalize_scope_path("C:/Data//Sub\\\\\\"), "c:\\data\\sub");
    EXPECT_EQ(normalize_scope_path("\\\\srv\\share"), "\\srv\\share");
    // A capital sigma at the end of a word lowers to ς, so lowering depends on context, not on
    // single code points.
    EXPECT_EQ(normalize_scope_path("C:\\ΟΔΟΣ"), "c:\\οδος");
    EXPECT_EQ(normalize_scope_path("\u00A0\u3000"), "");
}

TEST(ScopePath, CandidateFormIsTheNormalFormOfTheLossyTextWithoutItsPrefix)
{
    struct Row {
        const char* candidate;
        const char* form;
    };
    const Row rows[] = {
        { "E:\\Data\\A.TXT", "e:\\data\\a.txt" },
        { " \\\\?\\E:\\Data\\ ", "e:\\data" },
        // The prefix goes once here and once more in the normal form.
        { "\\\\?\\\\??\\E:\\x", "e:\\x" },
        { "E:\\Bad\xff\\\u0391", "e:\\bad\ufffd\\\u03b1" },
        { "\t\n", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.candidate);
        EXPECT_EQ(candidate_comparison_form(row.candidate), row.form);
    }
}

TEST(ScopePath, PathIsUnderTable)
{
    struct Row {
        const char* candidate;
        const char* scope;
        bool expected;
    };
    // A match has to end at a component boundary, so C:\DataX is not under C:\Data, while the
    // folder itself is. A blank scope contains nothing.
    const std::vector<Row> rows {
        { "c:/data/Sub/File.txt", "C:\\Data", true },
        { "C:\\DataX\\a.txt", "C:\\Data", false },
        { "C:\\Data", "C:\\Data\\\\", true },
        { "C:\\x", "C:\\", true },
        { "C:", "C:\\", true },
        { "C:x", "C:\\", false },
        { "C:\\x", "   ", false },
        { "", "C:\\", false },
        { "\\\\?\\C:\\Data\\a", "C:\\Data", true },
        { "\\\\?\\\\\\?\\C:\\Data\\a", "C:\\Data", true },
        { "C:\\\\Data\\\\a", "C:\\Data", true },
        { "\\\\?\\UNC\\srv\\share\\a", "\\\\srv\\share", false },
        { "C:\\Data\\bad\xff.txt", "C:\\Data", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.candidate) + " under " + row.scope);
        EXPECT_EQ(path_is_under(row.candidate, row.scope), row.expected);
    }
}

TEST(ScopePath, ComparesAnExistingScopeByItsResolvedPath)
{
    // Only C:\Link resolves; for other scopes nullopt makes the comparison fall back to the scope
    // as written.
    const ScopeCanonicalizer resolve = [](std::string_view scope) -> std::optional<std::string> {
        if (scope == "C:\\Link")
            return std::string("\\\\?\\D:\\Target");
        return std::nullopt;
    };
    EXPECT_TRUE(path_is_under("D:\\Target\\a.txt", "C:\\Link", resolve));
    // The resolved path replaces the scope, so the link's own spelling no longer matches.
    EXPECT_FALSE(path_is_under("C:\\Link\\a.txt", "C:\\Link", resolve));
    EXPECT_TRUE(path_is_under("C:\\Other\\a.txt", "C:\\Other", resolve));
}

TEST(HasUnsafeComponent, DotsAndControlCharacters)
{
    struct Row {
        const char* path;
        bool unsafe;
    };
    // A component counts when it is exactly one or two dots, or holds a control character; ..x and
    // a...b are ordinary names.
    const Row rows[] = {
        { "C:\\Data\\a.txt", false },
        { "C:\\Data\\..\\..\\x", true },
        { "C:/Data/./x", true },
        { "..", true },
        { "Sub\\a\u0001b.txt", true },
        { "a\u007fb", true },
        { "C:\\Data\\..x\\a...b", false },
        { "\\\\?\\C:\\Data", false },
        { "", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(has_unsafe_component(row.path), row.unsafe);
    }
}

} // namespace
} // namespace quillmar::ntfs
