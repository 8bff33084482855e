/*
 * Checks how directory entries are read out of raw bytes: decoding deleted sets, judging whether
 * an entry set leads to a subfolder, and pairing loose names with loose streams. The first and
 * last tests feed hand-made buffers, while the middle one builds a volume, since its answers
 * depend on what the clusters hold. Deleted entries are told from live ones by the type byte, in
 * which exFAT clears bit 7 when an entry is no longer in use.
 */
#include "exfat/dir_content.h"

#include <gtest/gtest.h>

#include "exfat/residues.h"
#include "support/exfat_image_builder.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

using Volume = test_tools::BuiltExfatVolume;

// Lays out a 32-byte stream extension with the first cluster at byte 20 and the data length at
// byte 24, both little-endian. Cluster 300 is 0x12C and is stored as 2C 01 00 00. The flags and
// the valid length stay zero.
std::vector<std::uint8_t> stream_slot(std::uint8_t type, std::uint32_t cluster, std::uint64_t size)
{
    std::vector<std::uint8_t> slot(32, 0);
    slot[0] = type;
    for (int i = 0; i < 4; ++i)
        slot[20 + i] = static_cast<std::uint8_t>(cluster >> (8 * i));
    for (int i = 0; i < 8; ++i)
        slot[24 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return slot;
}

TEST(ExfatDirContent, DeletedSetsOfABufferInOrder)
{
    // 0x05 is the type of a deleted file entry, so the length alone rules this buffer out: 31
    // bytes are one short of an entry.
    EXPECT_TRUE(decode_deleted_entry_sets(std::vector<std::uint8_t>(31, 0x05)).empty());
    auto buffer = ExfatImageBuilder::entry_set("live.txt", 10, 5, false, true, false);
    EXPECT_TRUE(decode_deleted_entry_sets(buffer).empty());
    const auto gone = ExfatImageBuilder::entry_set("gone.txt", 11, 5, false, true, true);
    buffer.insert(buffer.end(), gone.begin(), gone.end());
    // This slot sits at 192, after two 96-byte sets; the decoder must get past it and still meet
    // second.txt at 224.
    buffer.insert(buffer.end(), 32, 0xEE); // garbage slot
    const auto second = ExfatImageBuilder::entry_set("second.txt", 12, 5, false, true, true);
    buffer.insert(buffer.end(), second.begin(), second.end());
    const auto sets = decode_deleted_entry_sets(buffer);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, "gone.txt");
    EXPECT_EQ(sets[1].name, "second.txt");
}

TEST(ExfatDirContent, SubdirectoryAndResidueTests)
{
    ExfatImageBuilder builder({ .cluster_count = 200 });
    std::uint32_t const root = builder.root_cluster();
    const auto docs = builder.add_folder(root, "Documents", 1, true);
    builder.add_file(docs.first_cluster, "inside.txt", "x", { true, true });
    const auto cache = builder.add_folder(root, ".cache", 1, true);
    builder.add_file(cache.first_cluster, "c.bin", "c", { true, true });
    const auto photo = builder.add_file(root, "photo.jpg", "\xFF\xD8\xFF", { true, true });
    // A cluster holding only a stream extension and a name: loose residue.
    const auto loose = builder.allocate(1).front();
    auto residue = stream_slot(0x40, 150, 10);
    residue.resize(96, 0);
    // 0x41 is a deleted name entry whose UTF-16 characters begin two bytes in, so this slot spells
    // loose.t. With no file entry before the stream, the slots do not form an entry set.
    residue[32] = 0x41;
    residue[34] = 'l';
    residue[36] = 'o';
    residue[38] = 'o';
    residue[40] = 's';
    residue[42] = 'e';
    residue[44] = '.';
    residue[46] = 't';
    builder.write_in_cluster(loose, 0, residue);
    const auto dense = builder.allocate(1).front();
    builder.write_in_cluster(dense, 0, std::vector<std::uint8_t>(512, 0x33));
    Volume volume(builder);

    auto set_for = [](std::string name, std::uint32_t cluster, std::uint64_t size, bool is_dir, bool deleted) {
        ExfatEntrySet set;
        set.name = std::move(name);
        set.first_cluster = cluster;
        set.size = size;
        set.is_dir = is_dir;
        set.deleted = deleted;
        set.stale = deleted;
        return set;
    };
    struct Row {
        const char* name;
        ExfatEntrySet set;
        bool subdir;
    };
    // An unmarked set passes for a folder when it is deleted, its name does not look like a
    // file's, its size is 0 or one 512-byte cluster, and its cluster starts like a directory. 1024
    // bytes are two clusters and fail. A folder mark lifts the demand for deletion, but the
    // content must still look right, as the row on data shows.
    const Row rows[] = {
        { "named like a file", set_for("photo.jpg", photo.first_cluster, 0, false, true), false },
        { "Documents of size 0", set_for("Documents", docs.first_cluster, 0, false, true), true },
        { ".cache of size 0", set_for(".cache", cache.first_cluster, 0, false, true), true },
        { "Documents of two clusters", set_for("Documents", docs.first_cluster, 1024, false, true), false },
        { "Documents of one cluster", set_for("Documents", docs.first_cluster, 512, false, true), true },
        { "marked folder, starts like one", set_for("x", docs.first_cluster, 512, true, false), true },
        { "marked folder on data", set_for("x", dense, 512, true, false), false },
        { "live, not marked", set_for("Documents", docs.first_cluster, 0, false, false), false },
        { "first cluster is residue", set_for("Loose", loose, 0, false, true), false },
        { "cluster 1", set_for("Documents", 1, 0, false, true), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entry_set_is_probable_subdir(volume.geometry, volume.reader, row.set), row.subdir);
    }

    auto first_bytes = [&](std::uint32_t cluster) {
        return read_exfat_cluster(volume.geometry, volume.reader, cluster, 8192).value();
    };
    EXPECT_TRUE(is_entry_residue_cluster(volume.geometry, volume.reader, loose, first_bytes(loose)));
    EXPECT_FALSE(
        is_entry_residue_cluster(volume.geometry, volume.reader, docs.first_cluster, first_bytes(docs.first_cluster)));
    EXPECT_FALSE(is_entry_residue_cluster(volume.geometry, volume.reader, dense, first_bytes(dense)));
    EXPECT_FALSE(is_entry_residue_cluster(volume.geometry, volume.reader, 190, first_bytes(190)));
}

TEST(ExfatResidueEdges, PairingDistancesLimitsAndLoneStreams)
{
    // Writes the low byte of each UTF-16 unit and leaves the high byte alone, so the buffer must
    // be zeroed beforehand.
    auto name_at = [](std::vector<std::uint8_t>& buffer, std::size_t at, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            buffer[at + 2 * i] = static_cast<std::uint8_t>(text[i]);
    };
    auto stream_at = [](std::vector<std::uint8_t>& buffer, std::size_t at, std::uint32_t cluster) {
        auto const slot = stream_slot(0x40, cluster, 10);
        std::copy(slot.begin(), slot.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    };
    struct Row {
        const char* name;
        std::vector<std::size_t> streams;
        std::optional<std::uint32_t> paired;
    };
    // The name starts at 40. Streams at 0 and 96 are 40 and 56 bytes away, so the first wins; 0
    // and 80 are both 40 away, and the lower offset wins. At 900 the distance is 860, out of
    // reach. A stream's cluster is 1000 plus its offset, so 1000 means the one at 0.
    const Row rows[] = {
        { "nearer before", { 0, 96 }, 1000 },
        { "tie goes to the lower offset", { 0, 80 }, 1000 },
        { "too far", { 900 }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> buffer(1200, 0);
        name_at(buffer, 40, "report.pdf");
        for (std::size_t const at : row.streams)
            stream_at(buffer, at, static_cast<std::uint32_t>(1000 + at));
        ExfatFoundItems found;
        scan_utf16_name_residues(buffer, { "X:\\", std::nullopt, found });
        if (!row.paired) {
            EXPECT_TRUE(found.items.empty());
            continue;
        }
        ASSERT_EQ(found.items.size(), 1u);
        EXPECT_EQ(found.items[0].first_cluster, *row.paired);
        EXPECT_EQ(found.items[0].path, "X:\\report.pdf");
    }

    std::vector<std::uint8_t> lone(4096, 0);
    stream_at(lone, 2048, 300);
    ExfatGeometry geometry;
    geometry.cluster_count = 1000;
    ExfatFoundItems found;
    // Both scans fill the same list, yet the stream must come out once. Having no name, it is
    // called after its cluster, padded to eight digits.
    scan_buffer_entry_sets(lone, { "X:\\", std::nullopt, found }, geometry, {});
    scan_buffer_residues_bytewise(lone, { "X:\\", std::nullopt, found });
    ASSERT_EQ(found.items.size(), 1u);
    EXPECT_EQ(found.items[0].name, "Deleted_00000300");
    // 0xC0 is the same entry still in use, which neither scan may report.
    lone[2048] = 0xC0;
    ExfatFoundItems in_use;
    scan_buffer_entry_sets(lone, { "X:\\", std::nullopt, in_use }, geometry, {});
    scan_buffer_residues_bytewise(lone, { "X:\\", std::nullopt, in_use });
    EXPECT_TRUE(in_use.items.empty());

    // The bytewise scan stops before 65504 in a large buffer: a stream at 65500 counts, one at 65504 does not.
    for (std::size_t const at : { std::size_t { 65500 }, std::size_t { 65504 } }) {
        // 70000 bytes leave room for a whole entry after either offset, so the end of the buffer
        // plays no part in the result.
        std::vector<std::uint8_t> big(70000, 0);
        stream_at(big, at, 400);
        ExfatFoundItems far;
        scan_buffer_residues_bytewise(big, { "X:\\", std::nullopt, far });
        EXPECT_EQ(far.items.size(), at == 65500 ? 1u : 0u) << at;
    }

    // 31 bytes cannot hold an entry, so the 16 bytes of text alone make this residue.
    std::vector<std::uint8_t> short_text(31, 0);
    name_at(short_text, 0, "abcd.txt");
    EXPECT_TRUE(cluster_has_entry_residue(short_text));
    EXPECT_FALSE(cluster_has_entry_residue(std::vector<std::uint8_t>(64, 0)));
}

} // namespace
} // namespace quillmar::exfat
