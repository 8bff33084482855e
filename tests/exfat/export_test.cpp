/*
 * Builds exFAT volumes in memory and checks the path from a source key to the exported bytes. A
 * key gives the first cluster, offset, size and chain flag; the reader collects the clusters by
 * run, by FAT chain or, where the chain was cleared, over free clusters by the bitmap. Relocation
 * may first move a start cluster whose data does not fit the file's type, and the export then
 * writes to a sink or file with zeros past the valid length. The last test covers the choice
 * between the service and a local read. Cluster contents are chosen so that wrong data is told
 * from right data by its bytes.
 */
#include "exfat/export.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "exfat/source_key.h"
#include "support/empty_drive_table.h"
#include "support/exfat_image_builder.h"
#include "support/fake_export_route.h"
#include "support/log_capture.h"
#include "support/reach_recording_reader.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using core::ErrorCode;
using testing::ExfatImageBuilder;
using testing::IsError;
using testing::IsErrorWith;

// Expected fields stand in the order cluster, offset, size, no-FAT-chain flag and valid length.
// Where the last is left out, the parser must leave it unset, which is different from a valid
// length of 0.
TEST(ExfatSourceKey, ParsesTheThreeFormsAndRefusesMalformedKeys)
{
    struct Row {
        const char* text;
        std::optional<ExfatKeyFields> expected;
    };
    // With two numbers they are cluster and size; a third puts the offset between them; a fourth
    // is the valid length. That one is kept only if it is a number below the size: 4096 of 5000
    // stays, while 5000 of 5000, 30 of 20 and "x" are dropped without refusing the key. Errors in
    // the other fields refuse it, as does 4294967296, one more than a 32-bit cluster holds.
    // Cluster 0 parses; the reader is what rejects it.
    const Row rows[] = {
        { "exfat:nc:1234:5000", ExfatKeyFields { 1234, 0, 5000, true } },
        { "exfat:fat:77:512:4096", ExfatKeyFields { 77, 512, 4096, false } },
        { "exfat:0:300", ExfatKeyFields { 0, 0, 300, false } },
        { "exfat:1234:5000", ExfatKeyFields { 1234, 0, 5000, false } },
        { "exfat:+5:+10", ExfatKeyFields { 5, 0, 10, false } },
        { "exfat:fat:5:10:20:30", ExfatKeyFields { 5, 10, 20, false } },
        { "exfat:nc:1234:0:5000:4096", ExfatKeyFields { 1234, 0, 5000, true, 4096 } },
        { "exfat:nc:1234:0:5000:0", ExfatKeyFields { 1234, 0, 5000, true, 0 } },
        { "exfat:nc:1234:0:5000:5000", ExfatKeyFields { 1234, 0, 5000, true } },
        { "exfat:nc:1234:0:5000:x", ExfatKeyFields { 1234, 0, 5000, true } },
        { "exfat:fat:4294967295:18446744073709551615",
            ExfatKeyFields { 4294967295u, 0, 18446744073709551615ull, false } },
        { "exfat:fat:-5:10", std::nullopt },
        { "exfat:fat:5", std::nullopt },
        { "exfat:fat::10", std::nullopt },
        { "exfat:fat:4294967296:10", std::nullopt },
        { "EXFAT:fat:5:10", std::nullopt },
        { "exfat:fat:+:10", std::nullopt },
        { "exfat:nc", std::nullopt },
        { "exfat:fat:5:1x", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_exfat_source_key(row.text), row.expected);
    }
}

using Volume = test_tools::BuiltExfatVolume;

// Collects what an export writes, appending in call order. It never fails, so an error in these
// tests comes from the export itself.
class VectorSink final : public platform::ByteSink {
public:
    core::Result<void> write_all(core::Bytes bytes) override
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::uint8_t> data;
};

std::string text_of(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// "abc...zabc..." of the given length: text whose every byte shows where it came from.
std::string alphabet_text(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// Stands in for the signature table with a single known type. The length is tested before the
// bytes, so short data is a plain mismatch.
bool jpeg_signature(std::string_view extension, core::Bytes data)
{
    return extension == "jpg" && data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

TEST(ExfatExport, ReadsContiguousAndChainedDataWithOffsets)
{
    ExfatImageBuilder builder({ .cluster_count = 200 });
    const std::string content = alphabet_text(1300);
    // 1300 bytes take three clusters of 512. The first flag makes the file contiguous and the
    // second would mark it deleted.
    const auto contiguous = builder.add_file(builder.root_cluster(), "c.txt", content, { true, false });
    const auto chained = builder.allocate(3);
    // A chain that runs backwards through the heap.
    builder.set_fat(chained[2], chained[1]);
    // The links give the order chained[2], chained[1], chained[0], so a reader that just counted
    // upward from the start would go wrong after the first cluster.
    builder.set_fat(chained[1], chained[0]);
    builder.set_fat(chained[0], 0xFFFFFFFF);
    builder.write_in_cluster(chained[2], 0, std::vector<std::uint8_t>(512, 'x'));
    builder.write_in_cluster(chained[1], 0, std::vector<std::uint8_t>(512, 'y'));
    builder.write_in_cluster(chained[0], 0, std::vector<std::uint8_t>(512, 'z'));
    Volume volume(builder);
    const auto whole = read_exfat_file_data(volume.geometry, volume.reader, contiguous.first_cluster, 0, 1300, true);
    EXPECT_EQ(text_of(whole.value()), content);
    const auto skipped = read_exfat_file_data(volume.geometry, volume.reader, contiguous.first_cluster, 100, 50, true);
    // The offset skips bytes at the start of the first cluster, and the size counts from there: 50
    // bytes from byte 100.
    EXPECT_EQ(text_of(skipped.value()), content.substr(100, 50));
    // The offset has to lie inside the first cluster. At 512, its full size, the result is empty
    // and not the start of the next cluster.
    EXPECT_TRUE(
        read_exfat_file_data(volume.geometry, volume.reader, contiguous.first_cluster, 512, 50, true).value().empty());
    // From byte 500 the first cluster has 12 bytes left, so 18 of the 30 come from the next one in
    // the chain.
    const auto along = read_exfat_file_data(volume.geometry, volume.reader, chained[2], 500, 30, false);
    EXPECT_EQ(text_of(along.value()), std::string(12, 'x') + std::string(18, 'y'));
    EXPECT_THAT(read_exfat_file_data(volume.geometry, volume.reader, 0, 0, 10, false),
        IsErrorWith(ErrorCode::OutOfRange, "cluster 0 out of range"));
}

TEST(ExfatExport, ClearedChainGoesOnOverFreeClustersOnly)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    // Of the four clusters, the second keeps its bitmap bit and so counts as in use. The others
    // are freed, and the FAT entry of the first is cleared as deletion does.
    const auto clusters = builder.allocate(4);
    builder.write_in_cluster(clusters[0], 0, std::vector<std::uint8_t>(512, 'a'));
    builder.write_in_cluster(clusters[1], 0, std::vector<std::uint8_t>(512, 'L')); // a live file's now
    builder.write_in_cluster(clusters[2], 0, std::vector<std::uint8_t>(512, 'b'));
    builder.set_fat(clusters[0], 0);
    builder.set_bitmap_bit(clusters[0], false);
    builder.set_bitmap_bit(clusters[2], false);
    builder.set_bitmap_bit(clusters[3], false);
    Volume volume(builder);
    const auto bitmap = load_exfat_bitmap(volume.geometry, volume.reader).value();
    const auto data
        = read_exfat_file_data(volume.geometry, volume.reader, clusters[0], 0, 1000, false, core::Bytes(bitmap));
    // The read takes 512 bytes from the first cluster, passes over the live second one and takes
    // the other 488 from the third.
    EXPECT_EQ(text_of(data.value()), std::string(512, 'a') + std::string(488, 'b'));
    const auto without_bitmap = read_exfat_file_data(volume.geometry, volume.reader, clusters[0], 0, 1000, false);
    // Without a bitmap nothing tells which clusters are free, so the read ends after the one
    // cluster known to be the file's and returns less than was asked for, without an error.
    EXPECT_EQ(text_of(without_bitmap.value()), std::string(512, 'a'));
    // A chain that is still linked is followed as it stands.
    builder.set_fat(clusters[0], clusters[1]);
    // Only the FAT changes here, so the bitmap loaded before still describes the volume. The
    // second cluster is marked in use, yet the link wins over the bitmap and its data is returned.
    builder.set_fat(clusters[1], 0xFFFFFFFF);
    Volume linked(builder);
    const auto chained
        = read_exfat_file_data(linked.geometry, linked.reader, clusters[0], 0, 1000, false, core::Bytes(bitmap));
    EXPECT_EQ(text_of(chained.value()), std::string(512, 'a') + std::string(488, 'L'));
}

// Whether data holds exactly expected; else how long each is and where they part (never all the bytes).
::testing::AssertionResult holds_exactly(const std::vector<std::uint8_t>& data, std::string_view expected)
{
    // The lengths are compared first, so memcmp never reads beyond the shorter of the two.
    if (data.size() == expected.size() && std::memcmp(data.data(), expected.data(), data.size()) == 0)
        return ::testing::AssertionSuccess();
    // Both ends are passed because the lengths may differ: when one side is the start of the
    // other, the position reported is the shorter length. The cast keeps characters from 0x80 up
    // from comparing as negative numbers.
    const auto parted = std::mismatch(data.begin(), data.end(), expected.begin(), expected.end(),
        [](std::uint8_t byte, char wanted) { return byte == static_cast<std::uint8_t>(wanted); });
    return ::testing::AssertionFailure() << data.size() << " bytes where " << expected.size()
                                         << " were expected, first difference at byte "
                                         << std::distance(data.begin(), parted.first);
}

// Each cluster's 512 bytes tell its number, so data read from the wrong cluster or in the wrong order shows.
std::string numbered_cluster(std::uint32_t cluster)
{
    // Seven digits and a line break make 8 bytes, so 64 lines fill the 512 exactly. Cluster 12
    // gives "0000012" over and over.
    std::string text;
    while (text.size() < 512)
        text += fmt::format("{:07}\n", cluster);
    return text.substr(0, 512);
}

// Clusters of 512 bytes, each written with its number; chain gives their order, linked in the FAT as a chain that
// ends there.
struct NumberedChain {
    // Allocates and fills the clusters but sets no order. A test calls link, or changes the FAT
    // itself, before it builds its volume.
    NumberedChain(std::uint32_t cluster_count, std::uint32_t length)
        : builder({ .cluster_count = cluster_count })
    {
        clusters = builder.allocate(length);
        for (std::uint32_t const cluster : clusters) {
            const std::string text = numbered_cluster(cluster);
            builder.write_in_cluster(cluster, 0, std::vector<std::uint8_t>(text.begin(), text.end()));
        }
    }
    // Links each cluster to the one after it and ends the chain at the last. The order must not be
    // empty, since its last element is used without a check.
    void link(const std::vector<std::uint32_t>& order)
    {
        for (std::size_t i = 0; i + 1 < order.size(); ++i)
            builder.set_fat(order[i], order[i + 1]);
        builder.set_fat(order.back(), 0xFFFFFFFF);
    }
    // Gives the data a right read of this order returns; callers cut it to the size and offset
    // they asked for.
    static std::string text_of(const std::vector<std::uint32_t>& order)
    {
        std::string text;
        for (std::uint32_t const cluster : order)
            text += numbered_cluster(cluster);
        return text;
    }

    ExfatImageBuilder builder;
    std::vector<std::uint32_t> clusters;
};

// No fixed count of clusters or bytes ends a read: it goes on to the size and ends only where the data's clusters
// do, at the heap's end, at the chain's end or where the chain would repeat a cluster.
TEST(ExfatExport, ReadsGoOnToTheSizeAndEndOnlyWhereTheClustersDo)
{
    {
        SCOPED_TRACE("contiguous, past 64 MiB");
        // A shift of 7 makes clusters of 512 * 128 = 65536 bytes. The heap then holds 1100 * 65536
        // = 72089600 bytes, more than 64 MiB but less than the 100 MiB asked for, so only the
        // heap's end can stop the read.
        ExfatImageBuilder builder({ .cluster_shift = 7, .cluster_count = 1100 });
        Volume volume(builder);
        const auto data = read_exfat_file_data(volume.geometry, volume.reader, 2, 0, 100ull << 20, true);
        ASSERT_EQ(data.value().size(), 1100u * 65536u); // every cluster of the heap
        EXPECT_TRUE(std::equal(data->begin(), data->end(), volume.bytes.begin() + builder.cluster_offset(2)));
        // The last cluster is 1101, so starting at 1000 leaves 102 clusters.
        const auto past_end = read_exfat_file_data(volume.geometry, volume.reader, 1000, 0, 100ull << 20, true);
        EXPECT_EQ(past_end.value().size(), 102u * 65536u); // clusters 1000..1101, the last of the heap
    }
    // 9000 clusters whose chain leaps between the two halves of the heap, across many FAT sectors.
    NumberedChain chain(10000, 9000);
    // Takes one cluster from each half in turn. A FAT sector of 512 bytes holds 128 entries, so
    // links 4500 entries apart lie about 35 sectors from each other, and a reader that keeps one
    // sector at hand must change it at every step.
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < 4500; ++i) {
        order.push_back(chain.clusters[i]);
        order.push_back(chain.clusters[4500 + i]);
    }
    chain.link(order);
    {
        SCOPED_TRACE("a chain of 9000 clusters");
        Volume volume(chain.builder);
        // The size ends 100 bytes short of the last cluster's end, so that cluster is used only in
        // part.
        const auto data = read_exfat_file_data(volume.geometry, volume.reader, order[0], 0, 9000 * 512 - 100, false);
        EXPECT_TRUE(holds_exactly(data.value(), NumberedChain::text_of(order).substr(0, 9000 * 512 - 100)));
        // The 1000 bytes span three clusters: 212 from the first after the offset, 512 from the
        // second and 276 from the third.
        const auto from_offset = read_exfat_file_data(volume.geometry, volume.reader, order[0], 300, 1000, false);
        EXPECT_TRUE(holds_exactly(from_offset.value(), NumberedChain::text_of(order).substr(300, 1000)));
    }
    {
        SCOPED_TRACE("a chain that runs back into itself");
        // Replaces the end mark with a link back to the eleventh cluster. This spoils the shared
        // chain, so the block has to come after the one that reads it whole. The request for 20000
        // clusters is more than the heap has, and the read must return the 9000 distinct ones
        // once.
        chain.builder.set_fat(order.back(), order[10]);
        Volume volume(chain.builder);
        const auto data = read_exfat_file_data(volume.geometry, volume.reader, order[0], 0, 20000 * 512, false);
        EXPECT_TRUE(holds_exactly(data.value(), NumberedChain::text_of(order)));
    }
    {
        SCOPED_TRACE("a chain deletion cleared, over the free clusters after it");
        NumberedChain cleared(6000, 5000);
        std::vector<std::uint32_t> free_clusters;
        for (std::size_t i = 0; i < cleared.clusters.size(); ++i) {
            // The FAT entry is cleared for the live clusters as well, so nothing but the bitmap
            // can tell them from the free ones.
            cleared.builder.set_fat(cleared.clusters[i], 0);
            // Every hundredth cluster is a live file's now.
            if (i % 100 == 99)
                continue;
            cleared.builder.set_bitmap_bit(cleared.clusters[i], false);
            free_clusters.push_back(cleared.clusters[i]);
        }
        Volume volume(cleared.builder);
        const auto bitmap = load_exfat_bitmap(volume.geometry, volume.reader).value();
        // 50 of the 5000 clusters stay in use, so the size is that of the 4950 free ones. One live
        // cluster taken by mistake would shift everything after it and show at once.
        const auto data = read_exfat_file_data(volume.geometry, volume.reader, free_clusters[0], 0,
            free_clusters.size() * 512, false, core::Bytes(bitmap));
        EXPECT_TRUE(holds_exactly(data.value(), NumberedChain::text_of(free_clusters)));
    }
}

// The export writes the whole file however large, zeros past the valid length included, and refuses a size that no
// cluster heap of the volume could hold.
TEST(ExfatExport, ExportsTheWholeFileWhateverItsSize)
{
    NumberedChain chain(6000, 5000);
    // The chain runs from the highest cluster to the lowest, so a read that took the clusters as
    // contiguous would fail from the second one on.
    std::vector<std::uint32_t> order(chain.clusters.rbegin(), chain.clusters.rend());
    chain.link(order);
    Volume chained(chain.builder);
    VectorSink whole;
    ASSERT_TRUE(export_exfat_to_sink(chained.geometry, chained.reader,
        { order[0], 0, 5000 * 512 - 7, false, "big.bin" }, whole, starts_with_indexed_signature)
                    .has_value());
    EXPECT_TRUE(holds_exactly(whole.data, NumberedChain::text_of(order).substr(0, 5000 * 512 - 7)));

    ExfatImageBuilder builder({ .cluster_shift = 7, .cluster_count = 1200 });
    const auto grown = builder.add_file(builder.root_cluster(), "grown.log", "written part\n", { true, true });
    Volume volume(builder);
    // Just above 70 MiB, so the file needs more than 64 MiB written but still fits the 75 MiB
    // heap. Only its first 13 bytes, the length of "written part\n", are valid; the rest must
    // arrive as zeros.
    std::uint64_t const size = (70ull << 20) + 5;
    ExfatExportRequest request { grown.first_cluster, 0, size, true, "grown.log", 13 };
    VectorSink sink;
    ASSERT_TRUE(export_exfat_to_sink(volume.geometry, volume.reader, request, sink, {}).has_value());
    EXPECT_TRUE(holds_exactly(sink.data, "written part\n" + std::string(size - 13, '\0')));

    // 1200 * 65536 is 78643200, the whole heap, so this is the smallest size that no file on the
    // volume can have.
    request.size = 1200ull * 65536 + 1;
    VectorSink refused;
    EXPECT_THAT(export_exfat_to_sink(volume.geometry, volume.reader, request, refused, {}),
        IsErrorWith(ErrorCode::Corrupt, "exceeds the 78643200 bytes of the volume's cluster heap"));
}

TEST(ExfatExport, ExportsByKeyAndRefusesOverwrittenData)
{
    ExfatImageBuilder builder({ .cluster_count = 200 });
    const auto gone = builder.add_file(builder.root_cluster(), "gone.txt", "some deleted text\n", { false, true });
    Volume volume(builder);
    testing::TempDir dir;
    std::string const image = dir.path() + "/volume.img";
    builder.write_to(image);
    // Goes through the text form of the key, as a caller that stored it would. The text is 18
    // bytes long, which is the size in the key.
    const auto key = parse_exfat_source_key(fmt::format("exfat:fat:{}:18", gone.first_cluster)).value();
    const ExfatExportRequest request { key.first_cluster, key.offset, key.size, key.no_fat_chain, "gone.txt" };
    // Neither "out" nor "deep" exists yet, so the export has to create the folders above the file.
    std::string const destination = dir.path() + "/out/deep/gone.txt";
    ASSERT_TRUE(export_exfat_local(image, request, destination).has_value());
    std::ifstream in(destination, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "some deleted text\n");

    // No cluster: an empty file for size 0, an error otherwise.
    ASSERT_TRUE(export_exfat_local(image, { 0, 0, 0, false, "e.txt" }, dir.path() + "/empty.txt").has_value());
    std::ifstream empty(dir.path() + "/empty.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(empty), {}), "");
    EXPECT_THAT(export_exfat_local(image, { 0, 0, 300, false, "e.txt" }, dir.path() + "/zero.txt"),
        IsErrorWith(ErrorCode::OutOfRange, "cluster 0 out of range"));

    VectorSink sink;
    // Cluster 150 lies inside the heap, but no file was put there. The range check passes, and it
    // is the look at the data itself that refuses the export.
    EXPECT_THAT(export_exfat_to_sink(volume.geometry, volume.reader, { 150, 0, 100, false, "" }, sink, {}),
        IsErrorWith(
            ErrorCode::NotFound, "Data clusters of the deleted file have been overwritten or cannot be located"));
}

// Past the valid data length the clusters hold what earlier files left there: the export writes zeros instead and
// does not read them.
TEST(ExfatExport, BytesPastTheValidDataLengthAreZerosAndNotRead)
{
    ExfatImageBuilder builder({ .cluster_count = 200 });
    const std::string content = alphabet_text(1300);
    const auto file = builder.add_file(builder.root_cluster(), "grown.log", content, { false, true });
    const std::vector<std::uint8_t> image = builder.image();
    // Where the file's first cluster starts in the image; the read distances below are measured
    // from here.
    std::uint64_t const data_start = builder.cluster_offset(file.first_cluster);
    struct Row {
        const char* name;
        std::optional<std::uint64_t> valid_size;
        std::size_t expected_valid;
        std::uint64_t clusters_read;
    };
    // The last column follows from the valid length: 700 bytes reach into the second cluster of
    // 512, and 1300 into the third. A valid length above the size is cut to the size, and an
    // unknown one counts as the whole file.
    const Row rows[] = {
        { "nothing written", 0, 0, 0 },
        { "middle of a cluster", 700, 700, 2 },
        { "all of the data", 1300, 1300, 3 },
        { "above the size", 5000, 1300, 3 },
        { "not known", std::nullopt, 1300, 3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new reader for each row, since the farthest byte read would otherwise carry over from
        // the row before.
        testing::ReachRecordingReader reader(image, data_start);
        const auto geometry = read_exfat_geometry(reader).value();
        VectorSink sink;
        ExfatExportRequest request { file.first_cluster, 0, 1300, false, "grown.log" };
        request.valid_size = row.valid_size;
        ASSERT_TRUE(export_exfat_to_sink(geometry, reader, request, sink, {}).has_value());
        EXPECT_EQ(
            text_of(sink.data), content.substr(0, row.expected_valid) + std::string(1300 - row.expected_valid, '\0'));
        // The bytes written alone would not show a needless read, so the reach is checked too. It
        // ends on a cluster boundary because whole clusters are read, and with nothing valid it
        // stays at the data's start.
        EXPECT_EQ(reader.reach(), data_start + row.clusters_read * builder.cluster_size());
    }
}

TEST(ExfatExport, RelocationMovesTextToTextAndOtherTypesOnlyToTheirSignature)
{
    // Six files with entry sets of 96 bytes need 576 bytes, more than one cluster of 512, hence
    // the root of two clusters.
    ExfatImageBuilder builder({ .cluster_count = 600, .root_clusters = 2 });
    // A .txt file whose bytes are not text counts as overwritten. Next to it lies data that is no
    // text either and has to be passed over before copy.txt is reached.
    const auto notes = builder.add_file(builder.root_cluster(), "notes.txt", std::string(100, '\x01'), { false, true });
    builder.add_file(builder.root_cluster(), "binary.bin", std::string(512, '\x02'));
    const auto copy = builder.add_file(
        builder.root_cluster(), "copy.txt", "these are the notes, in plain text\n" + std::string(65, '.'));
    const auto photo = builder.add_file(builder.root_cluster(), "photo.jpg", std::string(300, '\x03'), { false, true });
    const auto unrelated = builder.add_file(builder.root_cluster(), "other.dat", std::string(300, '\x04'));
    const auto jpeg
        = builder.add_file(builder.root_cluster(), "real.jpg", "\xFF\xD8\xFF\xE0" + std::string(296, '\x05'));
    Volume volume(builder);
    testing::LogCapture log;

    const auto moved = relocate_exfat_start_cluster(
        volume.geometry, volume.reader, notes.first_cluster, 0, 100, "notes.txt", jpeg_signature);
    // The pair is the new cluster and the offset within it.
    EXPECT_EQ(moved, (std::pair { copy.first_cluster, 0u }));
    EXPECT_NE(unrelated.first_cluster, jpeg.first_cluster);
    const auto photo_moved = relocate_exfat_start_cluster(
        volume.geometry, volume.reader, photo.first_cluster, 0, 300, "photo.jpg", jpeg_signature);
    // other.dat lies nearer to the photo than real.jpg but lacks the JPEG start, so distance alone
    // does not decide.
    EXPECT_EQ(photo_moved, (std::pair { jpeg.first_cluster, 0u }));
    // Without a signature for the extension nothing moves, however dense the data nearby.
    const auto kept = relocate_exfat_start_cluster(
        volume.geometry, volume.reader, photo.first_cluster, 0, 300, "photo.xyz", jpeg_signature);
    EXPECT_EQ(kept, (std::pair { photo.first_cluster, 0u }));
    const auto lines = log.lines();
    // One line for each of the two moves and none for the start that was kept. The lines are taken
    // before the export below, which relocates again.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.find("data moved from cluster") != std::string::npos; }),
        2);

    VectorSink sink;
    // The request still names the old cluster; the export relocates on its own, and the copy's
    // text comes out.
    ASSERT_TRUE(export_exfat_to_sink(
        volume.geometry, volume.reader, { notes.first_cluster, 0, 100, false, "notes.txt" }, sink, jpeg_signature)
                    .has_value());
    EXPECT_EQ(text_of(sink.data).substr(0, 20), "these are the notes,");
}

TEST(ExfatExport, RelocationUsesTheIndexSignatureTableByDefault)
{
    ExfatImageBuilder builder({ .cluster_count = 600, .root_clusters = 2 });
    const auto photo = builder.add_file(builder.root_cluster(), "photo.jpg", std::string(300, '\x03'), { false, true });
    // Dense data nearer than the real JPEG, and data that only begins like one.
    builder.add_file(builder.root_cluster(), "other.dat", std::string(300, '\x04'));
    builder.add_file(builder.root_cluster(), "almost.dat", "\xFF\xD8\x00" + std::string(297, '\x06'));
    const auto jpeg
        = builder.add_file(builder.root_cluster(), "real.jpg", "\xFF\xD8\xFF\xE0" + std::string(296, '\x05'));
    Volume volume(builder);

    // An empty test and the index's own function must behave alike: leaving the argument out means
    // the table, not a search without signatures.
    for (const ExfatSignatureTest& test :
        { ExfatSignatureTest {}, ExfatSignatureTest(starts_with_indexed_signature) }) {
        EXPECT_EQ(relocate_exfat_start_cluster(
                      volume.geometry, volume.reader, photo.first_cluster, 0, 300, "photo.jpg", test),
            (std::pair { jpeg.first_cluster, 0u }));
        // The table has no signature for this extension, so nothing moves.
        EXPECT_EQ(relocate_exfat_start_cluster(
                      volume.geometry, volume.reader, photo.first_cluster, 0, 300, "photo.xyz", test),
            (std::pair { photo.first_cluster, 0u }));
    }
    EXPECT_TRUE(starts_with_indexed_signature("jpg", std::vector<std::uint8_t> { 0xFF, 0xD8, 0xFF, 0xE0 }));
    EXPECT_FALSE(starts_with_indexed_signature("jpg", std::vector<std::uint8_t> { 0xFF, 0xD8, 0x00, 0xE0 }));
}

TEST(ExfatExport, ServiceIsAskedOnlyWhenNotElevatedAndForDevicePaths)
{
    // No drive and no such file: a local export fails at its open, so its error shows that it ran.
    const testing::EmptyDriveTable drives;
    // The two counts tell the cases apart: how often the service was asked, and whether the local
    // export ran, which its NotFound error reveals. After a service failure both happen.
    struct Row {
        const char* name;
        bool elevated;
        std::string_view path;
        bool service_succeeds;
        std::size_t service_calls;
        bool local_ran;
    };
    const Row rows[] = {
        { "elevated reads locally", true, "\\\\.\\e:", true, 0, true },
        { "service export done", false, "\\\\.\\e:", true, 1, false },
        { "service failure falls back", false, "\\\\.\\e:", false, 1, true },
        { "native path skips the service", false, "/nonexistent/volume.img", true, 0, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::FakeExportRoute service;
        service.elevated = row.elevated;
        if (!row.service_succeeds)
            service.answer = core::fail(ErrorCode::Io, "service down");
        // The lower-case "e" of the path reaches the service as "E", without the device prefix.
        // The valid length of 4 has to travel with the request, or the service would write old
        // bytes past it.
        const auto result
            = export_exfat_file(row.path, { 5, 0, 10, false, "a.txt", 4 }, "/nonexistent/out", service.route());
        ASSERT_EQ(service.requests().size(), row.service_calls);
        if (row.service_calls > 0) {
            EXPECT_EQ(service.requests().back(),
                ipc::IpcRequest(ipc::ExportExfatRequest { "E", 5, 0, 10, false, "a.txt", "/nonexistent/out", 4 }));
        }
        // When the fallback fails as well, the caller gets the local error and not the service's
        // Io.
        if (row.local_ran)
            EXPECT_THAT(result, IsError(ErrorCode::NotFound));
        else
            EXPECT_TRUE(result.has_value());
    }
    testing::FakeExportRoute elevated;
    elevated.elevated = true;
    // The preview takes a bare letter and makes the device path from it in upper case, as the
    // error text shows. Elevated, it goes straight to the local read and sends no request.
    EXPECT_THAT(preview_exfat_file('f', { 5, 0, 10, false, "a.txt" }, "/nonexistent/out", elevated.route()),
        IsErrorWith(ErrorCode::NotFound, "\\\\.\\F:: no drive F:"));
    EXPECT_TRUE(elevated.requests().empty());
}

} // namespace
} // namespace quillmar::exfat
