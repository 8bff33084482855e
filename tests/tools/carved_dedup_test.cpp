/*
 * Checks how carved files are recognised as duplicates. A content key is made from a record's size
 * and the first bytes of its file, or from the extension when the file cannot be read. Filtering
 * then drops records by known path or by a key already in the index, and keeps the rest in order.
 */
#include "tools/carved_dedup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillmar::tools {
namespace {

using quillmar::testing::TempDir;
using ::testing::ElementsAre;

CarvedFile record(std::string disk_path, std::uint64_t size)
{
    // Members in braces are initialised from left to right, so the tree path is built from
    // disk_path before the next member moves it away.
    return CarvedFile { "/Lost/Other/" + disk_path, std::move(disk_path), "other", std::nullopt, size };
}

std::vector<std::string> disk_paths(const std::vector<CarvedFile>& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back(file.disk_path);
    return paths;
}

TEST(CarvedDedup, ContentKeys)
{
    TempDir dir;
    const std::string empty = dir.write_text("empty.bin", "");
    // 8192 shared bytes plus 11808 different ones make files of 20000 bytes that differ only after
    // the first 8 KiB.
    std::string head(8192, 'h');
    const std::string first = dir.write_text("a.bin", head + std::string(11808, 'a'));
    const std::string second = dir.write_text("b.bin", head + std::string(11808, 'b'));

    EXPECT_EQ(file_dedup_key(record(empty, 0)), (index::ContentKey { 0, 0 }));
    // Only the first 8 KiB count: same head and size, same key.
    EXPECT_EQ(file_dedup_key(record(first, 20000)), file_dedup_key(record(second, 20000)));
    // The size in the key is the record's, not one measured on disk: the same file with 19999
    // gives another key.
    EXPECT_NE(file_dedup_key(record(first, 20000)), file_dedup_key(record(first, 19999)));

    // Unreadable files fall back to their extension's hash, letter case ignored.
    const auto upper = file_dedup_key(record(dir.path() + "/gone/x.JPG", 5000));
    const auto lower = file_dedup_key(record(dir.path() + "/gone/y.jpg", 5000));
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(upper.hash, index::fnv1a64(core::Bytes(reinterpret_cast<const std::uint8_t*>("jpg"), 3)));
    // No extension means hashing no bytes, which leaves FNV-1a at its offset basis. The leading
    // dot of ".hidden" does not start an extension.
    EXPECT_EQ(file_dedup_key(record(dir.path() + "/gone/noext", 1)).hash, index::fnv1a64_offset_basis);
    EXPECT_EQ(file_dedup_key(record(dir.path() + "/gone/.hidden", 1)).hash, index::fnv1a64_offset_basis);
}

TEST(CarvedDedup, DropsSeenPathsAndIndexedContentKeepingTheOrder)
{
    TempDir dir;
    const std::string a = dir.write_text("a.jpg", "aaaa");
    const std::string b = dir.write_text("b.jpg", "bbbb");
    const std::string c = dir.write_text("c.jpg", "cccc");
    const std::vector<CarvedFile> records { record(a, 4), record(b, 4), record(c, 4) };

    EXPECT_THAT(disk_paths(extend_deduplicated(records, {}, nullptr)), ElementsAre(a, b, c));
    EXPECT_THAT(disk_paths(extend_deduplicated(records, { b }, nullptr)), ElementsAre(a, c));

    index::FingerprintSet indexed { file_dedup_key(record(c, 4)) };
    // a goes by its path and c by its content key. All three files are 4 bytes long, so b stays
    // only because its hash differs.
    EXPECT_THAT(disk_paths(extend_deduplicated(records, { a }, &indexed)), ElementsAre(b));
    const index::FingerprintSet none;
    EXPECT_THAT(disk_paths(extend_deduplicated(records, {}, &none)), ElementsAre(a, b, c));
}

} // namespace
} // namespace quillmar::tools
