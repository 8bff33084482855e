/*
 * Checks how byte ranges of a stream are read through its data runs: whole ranges, ranges read
 * into an existing buffer, and the tail or prefix of a stream described by a file record. Expected
 * bytes come from a reader with a known pattern, so each position in the result can be traced to
 * its place on disk. Most tests use clusters of 100 bytes, which makes cluster 10 start at byte
 * 1000.
 */
#include "ntfs/raw_stream.h"

#include <numeric>

#include <gtest/gtest.h>

#include "ntfs_builders.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;

// A reader that counts reads, over a pattern where byte i is i mod 251.
class CountingReader final : public platform::RandomAccessReader {
public:
    explicit CountingReader(std::size_t size)
        : m_bytes(size)
    {
        // 251 is prime, so the pattern is out of step with the 100-byte clusters, and a read from
        // the wrong cluster of these small disks gives different bytes.
        for (std::size_t i = 0; i < size; ++i)
            m_bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // The call is counted before it is carried out, so a failing read counts as well.
        ++reads;
        return platform::MemoryReader(m_bytes).read_at(offset, out);
    }
    std::uint64_t size_bytes() const override { return m_bytes.size(); }
    std::uint8_t at(std::uint64_t offset) const { return m_bytes[offset]; }
    int reads { 0 };

private:
    ByteVector m_bytes;
};

TEST(ReadRunsRange, ZerosForSparsePartsAndDiskBytesForTheRest)
{
    CountingReader reader(64 * 100);
    const RawMftSource source { &reader, {}, 0 };
    // A run gives its first cluster in the stream, its cluster on disk, or -1 for a sparse part,
    // and its length. The range from 150 to 350 thus has 50 sparse bytes up to 200, then 150 bytes
    // from disk offset 1000.
    const std::vector<DataRun> runs { { 0, -1, 2 }, { 2, 10, 2 } };
    const auto bytes = read_runs_range(source, 100, runs, 150, 200);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), 200u);
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_EQ((*bytes)[i], 0);
    for (std::size_t i = 50; i < 200; ++i)
        EXPECT_EQ((*bytes)[i], reader.at(1000 + i - 50)) << i;
}

TEST(ReadRunsInto, ZerosEveryByteNoRunReadsInABufferThatHeldOtherBytes)
{
    CountingReader reader(64 * 100);
    const RawMftSource source { &reader, {}, 0 };
    // Clusters of 100 bytes: 0 sparse, 1 on disk, 2-3 in no run, 4 on disk, then the stream's end before 8.
    const std::vector<DataRun> runs { { 0, -1, 1 }, { 1, 10, 1 }, { 4, 20, 1 } };
    // The filler 0xEE shows up wherever the function leaves a byte unwritten instead of setting it
    // to zero.
    ByteVector buffer(800, 0xEE);
    ASSERT_TRUE(read_runs_into(source, 100, runs, 0, buffer).has_value());
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        std::uint8_t expected = 0;
        if (i >= 100 && i < 200)
            expected = reader.at(1000 + i - 100);
        else if (i >= 400 && i < 500)
            expected = reader.at(2000 + i - 400);
        ASSERT_EQ(buffer[i], expected) << i;
    }
}

TEST(ReadRunsRange, LengthZeroTouchesNothingAndUncoveredTailIsZero)
{
    CountingReader reader(4096);
    const RawMftSource source { &reader, {}, 0 };
    const std::vector<DataRun> runs { { 0, 1, 1 } };
    const auto empty = read_runs_range(source, 100, runs, 0, 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(reader.reads, 0);
    const auto beyond = read_runs_range(source, 100, runs, 50, 100);
    ASSERT_TRUE(beyond.has_value());
    // The run covers stream bytes 0 to 99 at disk offset 100, so stream byte 50 is disk byte 150.
    // The second half of the range lies past the run and reads as zeros.
    EXPECT_EQ((*beyond)[0], reader.at(150));
    EXPECT_EQ((*beyond)[99], 0);
}

TEST(ReadRunsRange, BaseOffsetIsAddedAndShortReadFails)
{
    CountingReader reader(1000);
    const RawMftSource shifted { &reader, {}, 300 };
    const auto bytes = read_runs_range(shifted, 100, { { 0, 2, 1 } }, 0, 10);
    ASSERT_TRUE(bytes.has_value());
    // The base offset 300 plus cluster 2 at 200 gives 500.
    EXPECT_EQ((*bytes)[0], reader.at(500));
    const RawMftSource plain { &reader, {}, 0 };
    // Clusters 9 and 10 end at byte 1100 of a 1000-byte disk. Unlike a part without a run, this is
    // an error and is not filled with zeros.
    EXPECT_FALSE(read_runs_range(plain, 100, { { 0, 9, 2 } }, 0, 200).has_value());
    // Multiplying this cluster number by 100 overflows 64 bits, which must end in a failure and
    // not in a read at a wrapped offset.
    EXPECT_FALSE(read_runs_range(plain, 100, { { 0, INT64_MAX, 1 } }, 0, 10).has_value());
}

TEST(ReadStreamTail, ReturnsLastBytesOrWholeSmallStream)
{
    CountingReader reader(64 * 100);
    const auto record = testing::FileRecordBuilder(1)
                            .non_resident(0x80, testing::encode_runs({ { 10, 2 }, { 20, 1 } }), 250)
                            .finish_fixed();
    // The last 80 of 250 bytes start at stream byte 170, which is disk byte 1170. After 30 bytes
    // the first run ends at 200 and the second goes on at 2000; the last byte, 249, is at 2049.
    const auto tail = read_stream_tail(100, reader, record, 80);
    ASSERT_TRUE(tail.has_value());
    ASSERT_EQ(tail->size(), 80u);
    EXPECT_EQ((*tail)[0], reader.at(1170));
    EXPECT_EQ((*tail)[30], reader.at(2000));
    EXPECT_EQ(tail->back(), reader.at(2049));
    const auto whole = read_stream_tail(100, reader, record, 10000);
    ASSERT_TRUE(whole.has_value());
    // The size recorded for the stream limits the result, so the unused 50 bytes of the third
    // cluster are left out.
    EXPECT_EQ(whole->size(), 250u);
    EXPECT_EQ((*whole)[0], reader.at(1000));
    EXPECT_FALSE(read_stream_tail(100, reader, testing::FileRecordBuilder(1).finish_fixed(), 10).has_value());
}

TEST(ReadStreamPrefix, ReadsFromTheStartWithHolesAsZeros)
{
    CountingReader reader(64 * 100);
    NtfsGeometry geometry;
    geometry.bytes_per_cluster = 100;
    const RawMftSource source { &reader, geometry, 0 };
    // The hole fills the first 100 bytes, so stream byte 100 is the first on disk, at 1000.
    const auto record = testing::FileRecordBuilder(1)
                            .non_resident(0x80, testing::encode_runs({ { -1, 1 }, { 10, 2 } }), 250)
                            .finish_fixed();
    const auto prefix = read_stream_prefix(source, record, 150);
    ASSERT_TRUE(prefix.has_value()) << prefix.error().message;
    ASSERT_EQ(prefix->size(), 150u);
    EXPECT_EQ((*prefix)[99], 0);
    EXPECT_EQ((*prefix)[100], reader.at(1000));
    EXPECT_EQ(prefix->back(), reader.at(1049));
    const auto whole = read_stream_prefix(source, record, 8 * 1024 * 1024);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), 250u);

    // A record without a $DATA attribute has its own error code, which sets it apart from a failed
    // read.
    EXPECT_EQ(read_stream_prefix(source, testing::FileRecordBuilder(1).finish_fixed(), 10).error().code,
        core::ErrorCode::NotFound);
    // Cluster 90 starts at byte 9000, beyond the 6400 bytes of the disk.
    const auto beyond_disk
        = testing::FileRecordBuilder(1).non_resident(0x80, testing::encode_runs({ { 90, 2 } }), 200).finish_fixed();
    EXPECT_FALSE(read_stream_prefix(source, beyond_disk, 200).has_value());
}

} // namespace
} // namespace quillmar::ntfs
