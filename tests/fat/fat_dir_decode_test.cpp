/*
 * Feeds hand-built 32-byte directory slots to decode_fat_dir_entries and checks which come back as
 * entries and under what name. The slot builders of the test image make long-name parts and short
 * entries, join_entries lays them end to end, and the order in the buffer matters because
 * long-name parts belong to the short entry behind them. No disk image or FAT is involved, so the
 * decoder sees just the bytes given here.
 */
#include "fat/fat_dir_decode.h"

#include <gtest/gtest.h>

#include "fat/fat_test_image.h"

namespace quillmar::fat {
namespace {

using testing::join_entries;
using testing::long_entry;
using testing::short_entry;

// Works on a copy of the slot and overwrites its first byte with the deletion mark, which is why
// the expected short names lose their first letter to '#'.
std::vector<std::uint8_t> deleted(std::vector<std::uint8_t> entry)
{
    entry[0] = 0xE5;
    return entry;
}

TEST(DecodeFatDirEntries, NamesDeletedEntries)
{
    // Parts lie on disk in reverse: 0x42 is part 2 with the last-part flag 0x40, and part 1 holds
    // a full 13 characters. The "\x05" literal is split because the hex escape would otherwise
    // swallow the A and B, and the name starting with a zero byte needs its explicit length of 11.
    const auto buffer = join_entries({
        // A deleted file whose two deleted long-name parts precede its short entry.
        long_entry(0x42, u"e.txt", true),
        long_entry(0x01, u"Long Name Fil", true),
        deleted(short_entry("LONGNA~1TXT", 0x20, 5, 100)),
        // Without long-name parts: '#' for the erased first byte.
        short_entry("\xE5OO     TXT", 0x20, 6, 7),
        // 0x05 counts as deleted too.
        short_entry("\x05"
                    "AB     BIN",
            0x20, 0, 0),
        // A zero first byte with a name behind it is a deleted entry; its base name is empty.
        short_entry(std::string("\0BC     DAT", 11), 0x20, 9, 1),
    });
    const auto entries = decode_fat_dir_entries(buffer);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "Long Name File.txt");
    EXPECT_TRUE(entries[0].deleted);
    EXPECT_EQ(entries[0].first_cluster, 5u);
    EXPECT_EQ(entries[0].size, 100u);
    EXPECT_EQ(entries[1].name, "#OO.TXT");
    EXPECT_EQ(entries[2].name, "#AB.BIN");
    EXPECT_EQ(entries[3].name, ".DAT");
    EXPECT_TRUE(entries[3].deleted);
}

// The dot entries, the hidden deleted file (0x22 has the hidden bit 0x02) and the volume label
// (0x08) all drop out, leaving one deleted file and one live folder.
TEST(DecodeFatDirEntries, SkipsWhatIsNoFileOrFolder)
{
    const auto buffer = join_entries({
        short_entry(".          ", 0x10, 3, 0), short_entry("..         ", 0x10, 0, 0),
        deleted(short_entry("HIDDEN  TXT", 0x22, 7, 1)), short_entry("VOLUME     ", 0x08, 0, 0),
        std::vector<std::uint8_t>(32, 0), // a zero entry does not end the buffer
        deleted(short_entry("ARCHIVE TXT", 0x20, 8, 2)), short_entry("SUBDIR     ", 0x10, 10, 0),
        std::vector<std::uint8_t>(16, 0x41), // a partial entry at the end is ignored
    });
    const auto entries = decode_fat_dir_entries(buffer);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "#RCHIVE.TXT");
    EXPECT_FALSE(entries[0].is_directory());
    EXPECT_EQ(entries[1].name, "SUBDIR");
    EXPECT_FALSE(entries[1].deleted);
    EXPECT_TRUE(entries[1].is_directory());
}

// Each call starts without remembered parts, so a short entry at the start of the second buffer
// gets its short name, not the long one that ended the first.
TEST(DecodeFatDirEntries, LongNamePartsAreNotJoinedAcrossBuffers)
{
    const auto first = join_entries({ long_entry(0x41, u"Lost long", true) });
    const auto second = join_entries({ deleted(short_entry("LOSTLO~1TXT", 0x20, 4, 1)) });
    EXPECT_TRUE(decode_fat_dir_entries(first).empty());
    const auto entries = decode_fat_dir_entries(second);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "#OSTLO~1.TXT");
}

// Separators, the colon and the control character each turn into '_'. The folder whose long name
// is just ".." yields no entry at all, not even under its short name, hence two results from
// three.
TEST(DecodeFatDirEntries, NamesFromDiskNeverCarrySeparators)
{
    const auto buffer = join_entries({
        long_entry(0x41, u"..\\..\\evil", true),
        deleted(short_entry("EVIL    TXT", 0x20, 4, 1)),
        long_entry(0x41, u"..", true),
        deleted(short_entry("DOTDOT     ", 0x10, 5, 0)),
        long_entry(0x41, u"a/b:c\u0001", false),
        short_entry("AB~1       ", 0x10, 6, 0),
    });
    const auto entries = decode_fat_dir_entries(buffer);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, ".._.._evil");
    EXPECT_EQ(entries[1].name, "a_b_c_");
}

TEST(DecodeFatDirEntries, DeletedEntryWithEmptyLongNameFallsBackToShortName)
{
    const auto buffer = join_entries({
        long_entry(0x41, u"", true),
        deleted(short_entry("PLAIN   TXT", 0x20, 4, 1)),
    });
    const auto entries = decode_fat_dir_entries(buffer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "#LAIN.TXT");
}

TEST(DecodeFatDirEntries, EveryTruncationDecodesWithoutFault)
{
    const auto buffer = join_entries({
        long_entry(0x41, u"name.txt", true),
        deleted(short_entry("NAME    TXT", 0x20, 4, 1)),
        short_entry("LIVE    TXT", 0x20, 5, 1),
    });
    // Cuts at every length short of the full 96 bytes, most of them in the middle of a slot.
    for (std::size_t cut = 0; cut < buffer.size(); ++cut) {
        const auto entries = decode_fat_dir_entries(core::Bytes(buffer).first(cut));
        // Allows at most one entry more than the whole slots left: a cut of 40 permits two.
        EXPECT_LE(entries.size() * 32, cut + 32);
    }
}

} // namespace
} // namespace quillmar::fat
