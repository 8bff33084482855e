// Change-journal records (versions 2, 3 and 4) as the journal controls return them back to back in a buffer, and
// the reason bits that make a record worth a look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/byte_reader.h"
#include "core/result.h"

namespace quillmar::ntfs {

namespace usn_reason {
constexpr std::uint32_t file_delete = 0x00000200;
constexpr std::uint32_t rename_old_name = 0x00001000;
constexpr std::uint32_t rename_new_name = 0x00002000;
constexpr std::uint32_t close = 0x80000000;
/// Any bit of these makes a record a deletion or a rename.
constexpr std::uint32_t delete_or_rename = 0x00003200;
/// Any bit of these, together with CLOSE, is another change to the file.
constexpr std::uint32_t other_change = 0x7FFFCDFF;
} // namespace usn_reason

/// The smallest record the decoder takes: the fixed part of a version 2 record.
constexpr std::size_t usn_record_min_bytes = 60;

/// One decoded record. Record numbers are taken with the 48-bit mask; name is empty for version 4, which carries
/// none.
struct UsnRecord {
    std::string name;
    std::uint64_t frn { 0 };
    std::uint64_t parent { 0 };
    std::uint32_t reason { 0 };
    std::uint32_t record_length { 0 };
    std::uint16_t major_version { 0 };

    friend bool operator==(const UsnRecord&, const UsnRecord&) = default;
};

/// True for a deletion or rename, or CLOSE together with any other change; CLOSE alone or no bits is false.
[[nodiscard]] constexpr bool usn_record_qualifies(std::uint32_t reason)
{
    if ((reason & usn_reason::delete_or_rename) != 0)
        return true;
    return (reason & usn_reason::close) != 0 && (reason & usn_reason::other_change) != 0;
}

/// The record at offset of a buffer of records. Truncated when fewer than 60 bytes (76 for version 3) remain or
/// the record's length runs past the buffer; OutOfRange for a length below 60; Unsupported for a version other
/// than 2, 3 and 4; for versions 2 and 3 the name's errors (decode_usn_name). Messages give buffer offsets.
[[nodiscard]] core::Result<UsnRecord> parse_usn_record(core::Bytes buffer, std::size_t offset);

/// The UTF-16LE name of the record at record_offset: name_length bytes (an odd last byte ignored) from
/// record_offset + name_offset, unpaired surrogates as U+FFFD. Fails for a length of 0, a range that leaves the
/// buffer or the record (record_offset + record_length), or a name that decodes to nothing.
[[nodiscard]] core::Result<std::string> decode_usn_name(core::Bytes buffer, std::size_t record_offset,
    std::uint32_t record_length, std::uint16_t name_offset, std::uint16_t name_length);

} // namespace quillmar::ntfs
