// Questions the deep scan asks of directory bytes: which deleted sets a buffer holds, whether a deleted set is a
// subdirectory, and whether a cluster is loose entry residue rather than the start of a directory.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_reader.h"
#include "exfat/entries.h"
#include "exfat/volume.h"

namespace quillmar::exfat {

/// The deleted or stale sets of a buffer, in buffer order, stepping by each decoded set's extent.
[[nodiscard]] std::vector<ExfatEntrySet> decode_deleted_entry_sets(core::Bytes buffer);

/// Whether data (the first bytes of cluster) is loose entry residue rather than a directory's first cluster.
/// Reads the volume at most once; never fails.
[[nodiscard]] bool is_entry_residue_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster, core::Bytes data);

/// Whether a set is a subdirectory: by its first cluster when marked as one, otherwise by its name, size and the
/// content of its first cluster. Read failures answer false.
[[nodiscard]] bool entry_set_is_probable_subdir(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatEntrySet& set);

} // namespace quillmar::exfat
