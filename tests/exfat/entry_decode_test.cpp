/*
 * Feeds hand-made 32-byte directory slots to the decoders that read exFAT entry sets, whole or in
 * remains, and checks what they recover and what they refuse. Buffers come from the image
 * builder's complete sets or from single slots joined in a chosen order, which lets a test cut,
 * reorder or damage a set. Two kinds of reading are compared: walking from a File entry onward,
 * and starting at a stream or name slot in the middle. The rules kept throughout are that in-use
 * entries never yield a deleted file, that a set takes no names from its neighbours and that reads
 * end with the buffer.
 */
#include "exfat/entry_decode.h"

#include <gtest/gtest.h>

#include "support/exfat_image_builder.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

// Writes the first cluster at offset 20 and the size at offset 24, both little-endian. Flag value
// 0x03 adds NoFatChain to 0x01. The valid length at offset 8 stays 0, so tests of that field use
// the builder's sets instead.
std::vector<std::uint8_t> stream_slot(std::uint8_t type, std::uint32_t cluster, std::uint64_t size, bool nc = false)
{
    std::vector<std::uint8_t> slot(32, 0);
    slot[0] = type;
    slot[1] = nc ? 0x03 : 0x01;
    for (int i = 0; i < 4; ++i)
        slot[20 + i] = static_cast<std::uint8_t>(cluster >> (8 * i));
    for (int i = 0; i < 8; ++i)
        slot[24 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return slot;
}

// Puts one character in every second byte from offset 2, leaving the high bytes zero, which is
// UTF-16 for ASCII text only. A slot holds 15 characters; longer text is cut, and shorter text is
// ended by the zeros after it.
std::vector<std::uint8_t> name_slot(std::uint8_t type, std::string_view text)
{
    std::vector<std::uint8_t> slot(32, 0);
    slot[0] = type;
    for (std::size_t i = 0; i < text.size() && i < 15; ++i)
        slot[2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
    return slot;
}

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(ExfatEntryDecode, WholeSetsInUseAndDeleted)
{
    const auto live = ExfatImageBuilder::entry_set("report.pdf", 300, 5000, false, true, false);
    auto decoded = decode_exfat_entry_set(live, 0);
    ASSERT_TRUE(decoded);
    // Ten characters fit in one name entry, so the set is a File, a stream and a name entry: 3 *
    // 32 = 96 bytes, the distance a walker must advance.
    EXPECT_EQ(decoded->consumed, 96u);
    EXPECT_EQ(decoded->set.name, "report.pdf");
    EXPECT_EQ(decoded->set.first_cluster, 300u);
    EXPECT_EQ(decoded->set.size, 5000u);
    EXPECT_TRUE(decoded->set.no_fat_chain);
    EXPECT_TRUE(decoded->set.is_live());

    const auto gone = ExfatImageBuilder::entry_set("report.pdf", 300, 5000, false, false, true);
    decoded = decode_exfat_entry_set(gone, 0);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->set.deleted);
    EXPECT_TRUE(decoded->set.stale);
    EXPECT_FALSE(decoded->set.no_fat_chain);
}

TEST(ExfatEntryDecode, EdgeCases)
{
    // Makes a File entry with only its type and secondary count. exFAT allows 2 to 18 secondaries,
    // so 0 and 19 lie just outside on either side.
    auto file = [](std::uint8_t type, std::uint8_t count) {
        std::vector<std::uint8_t> slot(32, 0);
        slot[0] = type;
        slot[1] = count;
        return slot;
    };
    // Bad secondary counts: in use gives nothing, deleted falls back to the lone entry.
    const auto stream = stream_slot(0x40, 77, 10);
    EXPECT_FALSE(decode_exfat_entry_set(join({ file(0x85, 0), stream }), 0));
    EXPECT_FALSE(decode_exfat_entry_set(join({ file(0x85, 19), stream }), 0));
    auto lone = decode_exfat_entry_set(join({ file(0x05, 19), stream }), 0);
    ASSERT_TRUE(lone);
    // Only the File entry's own 32 bytes are consumed, so a walk goes on at the stream slot. No
    // name entry follows, and the name is made from the cluster number, 77.
    EXPECT_EQ(lone->consumed, 32u);
    EXPECT_EQ(lone->set.name, "Deleted_00000077");
    // Without a stream behind it the File entry gives no cluster or size, so there is nothing to
    // recover.
    EXPECT_FALSE(decode_lone_file_entry(join({ file(0x05, 19), std::vector<std::uint8_t>(64, 0) }), 0));

    // A set of three secondaries holding only a stream has an empty name.
    auto only_stream = decode_exfat_entry_set(join({ file(0x05, 3), stream, std::vector<std::uint8_t>(64, 0) }), 0);
    // The count is valid here, so the set is read whole and its name is left empty; unlike the
    // lone entry above, no name is made up at this stage.
    ASSERT_TRUE(only_stream);
    EXPECT_TRUE(only_stream->set.name.empty());

    // A cluster of 1 with size 0 says nothing about data, while a size alone is enough even when
    // the cluster is 0.
    EXPECT_FALSE(exfat_stream_qualifies(*exfat_slot_at(stream_slot(0x40, 1, 0), 0)));
    EXPECT_TRUE(exfat_stream_qualifies(*exfat_slot_at(stream_slot(0x40, 0, 5000), 0)));

    // Name slots that come before their stream are joined in the order they stand, and all three
    // slots count as consumed.
    auto names = decode_exfat_entry_set(join({ name_slot(0x41, "report"), name_slot(0x41, ".txt"), stream }), 0);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->consumed, 96u);
    EXPECT_EQ(names->set.name, "report.txt");

    auto zero = decode_after_zero_run(join({ std::vector<std::uint8_t>(96, 0), stream, name_slot(0x41, "a.txt") }));
    ASSERT_TRUE(zero);
    // The 96 zero bytes are not counted: 64 covers just the stream and its name. A caller that
    // adds this to its position has to add the length of the zero run itself.
    EXPECT_EQ(zero->consumed, 64u);
    EXPECT_EQ(zero->set.name, "a.txt");
    // A gap before a whole live set is not a residue of it.
    const auto live = ExfatImageBuilder::entry_set("live.txt", 50, 10, false, true, false);
    // The live set starts at offset 64. Decoding at offset 0 must not skip ahead to it, or a file
    // still in use would be reported from the gap.
    const auto gap = join({ std::vector<std::uint8_t>(64, 0), live });
    EXPECT_FALSE(decode_after_zero_run(gap));
    const auto walked = decode_exfat_entry_set(gap, 0);
    EXPECT_FALSE(walked);
}

// Deleting a set clears the in-use bit of all its entries: remains that hold an in-use entry are a live set's, and
// the live set's data is no deleted file.
TEST(ExfatEntryDecode, InUseEntriesAreNeverDeletedRemains)
{
    // The types differ only in the top bit, 0x80: 0xC0 and 0xC1 are in use, 0x40 and 0x41 are the
    // same entries after deletion. Cluster and size are equal, so nothing but that bit can decide
    // the rows.
    const auto live_stream = stream_slot(0xC0, 77, 10);
    const auto gone_stream = stream_slot(0x40, 77, 10);
    const auto live_name = name_slot(0xC1, "report.txt");
    const auto gone_name = name_slot(0x41, "report.txt");
    struct Row {
        const char* name;
        std::vector<std::uint8_t> buffer;
        std::size_t pos;
        bool decoded;
    };
    // Offset 32 starts at the second slot, so the decoder has to look back to find the stream. A
    // single in-use slot in the pair is enough to refuse it, whichever of the two it is and
    // whichever comes first.
    const Row rows[] = {
        { "a live name after its stream", join({ live_stream, live_name }), 32, false },
        { "a deleted name beside a live stream", join({ live_stream, gone_name }), 32, false },
        { "a live stream and its name", join({ live_stream, live_name }), 0, false },
        { "a live stream before deleted names", join({ live_stream, gone_name }), 0, false },
        { "a deleted name before a live stream", join({ gone_name, live_stream }), 0, false },
        { "deleted remains", join({ gone_stream, gone_name }), 0, true },
        { "a deleted name after its stream", join({ gone_stream, gone_name }), 32, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto residue = decode_residue_at(row.buffer, row.pos);
        const auto walked = decode_exfat_entry_set(row.buffer, row.pos);
        EXPECT_EQ(residue.has_value(), row.decoded);
        if (residue) {
            EXPECT_EQ(residue->name, "report.txt");
            EXPECT_TRUE(residue->deleted);
        }
        // The set walker may return a live set for a refused row. What it may not do is return one
        // that is not live, since that would list data in use as a deleted file.
        EXPECT_FALSE(walked && !walked->set.is_live() && !row.decoded);
    }

    // An in-use File entry keeps its set live whatever its name begins with.
    auto accented = ExfatImageBuilder::entry_set("x.txt", 300, 5, false, true, false);
    // The name entry is the third slot, so this is the low byte of the first character, which
    // becomes U+00E5. Read alone, that byte would pass for a deletion mark.
    accented[64 + 2] = 0xE5;
    const auto decoded = decode_exfat_entry_set(accented, 0);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->set.is_live());

    // Remains read from a folder set's stream on are a folder.
    auto folder = ExfatImageBuilder::entry_set("Photos", 30, 4096, true, false, true);
    // The directory attribute is stored in the File entry, not in the stream or name. Starting at
    // 32 or 64, the decoder must therefore look back to the File entry to know this is a folder.
    const auto stream_on = decode_residue_at(folder, 32);
    ASSERT_TRUE(stream_on);
    EXPECT_TRUE(stream_on->is_dir);
    EXPECT_TRUE(decode_residue_at(folder, 64)->is_dir);
}

// However a set is pieced together, its stream extension's ValidDataLength (offset 8) comes with its size.
TEST(ExfatEntryDecode, EveryDecoderKeepsTheStreamsValidDataLength)
{
    const auto set = ExfatImageBuilder::entry_set("report.pdf", 300, 5000, false, true, true, 1234);
    // The second and third slots are copied out so that one row can put the name before the
    // stream.
    const auto stream = std::vector<std::uint8_t>(set.begin() + 32, set.begin() + 64);
    const auto name = std::vector<std::uint8_t>(set.begin() + 64, set.end());
    // Drops the consumed count, so decoders that return it and decoders that return a bare set fit
    // the same table.
    const auto whole = [](std::optional<ExfatDecodedSet> decoded) {
        return decoded ? std::optional<ExfatEntrySet>(decoded->set) : std::nullopt;
    };
    struct Row {
        const char* name;
        std::optional<ExfatEntrySet> decoded;
    };
    const Row rows[] = {
        { "whole set", whole(decode_exfat_entry_set(set, 0)) },
        { "lone File entry", decode_lone_file_entry(set, 0) },
        { "stream residue", whole(decode_stream_residue(set, 32)) },
        { "names before a stream", whole(decode_exfat_entry_set(join({ name, stream }), 0)) },
        { "raw: File entry", decode_residue_at(set, 0) },
        { "raw: stream", decode_residue_at(set, 32) },
        { "raw: name beside a stream", decode_residue_at(set, 64) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.decoded);
        EXPECT_EQ(row.decoded->size, 5000u);
        EXPECT_EQ(row.decoded->valid_size, 1234u);
    }
}

// Residue decoders read one set's own entries: the names of the sets beside it are theirs.
TEST(ExfatEntryDecode, ResiduesNeverJoinTwoSetsNames)
{
    const auto photos = ExfatImageBuilder::entry_set("photos", 30, 0, true, false, true);
    const auto music = ExfatImageBuilder::entry_set("music", 31, 0, true, false, true);
    const auto long_name
        = ExfatImageBuilder::entry_set("a name that needs two name entries.txt", 40, 77, false, true, true);
    const auto buffer = join({ photos, music, long_name });
    // Each short set takes 96 bytes, so the long one starts at 192. Its name has 38 characters,
    // which fill three name entries, at offsets 64, 96 and 128 within the set.
    std::size_t const long_at = photos.size() + music.size();

    struct Row {
        const char* name;
        std::size_t pos;
        std::optional<std::string> decoded;
        std::uint32_t cluster;
    };
    // The first row has the name of "photos" directly before the set's File entry and must not
    // pick it up. A long name is decoded from its first entry only: the later ones give nothing,
    // so one set is not reported again under the tail of its name.
    const Row rows[] = {
        { "the stream of the second set", photos.size() + 32, "music", 31 },
        { "the first name of a set", long_at + 64, "a name that needs two name entries.txt", 40 },
        { "a later name of a set", long_at + 96, std::nullopt, 0 },
        { "the last name of a set", long_at + 128, std::nullopt, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto residue = decode_residue_at(buffer, row.pos);
        ASSERT_EQ(residue.has_value(), row.decoded.has_value());
        if (residue) {
            EXPECT_EQ(residue->name, *row.decoded);
            EXPECT_EQ(residue->first_cluster, row.cluster);
        }
    }

    // A File entry whose count cannot be trusted takes the stream and names that follow it, nothing before.
    auto lone = long_name;
    // A count of 19 is above the limit of 18, so it cannot say where the set ends. The names must
    // stop at the File entry of "music" instead.
    lone[1] = 19;
    const auto with_neighbours = join({ photos, lone, music });
    const auto decoded = decode_lone_file_entry(with_neighbours, photos.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, "a name that needs two name entries.txt");
    EXPECT_EQ(decoded->first_cluster, 40u);
}

// Makes no expectation about results: it passes when no call crashes or trips a memory checker.
// The data mixes a whole set, loose stream and name slots and a zero run, so that cuts fall inside
// the shapes the decoders look for.
TEST(ExfatEntryDecode, EveryTruncationAndOffsetStaysInBounds)
{
    const auto set = join({ ExfatImageBuilder::entry_set("a fairly long file name.txt", 300, 5000, false, true, true),
        stream_slot(0x40, 9, 1), name_slot(0x41, "tail.bin"), std::vector<std::uint8_t>(64, 0),
        stream_slot(0x40, 10, 1) });
    for (std::size_t cut = 0; cut <= set.size(); ++cut) {
        // Copies the bytes into a vector of exactly this length, so a read past the cut leaves the
        // allocation instead of landing in the rest of the set. Positions run up to 39 bytes past
        // the end, more than one slot.
        const std::vector<std::uint8_t> part(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(cut));
        for (std::size_t pos = 0; pos < cut + 40; ++pos) {
            (void)decode_exfat_entry_set(part, pos);
            (void)decode_residue_at(part, pos);
        }
        (void)decode_after_zero_run(part);
        (void)decode_file_entry_set(part);
    }
}

// A slot is only made where 32 bytes remain, so the stream readers that take one cannot read past a short span.
TEST(ExfatEntryDecode, SlotsExistOnlyWhereThirtyTwoBytesRemain)
{
    const std::vector<std::uint8_t> bytes = join({ stream_slot(0x40, 9, 1), stream_slot(0x40, 10, 2) });
    const core::Bytes all(bytes);
    struct Row {
        const char* name;
        core::Bytes buffer;
        std::uint64_t pos;
        bool present;
    };
    // The last row guards the form of the bounds check: 2^64 - 9 plus 32 wraps to 23, which is
    // below 64, so comparing pos + 32 with the size would accept it.
    const Row rows[] = {
        { "empty buffer", all.first(0), 0, false },
        { "one byte short", all.first(31), 0, false },
        { "exactly one slot", all.first(32), 0, true },
        { "last slot", all, 32, true },
        { "unaligned, one byte short", all, 33, false },
        { "at the end", all, 64, false },
        { "past the end", all, 1000, false },
        { "offset that wraps", all, ~std::uint64_t { 0 } - 8, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto slot = exfat_slot_at(row.buffer, row.pos);
        ASSERT_EQ(slot.has_value(), row.present);
        if (slot) {
            // The slot is a view into the buffer, not a copy, so it can be used only while the
            // buffer's bytes live.
            EXPECT_EQ(slot->data(), row.buffer.data() + row.pos);
        }
    }
    const ExfatStreamFields second = read_exfat_stream(*exfat_slot_at(all, 32));
    EXPECT_EQ(second.first_cluster, 10u);
    EXPECT_EQ(second.size, 2u);
    EXPECT_FALSE(second.no_fat_chain);
}

} // namespace
} // namespace quillmar::exfat
