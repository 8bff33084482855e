// The audit reads records and streams as the engine does: update sequences applied to every record, a run
// without an offset field read as a hole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs/raw_stream.h"
#include "ntfs/record_access.h"
#include "ntfs/record_names.h"
#include "ntfs/volume_data.h"
#include "ntfs_builders.h"
#include "platform/random_access_reader.h"
#include "support/result_matchers.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::IsOk;
using testing::ByteVector;
using testing::FileRecordBuilder;
using testing::TestVolume;

TEST(ProbeMends, ANameAcrossTheFirstSectorEndReadsWhole)
{
    constexpr std::uint64_t record_number = 40;
    // A 360-byte attribute from offset 56 puts the $FILE_NAME at 416 and its name (value offset 66) at 506..521.
    const ByteVector record
        = FileRecordBuilder(1).resident(0x10, ByteVector(336, 0)).file_name(5, u"abcdefgh").finish();
    ASSERT_EQ(record[510], 0x01);
    ASSERT_EQ(record[511], 0x00);
    TestVolume volume(256, { { 16, 64 } });
    volume.set_record(record_number, record, true);
    const ByteVector image = volume.image();
    platform::MemoryReader reader(image);
    const auto data = ntfs_volume_data(reader);
    ASSERT_THAT(data, IsOk());
    const auto mft = MftReader::open(RawMftSource { &reader, geometry_of(*data), 0 });
    ASSERT_THAT(mft, IsOk());
    const auto read = mft->read_record(record_number);
    ASSERT_THAT(read, IsOk());
    EXPECT_THAT(read_file_name_attrs(*read), ::testing::ElementsAre(FileNamePair { 5, "abcdefgh" }));
}

TEST(ProbeMends, ARunWithoutOffsetIsAHoleThatReadsAsZeros)
{
    constexpr std::uint64_t cluster = 1024;
    ByteVector disk(64 * cluster, 0xAB);
    // Two clusters at LCN 20, then two without an offset field (header 0x01), which must not read LCN 20 again.
    const ByteVector pairs { 0x11, 0x02, 0x14, 0x01, 0x02, 0x00 };
    const ByteVector record = FileRecordBuilder(1).non_resident(0x80, pairs, 4 * cluster).finish_fixed();
    platform::MemoryReader reader(disk);
    const RawMftSource source { &reader, NtfsGeometry { cluster, 4, 1024 }, 0 };
    const auto stream = read_stream_prefix(source, record, 0x800000);
    ASSERT_THAT(stream, IsOk());
    ASSERT_EQ(stream->size(), 4 * cluster);
    EXPECT_EQ(std::count(stream->begin(), stream->begin() + 2 * cluster, 0xAB), 2 * static_cast<long>(cluster));
    EXPECT_EQ(std::count(stream->begin() + 2 * cluster, stream->end(), 0x00), 2 * static_cast<long>(cluster));
}

} // namespace
} // namespace quillmar::ntfs
