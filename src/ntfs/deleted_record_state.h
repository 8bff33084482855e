// Whether a FILE record still holds the file that a deleted file reference named: the sequence number a record is
// left with when its file is deleted, and what the record says now.
#pragma once

#include <cstdint>
#include <optional>

#include "ntfs/record_access.h"

namespace quillmar::ntfs {

/// The sequence number a record is left with when the file whose reference carried this one is deleted: the next
/// number, 1 after 0xFFFF (0 is never given out again); a record numbered 0 keeps 0.
[[nodiscard]] constexpr std::uint16_t sequence_after_deletion(std::uint16_t sequence)
{
    if (sequence == 0)
        return 0;
    return sequence == 0xFFFF ? std::uint16_t { 1 } : static_cast<std::uint16_t>(sequence + 1);
}

/// What a record now holds, for a deleted file known by its record number and perhaps its reference's sequence
/// number.
enum class DeletedRecordState {
    /// No FILE record can be read there (none written, damaged, or past the $MFT) and the bitmap does not mark it in
    /// use: nothing of another file can be read through it either.
    Unreadable,
    /// A file uses the record now: the record's flags or the $MFT bitmap say so.
    InUse,
    /// Free, and its sequence number is the one deleting that reference leaves: the record still holds the file.
    HoldsDeletedFile,
    /// Free, but another file has used the record since (its sequence number has moved on), or no sequence number
    /// was given to tell.
    Unconfirmed,
};

/// The state of record_number (48-bit) for a deleted file whose reference carried sequence, when that is known.
/// Records are read through the $MFT's runs; a failed read is Unreadable.
[[nodiscard]] DeletedRecordState deleted_record_state(
    const MftReader& mft, std::uint64_t record_number, std::optional<std::uint16_t> sequence);

} // namespace quillmar::ntfs
