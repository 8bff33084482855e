// The directory cluster beside a blank root: when the root directory is unreadable or zeroed, the folders that
// hung below it often survive in a cluster just before or after it. The names of its deleted entry sets tell the
// deep scan which root-level folders and files are genuine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "exfat/volume.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// ASCII-upper-cased names (other bytes unchanged).
using ExfatNameSet = std::unordered_set<std::string>;

/// With a blank root, the cluster of root_cluster - 2 .. root_cluster + 16 (the root itself left out) that holds at
/// least two deleted entry sets, one of them a folder or a probable subdirectory, and is entry-like; the one with
/// the most sets, the lower on a tie. None when the root is not blank or no cluster qualifies. Reads 8192 bytes
/// of a cluster at most; read errors pass the cluster over.
[[nodiscard]] std::optional<std::uint32_t> find_root_neighbour_dir_cluster(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, bool root_blank);

/// The upper-cased plausible names of the deleted entry sets of that cluster; empty without one.
[[nodiscard]] ExfatNameSet root_neighbour_names(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, bool root_blank);

} // namespace quillmar::exfat
