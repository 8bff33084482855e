/*
 * Checks that sort_by_path orders entries by path components and not by the raw text, and that
 * entries with equal paths keep their input order. Small tables show the single rules. A large
 * random list is then compared with a slow but simple reference sort, once for each worker count.
 */
#include "ntfs/path_order.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

std::vector<DeletedEntry> entries_of(const std::vector<std::string>& paths)
{
    std::vector<DeletedEntry> entries;
    // The index goes into the entry so that entries with equal paths still differ, and a swap
    // between them shows when whole entries are compared.
    for (std::size_t i = 0; i < paths.size(); ++i)
        entries.push_back({ std::nullopt, paths[i], i, 0, 0 });
    return entries;
}

std::vector<std::string> paths_of(const std::vector<DeletedEntry>& entries)
{
    std::vector<std::string> paths;
    for (const DeletedEntry& entry : entries)
        paths.push_back(entry.path);
    return paths;
}

// The order the scans have always given: the components joined with a zero byte, compared as texts, stably.
std::vector<DeletedEntry> sorted_by_joined_components(std::vector<DeletedEntry> entries)
{
    // The zero byte is lower than any other, so "a\b" sorts before "a b" although a backslash is
    // higher than a space.
    const auto joined = [](const std::string& path) {
        std::string key;
        std::size_t start = 0;
        while (start < path.size()) {
            std::size_t end = path.find_first_of("\\/", start);
            if (end == std::string::npos)
                end = path.size();
            // Leading, repeated and trailing separators make empty components, which are left out:
            // "\E:\\a\" and "E:/a" give the same key.
            if (end > start) {
                if (!key.empty())
                    key.push_back('\0');
                key.append(path, start, end - start);
            }
            start = end + 1;
        }
        return key;
    };
    // std::string compares its characters as unsigned bytes, which puts 0xFF after the letters.
    std::stable_sort(entries.begin(), entries.end(),
        [&](const DeletedEntry& a, const DeletedEntry& b) { return joined(a.path) < joined(b.path); });
    return entries;
}

TEST(PathOrder, ComparesComponentByComponent)
{
    struct Row {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> sorted;
    };
    // In the row on bytes, 0xC3 would be negative as a signed char and would wrongly come before
    // "z".
    const Row rows[] = {
        { "a shorter component first", { "E:\\ab\\x", "E:\\a\\y" }, { "E:\\a\\y", "E:\\ab\\x" } },
        { "a separator before any byte", { "E:\\a b", "E:\\a\\b" }, { "E:\\a\\b", "E:\\a b" } },
        { "bytes unsigned", { "E:\\\xc3\xa9", "E:\\z" }, { "E:\\z", "E:\\\xc3\xa9" } },
        { "a folder before what lies in it", { "E:\\a\\b", "E:\\a" }, { "E:\\a", "E:\\a\\b" } },
        { "separators of both kinds, repeated, leading and trailing", { "E:/b", "\\E:\\\\a\\", "E:\\a/c" },
            { "\\E:\\\\a\\", "E:\\a/c", "E:/b" } },
        { "case as it stands", { "E:\\b", "E:\\B", "E:\\a" }, { "E:\\B", "E:\\a", "E:\\b" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<DeletedEntry> entries = entries_of(row.paths);
        sort_by_path(entries);
        EXPECT_EQ(paths_of(entries), row.sorted);
    }
}

TEST(PathOrder, EqualPathsKeepTheirOrderWhateverTheWorkers)
{
    // Paths from a small alphabet, so that many are equal, the same after different separators, or prefixes of
    // others; long enough a list to be sorted in slices on threads.
    std::mt19937 random(17);
    // The zero byte is added on its own because a string built from a literal ends at the first
    // zero. Inside a name it gives the same key as a separator, so such paths count as equal and
    // must keep their order.
    const std::string alphabet = std::string("ab\\/") + '\0' + "\xff";
    std::vector<std::string> paths;
    for (int i = 0; i < 20000; ++i) {
        std::string path;
        // Lengths run from 0 to 6, so empty paths occur too.
        for (std::size_t length = random() % 7; length > 0; --length)
            path.push_back(alphabet[random() % alphabet.size()]);
        paths.push_back(path);
    }
    // One expected list serves all worker counts, so a result that depends on where the slices are
    // cut fails.
    const std::vector<DeletedEntry> expected = sorted_by_joined_components(entries_of(paths));
    for (std::uint64_t workers : { 1, 3, 8 }) {
        SCOPED_TRACE(workers);
        std::vector<DeletedEntry> entries = entries_of(paths);
        sort_by_path(entries, workers);
        EXPECT_EQ(entries, expected);
    }
}

} // namespace
} // namespace quillmar::ntfs
