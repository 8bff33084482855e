/*
 * Tests the lowest layer of exFAT reading: boot sector geometry, bounded cluster reads, FAT
 * chains, directory data and the allocation bitmap. Most tests shape a volume with the image
 * builder, take its bytes as an image and read the geometry, which the later calls then need. A
 * volume that is mostly computed zeros stands in where real bytes would be too many, and the last
 * test compares the results with those of the exFAT command-line tools.
 */
#include "exfat/volume.h"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file_handle.h"
#include "support/exfat_image_builder.h"
#include "support/result_matchers.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using core::ErrorCode;
using testing::ExfatImageBuilder;
using testing::IsError;
using testing::IsErrorWith;

// Holds its own copy of the builder's bytes, so later changes to the builder do not reach it; a
// test that edits the builder makes a new Image. The geometry is left unread, because reading it
// is what several tests check.
struct Image {
    explicit Image(ExfatImageBuilder& builder)
        : bytes(builder.image())
        , reader(bytes)
    {
    }
    // Declared before the reader, which is initialised from it.
    std::vector<std::uint8_t> bytes;
    platform::MemoryReader reader;
};

// The builder's file form leaves holes where nothing was written, and holds what the in-memory form holds.
TEST(ExfatVolume, BuiltImagesWrittenSparselyReadTheSame)
{
    ExfatImageBuilder builder({ .sector_shift = 9, .cluster_shift = 3, .cluster_count = 65536, .root_clusters = 1 });
    builder.add_file(builder.root_cluster(), "far.txt", "far away\n");
    // Cluster 60000 of 65536 leaves a long unwritten stretch before it, which the sparse file
    // should not store.
    builder.write_in_cluster(60000, 0, { 1, 2, 3 });
    testing::TempDir dir;
    std::string const path = dir.path() + "/sparse.img";
    builder.write_to(path);
    auto file = platform::FileHandle::open_read_only(path).value();
    const auto& bytes = builder.image();
    ASSERT_EQ(file.size_bytes(), bytes.size());
    EXPECT_EQ(file.read_vector_at(0, bytes.size()).value(), bytes);
    // du counts the blocks really allocated, in KiB. With 65536 clusters of 4 KiB the image
    // exceeds 256 MiB, and the file must take less than a quarter of that.
    EXPECT_LT(std::stoull(testing::shell_output("du -k '" + path + "' | cut -f1").text) * 1024, bytes.size() / 4);
}

TEST(ExfatVolume, GeometryMatchesTheBuiltBootSector)
{
    ExfatImageBuilder builder({ .sector_shift = 9, .cluster_shift = 0, .cluster_count = 300, .root_clusters = 1 });
    Image image(builder);
    const auto geometry = read_exfat_geometry(image.reader);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->sector_size, 512u);
    EXPECT_EQ(geometry->cluster_size, 512u);
    EXPECT_EQ(geometry->cluster_count, 300u);
    EXPECT_EQ(geometry->root_cluster, builder.root_cluster());
    EXPECT_EQ(geometry->fat_offset, builder.fat_offset());
    EXPECT_EQ(geometry->heap_base, builder.cluster_offset(2));
    // The bound is the heap's start plus the clusters' bytes, here 300 * 512 = 153600, and not the
    // size of the image.
    EXPECT_EQ(geometry->end_bound, builder.cluster_offset(2) + 300u * 512u);
}

TEST(ExfatVolume, ShiftPairsChooseSizesOrRefuseTheVolume)
{
    struct Row {
        const char* name;
        std::uint8_t b12, b13, b108, b109;
        bool valid;
        std::uint64_t sector, cluster;
    };
    // The pair at bytes 12 and 13 is tried first, and the one at 108 and 109 when it does not
    // serve. Shifts 9 and 3 give 512 << 3 = 4096, whatever the later pair says. With 9 and 30 the
    // early pair fails and 9 and 1 give 1024. Shifts 12 and 14 add up to 26 and are refused. Only
    // when both pairs are zero do the defaults apply; a lone zero sector shift is an error.
    const Row rows[] = {
        { "one sector per cluster", 0, 0, 9, 0, true, 512, 512 },
        { "4 KiB sectors, 8 per cluster", 0, 0, 12, 3, true, 4096, 32768 },
        { "both zero keeps the defaults", 0, 0, 0, 0, true, 512, 131072 },
        { "early pair in range wins", 9, 3, 12, 0, true, 512, 4096 },
        { "early pair out of range falls back", 9, 30, 9, 1, true, 512, 1024 },
        { "sector shift 13 is refused", 0, 0, 13, 0, false, 0, 0 },
        { "sum above 25 is refused", 0, 0, 12, 14, false, 0, 0 },
        { "zero sector shift with a cluster shift", 0, 0, 0, 4, false, 0, 0 },
    };
    ExfatImageBuilder builder({});
    auto base = builder.image();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so that one row's patched bytes do not reach the next.
        auto bytes = base;
        bytes[12] = row.b12;
        bytes[13] = row.b13;
        bytes[108] = row.b108;
        bytes[109] = row.b109;
        platform::MemoryReader reader(bytes);
        const auto geometry = read_exfat_geometry(reader);
        if (!row.valid) {
            EXPECT_THAT(geometry, IsErrorWith(ErrorCode::BadSignature, "not an exFAT volume"));
            continue;
        }
        ASSERT_TRUE(geometry.has_value());
        EXPECT_EQ(geometry->sector_size, row.sector);
        EXPECT_EQ(geometry->cluster_size, row.cluster);
    }
}

TEST(ExfatVolume, RefusesAWrongNameAndAShortVolume)
{
    ExfatImageBuilder builder({});
    auto bytes = builder.image();
    // Byte 3 is the first letter of the file system name in the boot sector.
    bytes[3] = 'N';
    platform::MemoryReader wrong(bytes);
    EXPECT_THAT(read_exfat_geometry(wrong), IsErrorWith(ErrorCode::BadSignature, "not an exFAT volume"));
    const std::vector<std::uint8_t> tiny(100, 0);
    platform::MemoryReader short_volume(tiny);
    // The same 100 bytes fail in two ways: through a reader the boot sector cannot be read at all,
    // while the decoder, handed the bytes directly, reports how many it got and how many it
    // wanted.
    EXPECT_THAT(read_exfat_geometry(short_volume), IsErrorWith(ErrorCode::Io, "cannot read boot sector"));
    EXPECT_THAT(decode_exfat_boot_sector(tiny, tiny.size()),
        IsErrorWith(ErrorCode::Truncated, "exFAT boot sector: 100 bytes, wanted 512"));
}

TEST(ExfatVolume, ClusterBoundIsClusterCountPlusOne)
{
    ExfatImageBuilder builder({ .cluster_count = 64 });
    // Clusters are numbered from 2, so 64 of them end at 65. The marker byte there shows that the
    // last cluster is really read, and 66 is the first number refused.
    builder.write_in_cluster(65, 0, { 0xAB });
    Image image(builder);
    const auto geometry = read_exfat_geometry(image.reader).value();
    const auto last = read_exfat_cluster(geometry, image.reader, 65, 8192);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ((*last)[0], 0xAB);
    for (std::uint32_t const bad : { 0u, 1u, 66u }) {
        SCOPED_TRACE(bad);
        EXPECT_THAT(read_exfat_cluster(geometry, image.reader, bad, 8192),
            IsErrorWith(ErrorCode::OutOfRange, fmt::format("cluster {} out of range", bad)));
    }
    // A read that starts at the end bound is refused.
    EXPECT_THAT(read_exfat_aligned(512, geometry.end_bound, image.reader, geometry.end_bound, 512),
        IsErrorWith(ErrorCode::OutOfRange, "read past volume end"));
    // A length of zero returns no bytes even from the unaligned offset 7; the same offset with 512
    // bytes is an error.
    EXPECT_TRUE(read_exfat_aligned(512, 0, image.reader, 7, 0).value().empty());
    EXPECT_THAT(read_exfat_aligned(512, 0, image.reader, 7, 512), IsErrorWith(ErrorCode::InvalidArgument, "unaligned"));
}

TEST(ExfatVolume, ChainWalksStopAtCyclesSelfLinksAndTheLimit)
{
    ExfatImageBuilder builder({ .cluster_count = 200 });
    builder.set_fat(100, 101);
    builder.set_fat(101, 102);
    builder.set_fat(102, 100); // back to the start
    builder.set_fat(110, 110); // self-link
    // Links 120 to 190 in one run. The end mark at 130 and the bad link at 140 must be set after
    // this loop, which would otherwise overwrite them.
    for (std::uint32_t c = 120; c < 190; ++c)
        builder.set_fat(c, c + 1);
    builder.set_fat(130, 0xFFFFFFFF);
    builder.set_fat(140, 500); // beyond the heap
    Image image(builder);
    const auto geometry = read_exfat_geometry(image.reader).value();
    // The walk stops before it would add a cluster a second time, so the cycle gives its three
    // members once each.
    EXPECT_EQ(
        follow_exfat_chain(geometry, image.reader, 100, 64).value(), (std::vector<std::uint32_t> { 100, 101, 102 }));
    EXPECT_EQ(follow_exfat_chain(geometry, image.reader, 110, 64).value(), (std::vector<std::uint32_t> { 110 }));
    EXPECT_EQ(follow_exfat_chain(geometry, image.reader, 141, 64).value().size(), 50u); // 141..190, whose value is 0
    EXPECT_EQ(follow_exfat_chain(geometry, image.reader, 121, 5).value().size(), 5u);
    EXPECT_EQ(
        follow_exfat_chain(geometry, image.reader, 128, 64).value(), (std::vector<std::uint32_t> { 128, 129, 130 }));
    // Cluster 140 stays in the chain although its link leads nowhere: the bad value ends the walk
    // without an error.
    EXPECT_EQ(follow_exfat_chain(geometry, image.reader, 139, 64).value(), (std::vector<std::uint32_t> { 139, 140 }));
    // A limit of 0 still returns the starting cluster, but a start outside the heap gives an empty
    // chain.
    EXPECT_EQ(follow_exfat_chain(geometry, image.reader, 150, 0).value().size(), 1u);
    EXPECT_TRUE(follow_exfat_chain(geometry, image.reader, 1, 64).value().empty());
    // A directory whose chain was cleared reads as its first cluster.
    builder.set_fat(60, 0);
    // The change needs a new image, while the geometry read earlier still holds, since only a FAT
    // value differs.
    Image cleared(builder);
    EXPECT_EQ(read_exfat_dir_data(geometry, cleared.reader, 60).value().size(), 512u);
}

// A large volume that holds only its first sectors (boot region and FAT); every other byte reads as zero. Counts
// the bytes it hands out beyond them.
class SparseVolume final : public platform::RandomAccessReader {
public:
    SparseVolume(std::vector<std::uint8_t> head, std::uint64_t size_bytes)
        : m_head(std::move(head))
        , m_size(size_bytes)
    {
    }
    // Serves a read from the stored head as far as that goes and fills the rest with zeros. With a
    // head of 1024 bytes, 512 bytes from offset 768 are 256 stored and 256 zero ones. A read that
    // crosses the volume's end returns a shorter count and leaves the rest of the buffer alone;
    // one that starts at or past the end returns 0.
    core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset >= m_size)
            return std::size_t { 0 };
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_size - offset));
        // The comparison comes first because the subtraction is unsigned and would wrap for an
        // offset beyond the head.
        const std::size_t from_head
            = offset >= m_head.size() ? 0 : std::min<std::size_t>(count, m_head.size() - offset);
        if (from_head > 0)
            std::copy_n(m_head.begin() + static_cast<std::ptrdiff_t>(offset), from_head, out.begin());
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(from_head),
            out.begin() + static_cast<std::ptrdiff_t>(count), std::uint8_t { 0 });
        // Only the bytes not taken from the head are counted. In the test below the head ends
        // where the heap starts, so this is the amount of cluster data read.
        m_beyond_head += count - from_head;
        return count;
    }
    std::uint64_t size_bytes() const override { return m_size; }
    std::uint64_t bytes_beyond_head() const { return m_beyond_head; }

private:
    std::vector<std::uint8_t> m_head;
    std::uint64_t m_size;
    std::uint64_t m_beyond_head { 0 };
};

// With 32 MiB clusters a 64-cluster directory chain was reserved and read whole: 2 GiB for one directory
// (fuzz/regressions/exfat_scan/directory-of-64-clusters-of-32-mib).
TEST(ExfatVolume, DirectoryDataStopsAtTheLargestDirectoryTheFormatAllows)
{
    // The geometry is filled in by hand, as no image of this size is built. The FAT starts at 512
    // and the heap at 1024, so the 1024-byte head holds the boot sector and the FAT, with room for
    // 128 values of 4 bytes.
    ExfatGeometry geometry;
    geometry.sector_size = 512;
    geometry.cluster_size = std::uint64_t { 1 } << 25;
    geometry.fat_offset = 512;
    geometry.heap_base = 1024;
    geometry.cluster_count = 70;
    geometry.root_cluster = 2;
    geometry.end_bound = geometry.heap_base + geometry.cluster_count * geometry.cluster_size;
    std::vector<std::uint8_t> head(1024, 0);
    // Writes a FAT value with its lowest byte first; the value of cluster 2 takes bytes 520 to 523
    // of the head.
    const auto set_fat = [&](std::uint32_t cluster, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            head[512 + 4 * cluster + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // Links clusters 2 to 66 into one chain, far longer than a directory may be.
    for (std::uint32_t cluster = 2; cluster < 66; ++cluster)
        set_fat(cluster, cluster + 1);
    set_fat(66, 0xFFFFFFFF);
    SparseVolume volume(head, geometry.end_bound);

    // Each read is 256 MiB: one at a time.
    {
        const auto data = read_exfat_directory(geometry, volume, 2);
        ASSERT_TRUE(data.has_value()) << data.error().message;
        EXPECT_EQ(data->bytes.size(), exfat_dir_max_bytes);
        // The result being cut is not enough: the reader must also have handed out no more than
        // the limit, so the rest of the chain was never fetched. 256 MiB in clusters of 32 MiB are
        // the eight clusters 2 to 9.
        EXPECT_EQ(volume.bytes_beyond_head(), exfat_dir_max_bytes);
        EXPECT_EQ(data->clusters, (std::vector<std::uint32_t> { 2, 3, 4, 5, 6, 7, 8, 9 }));
        EXPECT_FALSE(data->whole); // the chain goes on past what the format allows
    }
    {
        // Without a chain, the claimed length of 64 clusters, 2 GiB, has to be cut to the same
        // limit.
        const auto contiguous = read_exfat_contiguous_directory(geometry, volume, 2, 64 * geometry.cluster_size);
        ASSERT_TRUE(contiguous.has_value()) << contiguous.error().message;
        EXPECT_EQ(contiguous->bytes.size(), exfat_dir_max_bytes);
        EXPECT_FALSE(contiguous->whole);
    }
    // A chain that ends at the limit is all of its directory.
    set_fat(9, 0xFFFFFFFF);
    // The first volume was given its own copy of the head, so the new end mark at cluster 9 needs
    // a new volume. The size is the same as before, but now nothing is missing and the directory
    // counts as whole.
    SparseVolume largest(head, geometry.end_bound);
    const auto whole = read_exfat_directory(geometry, largest, 2);
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    EXPECT_EQ(whole->bytes.size(), exfat_dir_max_bytes);
    EXPECT_TRUE(whole->whole);
}

// A directory stored without a FAT chain is read over its length from its first cluster, whatever its FAT entries
// say.
TEST(ExfatVolume, ContiguousDirectoryDataFollowsItsLength)
{
    ExfatImageBuilder builder({ .cluster_count = 200 });
    const auto folder = builder.add_contiguous_folder(builder.root_cluster(), "DCIM", 3);
    builder.set_fat(folder.first_cluster, 150); // a stale link is no part of it
    Image image(builder);
    const auto geometry = read_exfat_geometry(image.reader).value();
    struct Row {
        const char* name;
        std::uint32_t first;
        std::uint64_t size;
        std::uint64_t bytes; ///< 0: an error
    };
    // Lengths are rounded up to clusters of 512 bytes: 1025 bytes read three. The heap's 200
    // clusters end at 201, so a directory at 200 yields two clusters of the ten it claims, and 202
    // is an error. The row that starts at 10 shows that the 64-cluster limit of chain walks does
    // not apply here.
    const Row rows[] = {
        { "its length", folder.first_cluster, 3 * 512, 3 * 512 },
        { "a partial cluster counts", folder.first_cluster, 2 * 512 + 1, 3 * 512 },
        { "no length still reads the first cluster", folder.first_cluster, 0, 512 },
        { "far more than 64 clusters", 10, 100 * 512, 100 * 512 },
        { "never past the heap", 200, 10 * 512, 2 * 512 },
        { "outside the heap", 202, 512, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto data = read_exfat_contiguous_directory(geometry, image.reader, row.first, row.size);
        if (row.bytes == 0) {
            EXPECT_THAT(data, IsError(core::ErrorCode::OutOfRange));
            continue;
        }
        ASSERT_TRUE(data.has_value()) << data.error().message;
        EXPECT_EQ(data->bytes.size(), row.bytes);
        // The data is whole when it covers the claimed length: 1024 bytes for a claim of 5120 are
        // not, while a claim of 0 is covered by the one cluster read.
        EXPECT_EQ(data->whole, row.bytes >= row.size) << "a length past the heap is cut";
    }
}

TEST(ExfatVolume, BitmapComesFromTheRootOrTheSearch)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    builder.add_file(builder.root_cluster(), "a.txt", std::string(1500, 'a'));
    Image image(builder);
    const auto geometry = read_exfat_geometry(image.reader).value();
    const auto bitmap = load_exfat_bitmap(geometry, image.reader);
    ASSERT_TRUE(bitmap.has_value());
    // One bit per cluster: 100 bits need 13 bytes.
    ASSERT_EQ(bitmap->size(), 13u);
    // Cut straight out of the image at the builder's bitmap cluster, so the expectation does not
    // depend on the code under test.
    const std::vector<std::uint8_t> expected(image.bytes.begin() + builder.cluster_offset(builder.bitmap_cluster()),
        image.bytes.begin() + builder.cluster_offset(builder.bitmap_cluster()) + 13);
    EXPECT_EQ(*bitmap, expected);
    EXPECT_EQ(exfat_bitmap_bit(*bitmap, builder.root_cluster()), true);
    EXPECT_EQ(exfat_bitmap_bit(*bitmap, 90), false);
    // The bit of cluster 2 comes first, so cluster 200 would be bit 198, past the 104 bits held:
    // the answer is no value instead of "free".
    EXPECT_EQ(exfat_bitmap_bit(*bitmap, 200), std::nullopt);

    // Without the entry in the root, the search over the first clusters finds the copy put beside the root.
    builder.drop_bitmap_entry();
    // A hand-made 32-byte bitmap entry with the first cluster at byte 20 and the length, 13, at
    // byte 24. It points to the unchanged bitmap, so the expected bytes stay the same. The cluster
    // number is written as a single byte and therefore has to stay below 256.
    builder.write_in_cluster(50, 0,
        { 0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            static_cast<std::uint8_t>(builder.bitmap_cluster()), 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0 });
    Image moved(builder);
    // Shows first that the root no longer has the entry, so the load that follows can succeed only
    // through the search.
    EXPECT_THAT(find_bitmap_in_cluster(geometry, moved.reader, geometry.root_cluster),
        IsErrorWith(ErrorCode::NotFound, "no bitmap entry in cluster"));
    EXPECT_EQ(load_exfat_bitmap(geometry, moved.reader).value(), expected);
    builder.zero_cluster(50);
    Image none(builder);
    EXPECT_THAT(
        load_exfat_bitmap(geometry, none.reader), IsErrorWith(ErrorCode::NotFound, "allocation bitmap not found"));
}

TEST(ExfatVolume, DirStartTestLooksAtTheFirstEntryOrTheSizeHint)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    const auto folder = builder.add_folder(builder.root_cluster(), "Sub");
    builder.add_file(folder.first_cluster, "x.txt", "x");
    Image image(builder);
    const auto geometry = read_exfat_geometry(image.reader).value();
    // The folder's cluster passes because it begins with a directory entry. Cluster 90 is unused
    // and zero: it passes with no size hint or with a hint of one cluster, 512, but not with 1024.
    // A cluster outside the heap and the bitmap's own cluster are no directory starts.
    EXPECT_TRUE(exfat_cluster_is_dir_start(geometry, image.reader, folder.first_cluster, 0));
    EXPECT_TRUE(exfat_cluster_is_dir_start(geometry, image.reader, 90, 0));
    EXPECT_TRUE(exfat_cluster_is_dir_start(geometry, image.reader, 90, 512));
    EXPECT_FALSE(exfat_cluster_is_dir_start(geometry, image.reader, 90, 1024));
    EXPECT_FALSE(exfat_cluster_is_dir_start(geometry, image.reader, 1, 0));
    EXPECT_FALSE(exfat_cluster_is_dir_start(geometry, image.reader, builder.bitmap_cluster(), 0));
}

using quillmar::testing::shell_output;
using test_tools::dump_fields;

TEST(ExfatVolume, GeometryAndBitmapOfAFormattedImageMatchTheDump)
{
    testing::TempDir dir;
    std::string const path = dir.path() + "/formatted.img";
    // 256 MiB in clusters of 512 bytes: a bitmap of 128 clusters.
    const std::pair<const char*, const char*> shapes[] = { { "4096", "48M" }, { "512", "48M" }, { "512", "256M" } };
    for (const auto& [cluster, size] : shapes) {
        SCOPED_TRACE(fmt::format("{} of {}", cluster, size));
        // Removing the file gives each shape a new image of zeros, as truncate would keep the old
        // contents of an existing one.
        std::filesystem::remove(path);
        // The output of the formatter is discarded, so the echoed status is the only text. It is
        // that of the whole && chain, so a failure of truncate shows up as well.
        ASSERT_EQ(shell_output(fmt::format("truncate -s {} '{}' && mkfs.exfat -c {} '{}' >/dev/null 2>&1; echo $?",
                                   size, path, cluster, path))
                      .text,
            "0\n");
        auto fields = dump_fields(shell_output("dump.exfat '" + path + "' 2>/dev/null").text);
        // Reading a missing label with [] would insert a zero, so a dump that gave nothing has to
        // stop the test here.
        ASSERT_TRUE(fields.contains("Cluster Count"));
        auto volume = platform::FileHandle::open_read_only(path).value();
        const auto geometry = read_exfat_geometry(volume).value();
        // The dump gives the sector size as a shift and the offsets in sectors, so both are
        // converted to bytes before comparing.
        std::uint64_t const sector = std::uint64_t { 1 } << fields["Sector Size Bits"];
        EXPECT_EQ(geometry.sector_size, sector);
        EXPECT_EQ(geometry.cluster_size, sector << fields["Sector per Cluster bits"]);
        EXPECT_EQ(geometry.fat_offset, fields["FAT Offset(sector offset)"] * sector);
        EXPECT_EQ(geometry.heap_base, fields["Cluster Heap Offset (sector offset)"] * sector);
        EXPECT_EQ(geometry.cluster_count, fields["Cluster Count"]);
        EXPECT_EQ(geometry.root_cluster, fields["Root Cluster (cluster offset)"]);
        const auto bitmap = load_exfat_bitmap(geometry, volume).value();
        EXPECT_EQ(bitmap.size(), fields["Bitmap size"]);
        // The bitmap, up-case table and root are the only clusters in use.
        std::uint64_t in_use = 0;
        // Visits the whole heap, from 2 to count + 1. value() throws if the bitmap has no bit for
        // a cluster, so the loop also checks that the bitmap covers the heap.
        for (std::uint32_t c = 2; c <= geometry.cluster_count + 1; ++c)
            in_use += exfat_bitmap_bit(bitmap, c).value() ? 1 : 0;
        EXPECT_EQ(in_use, fields["Total Clusters"] - fields["Free Clusters"]);
        // The last cluster must be readable, which checks the upper bound against a volume the
        // builder did not lay out.
        EXPECT_TRUE(read_exfat_cluster(geometry, volume, geometry.cluster_count + 1, 512).has_value());
    }
}

} // namespace
} // namespace quillmar::exfat
