// Record states for deleted file references.
#include "ntfs/deleted_record_state.h"

#include "ntfs/file_record.h"

namespace quillmar::ntfs {

DeletedRecordState deleted_record_state(
    const MftReader& mft, std::uint64_t record_number, std::optional<std::uint16_t> sequence)
{
    // The bitmap is asked first: a record in use whose bytes cannot be read now still belongs to a live file.
    if (mft.is_in_use(record_number) == true)
        return DeletedRecordState::InUse;
    const auto record = mft.read_record(record_number);
    if (!record || !has_file_signature(*record))
        return DeletedRecordState::Unreadable;
    if ((record_flags(*record) & record_flag_in_use) != 0)
        return DeletedRecordState::InUse;
    if (sequence && record_sequence_number(*record) == sequence_after_deletion(*sequence))
        return DeletedRecordState::HoldsDeletedFile;
    return DeletedRecordState::Unconfirmed;
}

} // namespace quillmar::ntfs
