// Residues of exFAT directory entries in buffers: the aligned and bytewise entry-set scans, UTF-16 name runs paired
// with nearby stream extensions, lone stream extensions, and the per-directory residue and slack passes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "exfat/entries.h"
#include "exfat/volume.h"

namespace quillmar::exfat {

/// How the aligned scan places its start offsets (0..31 by 1, or 0..28 by 4, or 0 alone) and its skip step.
struct ExfatBufferScanFlags {
    bool exhaustive { false };
    bool phased { true };
    bool root_directory { false };
};

/// Where the items of one buffer go: the parent folder of every item, the optional scope and the collections.
struct ExfatResidueTarget {
    std::string_view parent_path;
    std::optional<std::string_view> scope;
    ExfatFoundItems& found;
};

/// Walks the buffer from each start offset, adding deleted or stale sets (decode_exfat_entry_set, then
/// decode_residue_at on entry-like slots). Candidates whose first cluster starts a live set are refused.
void scan_buffer_entry_sets(
    core::Bytes buffer, const ExfatResidueTarget& target, const ExfatGeometry& geometry, ExfatBufferScanFlags flags);

/// decode_residue_at at every byte (every fourth byte past 4096 bytes) of the first 65536 bytes.
void scan_buffer_residues_bytewise(core::Bytes buffer, const ExfatResidueTarget& target);

/// Exactly length bytes at a byte offset (no alignment test); a short read is Truncated.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_volume_at(
    platform::RandomAccessReader& volume, std::uint64_t offset, std::uint64_t length);

/// True at 5000 items, or at 4500 named deleted items.
[[nodiscard]] bool deep_pass_item_limit_reached(const std::vector<ExfatFoundItem>& items);

/// Runs of UTF-16LE units (low byte 0x20..0x7E, no surrogates) at even distances that look like file names.
/// slot_phase is the buffer start's offset within a 32-byte directory slot: the two header bytes of a File name
/// entry (0x41 or 0xC1, then 0x00) at a slot start are skipped, so a name spread over several entries reads as one
/// run and a deleted entry's type byte is not read as an 'A'.
[[nodiscard]] std::vector<std::string> extract_utf16_runs(core::Bytes buffer, std::size_t slot_phase = 0);

/// Whether the buffer holds an entry-like slot (File, stream or name type with a non-zero byte) or a name run.
[[nodiscard]] bool cluster_has_entry_residue(core::Bytes buffer);

/// Pairs each name run with the nearest qualifying stream extension within 768 bytes of its first occurrence
/// (of the run's own position when its units are not contiguous). slot_phase as for extract_utf16_runs.
void scan_utf16_name_residues(core::Bytes buffer, const ExfatResidueTarget& target, std::size_t slot_phase = 0);

/// Turns every stream extension with a first cluster of at least 2 into a STREAM_ item.
void scan_stream_residues(core::Bytes buffer, const ExfatResidueTarget& target);

/// The residue pass over one directory: its data through both buffer scans. Read errors skip the directory.
void scan_directory_residues(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster,
    const ExfatResidueTarget& target, bool extended);

/// Whether a pass must stop now (its deadline has passed); an empty test never stops.
using ExfatStopTest = std::function<bool()>;

/// The slack pass over one directory's first cluster: stream and name residues, then name reruns from the offsets
/// where a name may start that the scans so far could not have seen. The stream extensions are found once for the
/// cluster, but each rerun reads the rest of it, so the reruns' cost grows with the square of the cluster size (hours
/// for a 32 MiB cluster of name-like bytes): stop, when given, is asked before each rerun, and once it answers true
/// the remaining reruns are skipped and what the earlier ones found is kept.
void scan_directory_slack(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster,
    const ExfatResidueTarget& target, const ExfatStopTest& stop = {});

} // namespace quillmar::exfat
