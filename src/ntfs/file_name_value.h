// $FILE_NAME values: the name, parent and sizes that a record's $FILE_NAME attribute and a folder's index key both
// carry, in the same layout.
#pragma once

#include <cstdint>

#include "core/byte_reader.h"
#include "core/result.h"

namespace quillmar::ntfs {

/// Names in this namespace are the short 8.3 forms that the file system adds beside a long name.
constexpr std::uint8_t dos_name_namespace = 2;

/// The file system marks every name of a directory with this $FILE_NAME flag (the directory has an index); the
/// directory attribute bit is taken as such a mark too.
constexpr std::uint32_t file_name_index_present = 0x10000000;
constexpr std::uint32_t file_attribute_directory = 0x10;

[[nodiscard]] constexpr bool names_a_directory(std::uint32_t file_attributes)
{
    return (file_attributes & (file_name_index_present | file_attribute_directory)) != 0;
}

/// A $FILE_NAME value (offsets from the value start).
struct FileNameValue {
    std::uint64_t parent_reference { 0 }; // 0x00 the folder's file reference
    std::uint64_t creation_time { 0 }; // 0x08 FILETIME
    std::uint64_t modification_time { 0 }; // 0x10 FILETIME
    std::uint64_t mft_change_time { 0 }; // 0x18 FILETIME
    std::uint64_t access_time { 0 }; // 0x20 FILETIME
    std::uint64_t allocated_size { 0 }; // 0x28 bytes
    std::uint64_t data_size { 0 }; // 0x30 bytes
    std::uint32_t file_attributes { 0 }; // 0x38
    std::uint32_t reparse_value { 0 }; // 0x3c
    std::uint8_t name_length { 0 }; // 0x40 in UTF-16 units
    std::uint8_t name_namespace { 0 }; // 0x41
    core::Bytes name; // 0x42 name_length UTF-16LE units, a view into the decoded bytes
};
/// The fixed fields before the name.
constexpr std::size_t file_name_fixed_bytes = 0x42;

/// Decodes the value at the start of reader; its bytes may go on past the value. Truncated when the fixed fields
/// or the name run past the reader's end. Inlined into the record scans, which decode one for every name; the
/// fixed fields are read from one block.
[[nodiscard, gnu::always_inline]] inline core::Result<FileNameValue> decode_file_name_value(core::ByteReader reader)
{
    const auto block = TRY(reader.block<file_name_fixed_bytes>());
    FileNameValue value;
    value.parent_reference = core::field_le<std::uint64_t, 0x00>(block);
    value.creation_time = core::field_le<std::uint64_t, 0x08>(block);
    value.modification_time = core::field_le<std::uint64_t, 0x10>(block);
    value.mft_change_time = core::field_le<std::uint64_t, 0x18>(block);
    value.access_time = core::field_le<std::uint64_t, 0x20>(block);
    value.allocated_size = core::field_le<std::uint64_t, 0x28>(block);
    value.data_size = core::field_le<std::uint64_t, 0x30>(block);
    value.file_attributes = core::field_le<std::uint32_t, 0x38>(block);
    value.reparse_value = core::field_le<std::uint32_t, 0x3c>(block);
    value.name_length = core::field_le<std::uint8_t, 0x40>(block);
    value.name_namespace = core::field_le<std::uint8_t, 0x41>(block);
    value.name = TRY(reader.bytes(2 * std::size_t { value.name_length }));
    return value;
}

} // namespace quillmar::ntfs
