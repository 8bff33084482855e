// The engine's deleted-file candidate is the record the index's batch writers take.
#pragma once

#include "index/deleted_entry.h"

namespace quillmar::ntfs {

using index::DeletedEntry;

} // namespace quillmar::ntfs
