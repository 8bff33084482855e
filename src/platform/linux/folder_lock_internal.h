// Shared by FolderLock and remove_tree: taking a folder lock, and which locked folders this process holds.
#pragma once

namespace quillmar::platform::linux_os {

/// flock(LOCK_EX | LOCK_NB) on an open folder, retried when a signal interrupts it: 0, or -1 with errno set
/// (EWOULDBLOCK when someone holds the lock).
[[nodiscard]] int lock_folder_without_waiting(int folder_descriptor);

/// True when the open folder is one that a FolderLock of this process holds.
[[nodiscard]] bool is_locked_by_this_process(int folder_descriptor);

} // namespace quillmar::platform::linux_os
