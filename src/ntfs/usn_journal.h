// The change-journal controls of a volume: query the journal, read its records from a USN, and enumerate the
// master file table as journal records. The structures are the controls' own; the volume stand-in computes them
// from the raw volume and tests fake them with byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace quillmar::ntfs {

/// The system error numbers the controls report. The journal pass tells end of file and an invalid parameter
/// apart; the others only carry their text.
namespace journal_status {
constexpr std::uint32_t access_denied = 5;
constexpr std::uint32_t handle_eof = 38;
constexpr std::uint32_t invalid_parameter = 87;
constexpr std::uint32_t io_device = 1117;
constexpr std::uint32_t journal_not_active = 1179;
} // namespace journal_status

/// A failed control: the system's error number and its text.
struct JournalError {
    std::uint32_t code { 0 };
    std::string message;
};

template <typename T> using JournalResult = core::Expected<T, JournalError>;

/// The system's text for the error numbers above ("Reached the end of the file.", ...).
[[nodiscard]] std::string journal_status_text(std::uint32_t code);

/// An error of that number with the system's text.
[[nodiscard]] JournalError journal_error(std::uint32_t code);

/// What the journal query answers (USN_JOURNAL_DATA). USNs are byte positions in the journal's record stream.
struct UsnJournalData {
    std::uint64_t usn_journal_id { 0 };
    std::int64_t first_usn { 0 }; ///< the first record still kept
    std::int64_t next_usn { 0 }; ///< where the next record will be written
    std::int64_t lowest_valid_usn { 0 };
    std::int64_t max_usn { 0 };
    std::uint64_t maximum_size { 0 };
    std::uint64_t allocation_delta { 0 };
};

/// The request of a journal read (READ_USN_JOURNAL_DATA version 1).
struct ReadUsnJournalData {
    std::int64_t start_usn { 0 };
    std::uint32_t reason_mask { 0xFFFFFFFF };
    std::uint32_t return_only_on_close { 0 };
    std::uint64_t timeout { 0 };
    std::uint64_t bytes_to_wait_for { 0 };
    std::uint64_t usn_journal_id { 0 };
    std::uint16_t min_major_version { 2 };
    std::uint16_t max_major_version { 4 };
};

/// The request of an enumeration (MFT_ENUM_DATA version 1).
struct MftEnumData {
    std::uint64_t start_file_reference_number { 0 };
    std::int64_t low_usn { 0 };
    std::int64_t high_usn { 0 };
    std::uint16_t min_major_version { 2 };
    std::uint16_t max_major_version { 4 };
};

/// The journal controls of one volume. Reads and enumerations fill an output buffer with an 8-byte value for the
/// next call (the next USN, the next start record) followed by whole records back to back, and return the number
/// of bytes filled.
class UsnJournalControls {
public:
    virtual ~UsnJournalControls() = default;

    /// The journal's identity and range; journal_not_active when the volume has none.
    [[nodiscard]] virtual JournalResult<UsnJournalData> query_journal() = 0;

    /// Records from request.start_usn whose major version lies in the request's range. handle_eof at or past the
    /// next USN; invalid_parameter for a version range outside 2..4 or an output too small for a record.
    [[nodiscard]] virtual JournalResult<std::size_t> read_journal(
        const ReadUsnJournalData& request, std::span<std::uint8_t> output)
        = 0;

    /// Version 2 records (reason 0) of the files in use, from the start record upwards; handle_eof when none is
    /// left.
    [[nodiscard]] virtual JournalResult<std::size_t> enum_usn_data(
        const MftEnumData& request, std::span<std::uint8_t> output)
        = 0;
};

} // namespace quillmar::ntfs
