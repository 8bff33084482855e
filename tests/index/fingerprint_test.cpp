// File fingerprints and a task's fingerprint set.
#include "index/fingerprint.h"

#include <gtest/gtest.h>

#include "index/task_store.h"
#include "support/temp_dir.h"

namespace quillmar::index {
namespace {

// The expected values below come from the same hash function that is tested, so they show only
// which bytes were hashed.
std::uint64_t hash_of(std::string_view text)
{
    return fnv1a64(core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(FileFingerprint, HashesTheFirst8192BytesOnly)
{
    testing::TempDir dir;
    EXPECT_EQ(fnv1a64({}), fnv1a64_offset_basis);
    // A fixed, well-known value for "a" that ties the function itself to 64-bit FNV-1a.
    EXPECT_EQ(hash_of("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(file_fingerprint(dir.write_text("small.txt", "hello")), hash_of("hello"));
    // An empty file gives 0, which is neither the hash of no bytes (the offset basis) nor the
    // missing value that an unreadable path gives.
    EXPECT_EQ(file_fingerprint(dir.write_text("empty.bin", "")), 0u);
    std::vector<std::uint8_t> first(20000, 0x41);
    std::vector<std::uint8_t> second = first;
    // The files differ only at byte 15000, beyond the 8192 that are hashed, so their fingerprints
    // are equal.
    second[15000] = 0x42;
    EXPECT_EQ(file_fingerprint(dir.write_file("a.bin", first)), file_fingerprint(dir.write_file("b.bin", second)));
    EXPECT_EQ(file_fingerprint(dir.path() + "/missing"), std::nullopt);
    EXPECT_EQ(file_fingerprint(dir.path()), std::nullopt);
}

TEST(FingerprintSet, FallsBackToTheExtensionWhenContentIsUnusable)
{
    testing::TempDir dir;
    // The id maker returns a fixed text, so the test can name the task "task" in later calls.
    TaskStore store([] { return core::Result<std::string>("task"); });
    ASSERT_TRUE(store.create_task("t", "quick", "volume", "C:"));
    const std::string readable = dir.write_text("data/readable.bin", "content");
    const std::string empty = dir.write_text("data/empty.bin", "");
    const std::string placeholder = dir.write_text("out/tsk/a.bin", "placeholder");
    const auto add = [&](std::string_view path, std::string_view name, std::uint64_t size,
                         std::optional<std::string_view> recoverable) {
        IndexItem item;
        item.name = name;
        item.path = path;
        item.size = size;
        item.category = "other";
        item.recoverable_path = recoverable;
        ASSERT_TRUE(store.upsert_in_task_index("task", item));
    };
    add("/r/readable.bin", "readable.bin", 7, readable);
    add("/r/empty.bin", "empty.bin", 0, empty);
    // This file can be read, yet its place under "tsk" makes its content unusable, so the
    // extension "bin" is hashed in its place.
    add("/r/tsk.bin", "tsk.bin", 11, placeholder);
    // The extension is lowercased before hashing, so this file and b.jpg, both of size 5000, give
    // one and the same key. The six files therefore make five keys.
    add("/r/a.JPG", "a.JPG", 5000, std::string_view("/nowhere/a.JPG"));
    add("/r/b.jpg", "b.jpg", 5000, std::nullopt);
    // Without an extension the empty text is hashed, which gives the offset basis.
    add("/r/.profile", ".profile", 3, std::nullopt);
    // A folder has no fingerprint and must not add a key.
    ASSERT_TRUE(store.ensure_dir_in_task_index("task", false, 0, "r", "/r"));

    const auto keys = fingerprint_set(store, "task");
    ASSERT_TRUE(keys);
    const FingerprintSet expected {
        { hash_of("content"), 7 },
        { hash_of("bin"), 0 },
        { hash_of("bin"), 11 },
        { hash_of("jpg"), 5000 },
        { fnv1a64_offset_basis, 3 },
    };
    EXPECT_EQ(*keys, expected);
    EXPECT_EQ(fingerprint_set(store, "other").error().kind(), foundation::AppError::Kind::TaskNotFound);
}

} // namespace
} // namespace quillmar::index
