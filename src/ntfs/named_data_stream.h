// A named $DATA stream of a file ("$J", "$Max" of the change journal): its value when resident, else its runs,
// gathered from the base record and from the extension records that the file's attribute list names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "ntfs/data_runs.h"
#include "ntfs/record_access.h"

namespace quillmar::ntfs {

struct NamedDataStream {
    /// The value of a resident stream; none for a non-resident one.
    std::optional<std::vector<std::uint8_t>> resident_value;
    /// A non-resident stream's runs in VCN order (each extent placed at its lowest VCN) and its data size (from
    /// the extent that starts at VCN 0).
    DataRunList runs;
};

/// The stream named name of the file whose fixed-up base record, numbered base_number, is given. Extension
/// records are read through mft, each at most once, and used only when they name base_number as their base; an
/// attribute list may be resident or non-resident (then at most 4 MiB of it is read). NotFound when no attribute
/// carries the stream; otherwise the located error of the first damaged attribute or list entry that carried it.
[[nodiscard]] core::Result<NamedDataStream> read_named_data_stream(
    const MftReader& mft, std::uint64_t base_number, core::Bytes base_record, std::u16string_view name);

} // namespace quillmar::ntfs
