// The directory entry pass: what the deep scan learns from the bytes of one directory.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/byte_reader.h"
#include "exfat/entries.h"
#include "exfat/volume.h"

namespace quillmar::exfat {

/// A directory still to visit.
struct ExfatQueuedDir {
    std::uint32_t first_cluster { 0 };
    std::string path;
};

/// The collections one scan shares between all its directory passes.
struct ExfatDirState {
    ExfatFoundItems found;
    std::unordered_set<std::uint32_t> dir_cluster_set; ///< clusters of live entries (directories and files)
    std::deque<ExfatQueuedDir> dir_queue; ///< never grows past exfat_dir_queue_limit here
    std::map<std::uint32_t, std::string> dir_paths; ///< first cluster to path; later entries replace
};

constexpr std::size_t exfat_dir_queue_limit = 32768;

struct ExfatDirPassFlags {
    bool slack_scan { false }; ///< run the buffer scans when the buffer is at most one cluster
    bool slack_variant { false }; ///< handed to the aligned buffer scan as its root-directory flag
    bool names_only { false }; ///< run only the name-residue scan after the two passes
    bool strict { false }; ///< strict additions, no "broken" items, deleted folders queued, no residues
    ExfatExclusion exclusion {};
};

/// One directory's bytes under dir_path: deleted and stale sets become items, live files on free clusters become
/// "broken" items (not in strict mode, only with a bitmap), live clusters are recorded, subdirectories queued, lone
/// deleted name entries beside a stream picked up, then the residue scans. Nothing is reported; failures skip.
void parse_exfat_dir_entries(core::Bytes directory, std::string_view dir_path, std::optional<std::string_view> scope,
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::optional<core::Bytes> bitmap,
    ExfatDirState& state, ExfatDirPassFlags flags);

} // namespace quillmar::exfat
