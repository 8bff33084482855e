// A volume of an image file mounted through a loop device, as a user who mounts an image before scanning it has it.
// Needs root, loop devices and the file system's driver; a test skips with the reason when one is missing. The
// volume is unmounted and the loop device detached when the object goes, also when the test fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

struct LoopMountRequest {
    std::string image; ///< the image file, written to through the mount
    std::uint64_t offset_bytes { 0 }; ///< where the loop device starts in the image (losetup -o)
    int partition { 0 }; ///< 0: the loop device is mounted; n: its partitions are made (losetup -P), n is mounted
    std::string type { "vfat" }; ///< the file system type mount is given
};

class LoopMount {
public:
    /// The image attached to a free loop device and mounted at a new temporary folder; why not when it cannot be.
    [[nodiscard]] static core::Expected<std::unique_ptr<LoopMount>, std::string> attach(
        const LoopMountRequest& request);

    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    /// The loop device ("/dev/loop3").
    const std::string& device() const { return m_device; }
    const std::string& mount_folder() const { return m_folder.path(); }

private:
    explicit LoopMount(std::string device)
        : m_device(std::move(device))
    {
    }

    std::string m_device;
    TempDir m_folder;
    bool m_mounted { false };
};

} // namespace quillmar::testing
