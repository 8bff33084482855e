// The FAT engine's found items in the form the index's FAT batch writer takes.
#pragma once

#include <span>
#include <vector>

#include "fat/fat_dir_entries.h"
#include "index/batch_writers.h"

namespace quillmar::scan {

/// Each item's path, size, first cluster, orphan and folder marks, in order.
[[nodiscard]] std::vector<index::FatDeletedEntry> fat_deleted_entries(std::span<const fat::FatFoundItem> items);

} // namespace quillmar::scan
