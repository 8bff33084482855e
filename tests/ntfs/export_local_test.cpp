/*
 * Runs the export of one MFT record's data against volume images built in memory, through a file
 * path, an open descriptor and a plain byte sink. ExportVolume lays out one record per kind of
 * file and keeps the same image both in memory and on disk. The sink shows the size of each write,
 * and a recording reader shows how far into the volume the export read. The failure cases also
 * check that the destination folder stays empty.
 */
#include "ntfs/export_local.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs_builders.h"
#include "support/reach_recording_reader.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::IsErrorWith;
using quillmar::testing::IsOk;
using testing::ByteVector;
using testing::FileRecordBuilder;
using testing::TestVolume;

// Fills bytes that differ from cluster to cluster, so a wrong or swapped cluster shows up. The
// sequence repeats after 253 bytes, which does not divide 1024: with seed 1, byte 0 is 1 and byte
// 1024 is 7169 % 253 = 85.
ByteVector pattern(std::size_t size, std::uint8_t seed)
{
    ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 253);
    return bytes;
}

// Keeps the written data and, apart from it, the length of each write, so a test can check how the
// export splits its output.
class CollectingSink final : public platform::ByteSink {
public:
    core::Result<void> write_all(core::Bytes bytes) override
    {
        writes.push_back(bytes.size());
        data.insert(data.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::size_t> writes;
    ByteVector data;
};

// A volume with one file per case; records 20.. hold the files, data clusters from 200 on.
struct ExportVolume {
    ExportVolume()
        : volume(4600, { { 16, 64 } })
    {
        volume.set_record(
            20, FileRecordBuilder(0).file_name(5, u"small.txt").resident(0x80, { 'h', 'i' }).finish(), false);
        const ByteVector data = pattern(5000, 1);
        volume.write_clusters(200, data);
        volume.set_record(21,
            FileRecordBuilder(0)
                .file_name(5, u"plain.bin")
                .non_resident(0x80, testing::encode_runs({ { 200, 5 } }), 5000)
                .finish(),
            false);
        // Sparse case: two clusters of data, two with no place on disk, then one more. They cover
        // 5120 bytes and the size is 4900, so 4900 - 4096 = 804 bytes of the last cluster count.
        volume.write_clusters(210, pattern(2048, 2));
        volume.write_clusters(220, pattern(1024, 3));
        volume.set_record(22,
            FileRecordBuilder(0)
                .file_name(5, u"sparse.bin")
                .non_resident(0x80, testing::encode_runs({ { 210, 2 }, { -1, 2 }, { 220, 1 } }), 4900)
                .finish(),
            false);
        // An empty resident value and, in the next record, a non-resident size of 0 are separate
        // cases: the first counts as no data, the second as corrupt.
        volume.set_record(23, FileRecordBuilder(0).file_name(5, u"nodata.txt").resident(0x80, {}).finish(), false);
        volume.set_record(24,
            FileRecordBuilder(0)
                .file_name(5, u"zero.bin")
                .non_resident(0x80, testing::encode_runs({ { 200, 1 } }), 0)
                .finish(),
            false);
        volume.set_record(25,
            FileRecordBuilder(0)
                .file_name(5, u"huge.bin")
                .non_resident(0x80, testing::encode_runs({ { 200, 5 } }), 1ull << 40)
                .finish(),
            false);
        // One byte more than 4 MiB, so the last of the 0x1001 clusters holds a single byte and the
        // export needs a second write.
        volume.write_clusters(300, pattern(0x400001, 4));
        volume.set_record(26,
            FileRecordBuilder(0)
                .file_name(5, u"big.bin")
                .non_resident(0x80, testing::encode_runs({ { 300, 0x1001 } }), 0x400001)
                .finish(),
            false);
        // Base record 27 names its data in extension record 28 through its attribute list.
        volume.set_record(
            27, FileRecordBuilder(0).file_name(5, u"listed.bin").attribute_list({ 27, 28 }).finish(), false);
        volume.set_record(
            28, FileRecordBuilder(0).non_resident(0x80, testing::encode_runs({ { 200, 5 } }), 4000).finish(), false);
        // Taken last, once the records and clusters are in place; a record set later would be in
        // neither the image nor the file at path.
        image = volume.image();
        path = dir.write_file("volume.img", image);
    }

    // Exports without a file in between. writes may be null and is filled only when the export
    // succeeds.
    core::Result<ByteVector> export_to_sink(std::uint64_t record, std::vector<std::size_t>* writes = nullptr)
    {
        platform::MemoryReader reader(image);
        const auto data = ntfs_volume_data(reader);
        const auto mft = MftReader::open(RawMftSource { &reader, geometry_of(*data), 0 });
        CollectingSink sink;
        TRY_VOID(export_record_data(*mft, record, sink));
        if (writes != nullptr)
            *writes = sink.writes;
        return sink.data;
    }

    TestVolume volume;
    ByteVector image;
    quillmar::testing::TempDir dir;
    std::string path;
};

TEST(ExportLocal, WritesExactBytesForEachKindOfFile)
{
    ExportVolume v;
    ByteVector sparse = pattern(2048, 2);
    sparse.resize(4096, 0);
    const ByteVector tail = pattern(1024, 3);
    sparse.insert(sparse.end(), tail.begin(), tail.begin() + 804);
    const ByteVector big = pattern(0x400001, 4);
    // The size in record 28 is 4000, so the fourth cluster is cut short and the fifth is not
    // exported.
    ByteVector listed = pattern(5000, 1);
    listed.resize(4000);
    struct Row {
        const char* name;
        std::uint64_t record;
        ByteVector expected;
    };
    const std::vector<Row> rows { { "resident", 20, { 'h', 'i' } }, { "non-resident", 21, pattern(5000, 1) },
        { "sparse", 22, sparse }, { "over 4 MiB", 26, big }, { "data in extension record", 27, listed } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing here creates the out folder, so the export has to.
        std::string const destination = v.dir.path() + "/out/" + row.name;
        ASSERT_THAT(export_ntfs_from_device(v.path, row.record, destination), IsOk());
        EXPECT_EQ(v.dir.read_file(std::string("out/") + row.name), row.expected);
    }
    // The file alone cannot show the split, so the sink runs the export again: 0x400001 bytes must
    // come as 0x400000 and 1.
    std::vector<std::size_t> writes;
    ASSERT_THAT(v.export_to_sink(26, &writes), IsOk());
    EXPECT_EQ(writes, (std::vector<std::size_t> { 0x400000, 1 }));
}

TEST(ExportLocal, BytesPastTheInitializedSizeAreZerosAndNotRead)
{
    TestVolume volume(400, { { 16, 64 } });
    volume.write_clusters(200, pattern(5000, 5));
    // expected_valid is the smaller of initialized_size and the data size 5000, so 9000 gives
    // 5000.
    struct Row {
        const char* name;
        std::uint64_t initialized_size;
        std::uint64_t expected_valid;
    };
    const Row rows[] = {
        { "nothing initialized", 0, 0 },
        { "middle of a cluster", 1500, 1500 },
        { "all of the data", 5000, 5000 },
        { "above the data size", 9000, 5000 },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
        volume.set_record(30 + i,
            FileRecordBuilder(0)
                .file_name(5, u"grown.bin")
                .partly_initialized_data(testing::encode_runs({ { 200, 5 } }), 5000, rows[i].initialized_size)
                .finish(),
            false);
    const ByteVector image = volume.image();
    std::uint64_t const data_start = 200 * TestVolume::cluster_bytes;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        quillmar::testing::ReachRecordingReader reader(image, data_start);
        const auto mft = MftReader::open(RawMftSource { &reader, geometry_of(ntfs_volume_data(reader).value()), 0 });
        ASSERT_TRUE(mft.has_value());
        CollectingSink sink;
        ASSERT_THAT(export_record_data(*mft, 30 + i, sink), IsOk());
        ByteVector expected = pattern(5000, 5);
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(rows[i].expected_valid), expected.end(), 0);
        EXPECT_EQ(sink.data, expected);
        // For 1500 the reach must be 204800 + 1500 = 206300: the read stops inside the second
        // cluster and is not rounded up to its end.
        EXPECT_EQ(reader.reach(), data_start + rows[i].expected_valid);
    }
}

TEST(ExportLocal, FailuresNameTheCauseAndLeaveNoFile)
{
    ExportVolume v;
    struct Row {
        const char* name;
        std::uint64_t record;
        core::ErrorCode code;
        const char* text;
    };
    const std::vector<Row> rows {
        { "unreadable record", 40, core::ErrorCode::Io, "Cannot read MFT record (record may have been overwritten)" },
        { "no data", 23, core::ErrorCode::NotFound,
            "No $DATA stream in MFT record (file data may have been overwritten)" },
        { "zero length", 24, core::ErrorCode::Corrupt, "File data length is 0" },
        { "size beyond runs", 25, core::ErrorCode::Corrupt, "exceeds the 5120 bytes its runs cover" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string const destination = v.dir.path() + "/failed/" + row.name;
        EXPECT_THAT(export_ntfs_from_device(v.path, row.record, destination), IsErrorWith(row.code, row.text));
        EXPECT_FALSE(std::filesystem::exists(destination));
        // is_empty throws when the folder is missing, so a failed export is expected to leave the
        // folder it made, with no temporary file in it.
        EXPECT_TRUE(std::filesystem::is_empty(v.dir.path() + "/failed"));
    }
}

TEST(ExportLocal, WritesIntoAnOpenDescriptor)
{
    ExportVolume v;
    std::string const target = v.dir.path() + "/opened.bin";
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    EXPECT_THAT(export_ntfs_from_device_into(v.path, 21, descriptor), IsOk());
    ::close(descriptor);
    EXPECT_EQ(v.dir.read_file("opened.bin"), pattern(5000, 1));
    // The descriptor is -1 here, yet the error must be the missing image's, so the image has to be
    // opened before the descriptor is used.
    EXPECT_THAT(export_ntfs_from_device_into(v.dir.path() + "/missing.img", 21, -1),
        quillmar::testing::IsError(core::ErrorCode::NotFound));
}

} // namespace
} // namespace quillmar::ntfs
