/*
 * Checks how deleted_record_state judges whether an MFT record still holds a file known to be
 * deleted. The test writes records with chosen flags, sequence numbers and bitmap bits into a
 * volume image in memory, opens its $MFT through a MemoryReader and asks for the state of each
 * record with the sequence number noted at deletion.
 */
#include "ntfs/deleted_record_state.h"

#include <gtest/gtest.h>

#include "ntfs_builders.h"
#include "platform/random_access_reader.h"

namespace quillmar::ntfs {
namespace {

using testing::FileRecordBuilder;
using testing::TestVolume;

constexpr std::uint16_t in_use = 1;

TEST(DeletedRecordState, OnlyAFreeRecordWithTheNumberTheDeletionLeftStillHoldsTheFile)
{
    // A $MFT of 32 records; the bitmap says what set_record's last argument says.
    TestVolume volume(256, { { 16, 32 } });
    volume.set_record(20, FileRecordBuilder(in_use).sequence(5).file_name(5, u"live.txt").finish(), true);
    // NTFS raises the sequence number when it frees a record. A file deleted with number 5 thus
    // leaves 6 behind; the 8 in record 22 means the record was used again since.
    volume.set_record(21, FileRecordBuilder(0).sequence(6).file_name(5, u"freed.txt").finish(), false);
    volume.set_record(22, FileRecordBuilder(0).sequence(8).file_name(5, u"freed later.txt").finish(), false);
    volume.set_record(23, FileRecordBuilder(0).sequence(6).file_name(5, u"taken.txt").finish(), true);
    // Zero is skipped when the number wraps, so 0xFFFF is followed by 1.
    volume.set_record(24, FileRecordBuilder(0).sequence(1).file_name(5, u"wrapped.txt").finish(), false);
    const auto image = volume.image();
    platform::MemoryReader reader(image);
    const auto data = ntfs_volume_data(reader);
    ASSERT_TRUE(data.has_value());
    const auto mft = MftReader::open(RawMftSource { &reader, geometry_of(*data), 0 });
    ASSERT_TRUE(mft.has_value());

    struct Row {
        const char* name;
        std::uint64_t record;
        std::optional<std::uint16_t> sequence;
        DeletedRecordState state;
    };
    // Records 20 and 23 show that a set bitmap bit wins over a matching number. Record 26 is
    // inside the $MFT but was not written above; 40 lies beyond its 32 records.
    const Row rows[] = {
        { "in use, though its number is the one the deletion left", 20, 4, DeletedRecordState::InUse },
        { "free with the next number", 21, 5, DeletedRecordState::HoldsDeletedFile },
        { "free, no number to compare", 21, std::nullopt, DeletedRecordState::Unconfirmed },
        { "free, used by another file since", 22, 5, DeletedRecordState::Unconfirmed },
        { "its flags say free, the bitmap in use", 23, 5, DeletedRecordState::InUse },
        { "the number after 0xFFFF is 1", 24, 0xFFFF, DeletedRecordState::HoldsDeletedFile },
        { "zeroed: never written, or wiped", 26, 5, DeletedRecordState::Unreadable },
        { "past the $MFT", 40, 5, DeletedRecordState::Unreadable },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(deleted_record_state(*mft, row.record, row.sequence), row.state);
    }
}

} // namespace
} // namespace quillmar::ntfs
