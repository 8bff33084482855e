// The enumeration control of the change-journal interface, computed from the raw $MFT: the files in use as
// version 2 journal records.
#pragma once

#include <cstddef>
#include <span>

#include "ntfs/record_access.h"
#include "ntfs/usn_journal.h"

namespace quillmar::ntfs {

/// Fills output with the record number after the last one written, then one version 2 record (reason 0, USN 0)
/// per in-use FILE record from the request's start (low 48 bits) upwards that has a name outside the DOS
/// namespace: its file reference (record | sequence << 48), its first such name with that name's parent record,
/// and the directory (0x10) or normal (0x20) attribute. Unreadable records are passed over. handle_eof when no such
/// record is left; invalid_parameter when the output has no room for the first one.
[[nodiscard]] JournalResult<std::size_t> enumerate_mft_records(
    const MftReader& mft, const MftEnumData& request, std::span<std::uint8_t> output);

} // namespace quillmar::ntfs
