// The preview's judgements: archives by category and extension, archive formats by header, text by extension and
// by the share of printable bytes.
#include "commands/preview_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmar::commands {
namespace {

// The tests call the judgement functions directly on file names and small byte arrays, without
// files or a command harness. This helper casts each int to a byte, so hex values and characters
// can stand in one list. The tables probe both sides of each rule: a name or header that just
// qualifies beside one that just misses.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> bytes;
    for (const int value : values)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

TEST(PreviewRules, ArchivesByCategoryOrExtension)
{
    struct Row {
        const char* category;
        const char* name;
        bool archive;
    };
    // The category must be exactly "archive", so "Archive" does not count, while extensions match
    // in either case. Only the extension of the last path component counts: "a.zip/readme" has
    // none, and ".zip" is a bare name with no extension.
    const Row rows[] = {
        { "archive", "data.bin", true },
        { "other", "a.ZIP", true },
        { "other", "/x/y/b.tar.Gz", true },
        { "other", "c.7z", true },
        { "other", "d.arj", true },
        { "other", ".zip", false },
        { "other", "zip", false },
        { "other", "a.zip/readme", false },
        { "Archive", "a.txt", false },
        { "other", "a.\xff", false },
        { "other", "a.zipx", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_archive_file(row.category, row.name), row.archive);
    }
    EXPECT_TRUE(has_text_extension("/tmp/Notes.LOG"));
    EXPECT_TRUE(has_text_extension("a.toml"));
    EXPECT_FALSE(has_text_extension("a.text"));
    EXPECT_FALSE(has_text_extension("frn_42"));
}

TEST(PreviewRules, TextNeedsEightyFivePercentPrintable)
{
    // Out of 100 bytes, the first ones are 'a' and the rest the control byte 0x01, so the argument
    // is itself the expected percentage.
    const auto with_printable = [](std::size_t printable) {
        std::vector<std::uint8_t> data(100, 0x01);
        std::fill(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(printable), 'a');
        return data;
    };
    EXPECT_EQ(printable_percentage(with_printable(85)), 85u);
    EXPECT_TRUE(looks_like_text(with_printable(85)));
    EXPECT_FALSE(looks_like_text(with_printable(84)));
    // Seven of the eight bytes count as printable: 700 / 8 is 87.5, and the fraction is dropped.
    EXPECT_EQ(printable_percentage(bytes_of({ 0x09, 0x0A, 0x0C, 0x0D, 0x20, 0x7F, 0x80, 0xFF })), 87u);
    EXPECT_TRUE(looks_like_text(bytes_of({ 0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87 }))) << "UTF-8 Chinese is printable";
    // Empty data gives 0 rather than a division by zero.
    EXPECT_EQ(printable_percentage({}), 0u);
    EXPECT_TRUE(starts_with_picture_header(bytes_of({ 0xFF, 0xD8, 0xFF })));
    EXPECT_TRUE(starts_with_picture_header(bytes_of({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A })));
    // Seven of the eight PNG signature bytes are not enough.
    EXPECT_FALSE(starts_with_picture_header(bytes_of({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A })));
}

TEST(PreviewRules, ArchiveFormatsByHeader)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> data;
        std::string_view format;
        std::string_view key;
    };
    // Each row expects either a format name or a key, with the other left empty. RAR 4 and RAR 5
    // share six bytes and part at the seventh, 0x00 against 0x01, and RAR 5 gets the generic key.
    // Data shorter than its signature, such as the single byte 0x1F or the three-byte zip, also
    // falls back to the generic key.
    const Row rows[] = {
        { "zip", bytes_of({ 0x50, 0x4B, 0x03, 0x04, 0 }), "ZIP", {} },
        { "empty zip", bytes_of({ 0x50, 0x4B, 0x05, 0x06 }), "ZIP", {} },
        { "rar 4", bytes_of({ 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00 }), "RAR", {} },
        { "rar 5", bytes_of({ 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00 }), {}, "preview-archive-generic" },
        { "7-zip", bytes_of({ 0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C }), "7-Zip", {} },
        { "gzip", bytes_of({ 0x1F, 0x8B }), "GZIP", {} },
        { "bzip2", bytes_of({ 'B', 'Z', 'h' }), "BZip2", {} },
        { "compress", bytes_of({ 0x1F, 0x9D }), {}, "preview-archive-unix" },
        { "pack", bytes_of({ 0x1F, 0xA0 }), {}, "preview-archive-unix" },
        { "one byte", bytes_of({ 0x1F }), {}, "preview-archive-generic" },
        { "cut zip", bytes_of({ 0x50, 0x4B, 0x03 }), {}, "preview-archive-generic" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ArchiveFormat format = archive_format(row.data);
        EXPECT_EQ(format.name, row.format);
        EXPECT_EQ(format.key, row.key);
    }
}

} // namespace
} // namespace quillmar::commands
