// Loop devices and mounts through losetup and mount.
#include "support/loop_mount.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "support/shell_command.h"

namespace quillmar::testing {

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The kernel makes a partition's device node on its own thread, a moment after the loop device is set up.
bool node_appears(const std::string& node)
{
    for (int look = 0; look < 1000; ++look) {
        std::error_code error;
        if (std::filesystem::exists(node, error))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

core::Expected<std::unique_ptr<LoopMount>, std::string> LoopMount::attach(const LoopMountRequest& request)
{
    const ShellOutput attached = shell_output(fmt::format("losetup -f --show {}-o {} {} 2>&1",
        request.partition != 0 ? "-P " : "", request.offset_bytes, shell_quote(request.image)));
    if (attached.exit_status != 0 || !trimmed(attached.text).starts_with("/dev/loop"))
        return core::failure("no loop device: " + trimmed(attached.text));
    std::unique_ptr<LoopMount> loop(new LoopMount(trimmed(attached.text)));
    const std::string volume
        = request.partition != 0 ? fmt::format("{}p{}", loop->m_device, request.partition) : loop->m_device;
    // The kernel lists a partition it made in sysfs before losetup returns; without it no node will come.
    const std::string partition_name = std::filesystem::path(volume).filename().string();
    std::error_code error;
    if (request.partition != 0 && !std::filesystem::exists("/sys/class/block/" + partition_name, error))
        return core::failure(fmt::format("the kernel made no partition {} of {}", request.partition, loop->m_device));
    if (!node_appears(volume))
        return core::failure(fmt::format("{} did not appear", volume));
    const ShellOutput mounted = shell_output(
        fmt::format("mount -t {} {} {} 2>&1", request.type, shell_quote(volume), shell_quote(loop->mount_folder())));
    if (mounted.exit_status != 0)
        return core::failure(fmt::format("cannot mount {} as {}: {}", volume, request.type, trimmed(mounted.text)));
    loop->m_mounted = true;
    return loop;
}

LoopMount::~LoopMount()
{
    if (m_mounted)
        (void)shell_output(fmt::format("umount {} 2>&1", shell_quote(mount_folder())));
    (void)shell_output(fmt::format("losetup -d {} 2>&1", shell_quote(m_device)));
}

} // namespace quillmar::testing
