// Shared by FolderLock and remove_tree: which locked folders this process holds itself.
#pragma once

namespace quillmar::platform::linux_os {

/// True when the open folder is one that a FolderLock of this process holds.
[[nodiscard]] bool is_locked_by_this_process(int folder_descriptor);

} // namespace quillmar::platform::linux_os
