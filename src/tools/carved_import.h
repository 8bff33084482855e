// Adding carved files to a task's index as deleted files whose recoverable copy is the carved file on disk.
#pragma once

#include <span>
#include <string_view>

#include "index/task_store.h"
#include "tools/carved_dedup.h"
#include "tools/carved_files.h"

namespace quillmar::tools {

/// Under the store's exclusive lock, which the caller holds: makes sure the root "Scan Results" exists, then adds
/// each record at its tree path as a deleted file without inode, its MIME type sniffed from the content. A record
/// that cannot be added is skipped; every record's disk path goes into seen either way. Returns how many were
/// added.
std::size_t add_carved_files(
    index::TaskStore& store, std::string_view task_id, std::span<const CarvedFile> records, SeenPathSet& seen);

/// add_carved_files when the store's lock is free at once; a held or poisoned lock imports nothing (and marks
/// nothing seen), so a later import takes the same records. False when it was skipped.
bool try_add_carved_files(
    index::TaskStoreLock& store, std::string_view task_id, std::span<const CarvedFile> records, SeenPathSet& seen);

} // namespace quillmar::tools
