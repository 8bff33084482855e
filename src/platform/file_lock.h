// An exclusive lock on a small lock file, for read-change-write updates of a file that several running instances
// of the program share.
#pragma once

#include <string>

#include "core/result.h"
#include "platform/unix_socket.h"

namespace quillmar::platform {

/// An exclusive advisory lock (flock) on a lock file, held until the object ends. Waits for other holders, in this
/// process or in others.
class FileLock {
public:
    /// Opens (creating it, mode 0644, when missing) and locks lock_path, waiting while another holder has it. The
    /// OS error when the file cannot be opened or locked.
    [[nodiscard]] static core::Result<FileLock> acquire(const std::string& lock_path);

private:
    explicit FileLock(OwnedDescriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }

    // Closing the only descriptor of the open file releases the lock.
    OwnedDescriptor m_descriptor;
};

} // namespace quillmar::platform
