// exFAT images formatted and filled by the format's own tools.
#include "support/formatted_exfat_image.h"

#include <fmt/format.h>

#include "support/loop_mount.h"
#include "support/shell_command.h"

namespace quillmar::testing {

// Sizes and formats the file through one shell command, then mounts it whole from offset 0 and
// hands the mount folder to the callback. A failed step returns its text before the callback runs.
core::Expected<void, std::string> make_formatted_exfat_image(const std::string& path, std::uint64_t size_bytes,
    std::uint64_t cluster_bytes, const std::function<void(const std::string& folder)>& fill)
{
    const auto made = shell_output(fmt::format("truncate -s {} {} && mkfs.exfat -c {} {} 2>&1", size_bytes,
        shell_quote(path), cluster_bytes, shell_quote(path)));
    if (made.exit_status != 0)
        return core::failure("mkfs.exfat: " + made.text);
    auto mounted = LoopMount::attach({ path, 0, 0, "exfat-fuse" });
    if (!mounted)
        return core::failure(mounted.error());
    // The volume is still mounted here; LoopMount's destructor unmounts it as the function
    // returns.
    fill((*mounted)->mount_folder());
    (void)shell_output("sync");
    return {};
}

} // namespace quillmar::testing
