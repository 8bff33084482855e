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
/// The live sets of a buffer, decoded the same way.
[[nodiscard]] std::vector<ExfatEntrySet> decode_live_entry_sets(core::Bytes buffer);

/// Whether data begin with a File entry (in use or deleted) that has secondaries.
[[nodiscard]] bool exfat_starts_with_file_entry(core::Bytes data);

/// The directory-start test of exfat_cluster_is_dir_start on bytes already read: all zero with a size hint of 0 or
/// one cluster, or at least 32 bytes that begin with a File entry with secondaries.
[[nodiscard]] bool exfat_data_starts_like_directory(
    core::Bytes data, std::uint64_t size_hint_bytes, std::uint64_t cluster_size);

/// Whether data are directory entries: every 32-byte slot up to the last non-zero byte begins with an entry type
/// (in use or not) or is unused, and a File entry with 1 to 18 secondaries followed by a stream extension, or an
/// allocation bitmap, up-case table or volume label entry, is among them.
[[nodiscard]] bool exfat_data_looks_like_directory(core::Bytes data);

/// Whether data hold entry residue in a form that may be loose residue: a stream or name entry first, a residue
/// after leading zero slots, or entry residue in sparse data (something in the first 4096 bytes, at most one byte
/// in eight non-zero).
[[nodiscard]] bool entry_residue_qualifies(core::Bytes data);

/// The entry-like test: data (the first bytes of cluster) qualify as residue, and the cluster either does not
/// begin like a directory or its data are sparse. Reads the volume at most once; never fails.
[[nodiscard]] bool is_entry_like_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster, core::Bytes data);

/// Whether data (the first bytes of cluster) is loose entry residue rather than a directory's first cluster.
/// Reads the volume at most once; never fails.
[[nodiscard]] bool is_entry_residue_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster, core::Bytes data);

/// Whether a set is a subdirectory: by its first cluster when marked as one, otherwise by its name, size and the
/// content of its first cluster. Read failures answer false.
[[nodiscard]] bool entry_set_is_probable_subdir(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatEntrySet& set);

} // namespace quillmar::exfat
