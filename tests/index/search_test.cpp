// Name search with category and deleted filters, ordering and limits.
#include "index/search.h"

#include <gtest/gtest.h>

#include "index_fixture.h"

namespace quillmar::index {
namespace {

using testing::IndexFixture;

// Fills a small index with live and deleted files and checks which names a search returns and in
// what order. SetUp runs before each test on a new fixture, so the tests share no rows. The search
// helper passes its arguments on to search_index_files, and names_of reduces the answer to names
// in the order received, which lets one comparison cover content and order.
std::vector<std::string> names_of(const std::vector<foundation::RecoveredFile>& rows)
{
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row.name);
    return names;
}

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.file("/C/photo.jpg", { .category = "image" });
        fixture.file("/C/PHOTO.JPG", { .deleted = true, .category = "image" });
        // The key is put into the name as well as the path, so that the tests can see it cut from
        // both in the results.
        fixture.file("/C/x/zz.jpg#inode=4", { .deleted = true, .category = "image", .name = "zz.jpg#inode=4" });
        fixture.file("/C/notes.txt", { .category = "document" });
        fixture.file("/C/\xC3\x89t\xC3\xA9.txt", { .category = "document" }); // "Été.txt"
        fixture.file("/C/path_jpg/readme", { .category = "other" });
    }

    std::vector<std::string> search(std::string_view query, std::optional<std::string_view> category = std::nullopt,
        DeletedFilter filter = 2, std::uint64_t limit = default_search_limit)
    {
        return names_of(search_index_files(fixture.index(), "task", query, category, filter, limit));
    }

    IndexFixture fixture;
};

TEST_F(Search, MatchesNamesWithoutAsciiCaseDeletedFirst)
{
    EXPECT_EQ(search("JPG"), (std::vector<std::string> { "PHOTO.JPG", "zz.jpg", "photo.jpg" }));
    EXPECT_EQ(search("\xC3\x89t"), (std::vector<std::string> { "\xC3\x89t\xC3\xA9.txt" }));
    EXPECT_TRUE(search("\xC3\xA9t").empty()); // é does not match É: only ASCII letters fold
    EXPECT_EQ(search("readme").size(), 1u); // the name is searched, not the tree path
    // The fixture also made a folder node named "path_jpg", so the empty answer shows that folders
    // are not returned either.
    EXPECT_TRUE(search("path_jpg").empty());
    const auto rows = search_index_files(fixture.index(), "task", "zz", std::nullopt, 2, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, "/C/x/zz.jpg");
    EXPECT_TRUE(rows[0].deleted);
}

TEST_F(Search, CategoryFilterAndLimit)
{
    EXPECT_EQ(search("", "image"), (std::vector<std::string> { "PHOTO.JPG", "zz.jpg", "photo.jpg" }));
    EXPECT_TRUE(search("", "video").empty());
    // Unlike names, categories are compared with case.
    EXPECT_TRUE(search("", "IMAGE").empty());
    EXPECT_EQ(search("", std::nullopt, 0),
        (std::vector<std::string> { "notes.txt", "photo.jpg", "readme", "\xC3\x89t\xC3\xA9.txt" }));
    EXPECT_EQ(search("", std::nullopt, 1), (std::vector<std::string> { "PHOTO.JPG", "zz.jpg" }));
    // A limit of 0 means no rows, not unlimited rows.
    EXPECT_TRUE(search("jpg", std::nullopt, 2, 0).empty());
    EXPECT_EQ(search("jpg", std::nullopt, 2, 1), (std::vector<std::string> { "PHOTO.JPG" }));
    // The limit cuts the ordered list: both deleted files come first, then two of the four live
    // ones.
    EXPECT_EQ(
        search("", std::nullopt, 2, 4), (std::vector<std::string> { "PHOTO.JPG", "zz.jpg", "notes.txt", "photo.jpg" }));
}

TEST(DeletedFilterText, MapsThePageTexts)
{
    // Absent or unknown text, including "Deleted" with a capital, falls back to 2, which lets live
    // and deleted files through.
    EXPECT_EQ(deleted_filter_from_text("existing"), 0);
    EXPECT_EQ(deleted_filter_from_text("deleted"), 1);
    EXPECT_EQ(deleted_filter_from_text("all"), 2);
    EXPECT_EQ(deleted_filter_from_text("Deleted"), 2);
    EXPECT_EQ(deleted_filter_from_text(std::nullopt), 2);
}

} // namespace
} // namespace quillmar::index
