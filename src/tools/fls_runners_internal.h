// Argument steps shared by the fls runners and the streamed listing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"

namespace quillmar::tools {

/// The inode to put on the command line: present, not empty and not "0".
[[nodiscard]] std::optional<std::string> fls_inode_operand(const std::optional<std::string>& inode);

/// Appends the device operand (with "-o" for a partition inside a whole-disk image).
[[nodiscard]] foundation::AppResult<void> append_fls_source(
    std::vector<std::string>& arguments, std::string_view device);

/// Appends the inode by the inode rule; an inode that is no address fails without anything appended.
[[nodiscard]] foundation::AppResult<void> append_fls_inode(
    std::vector<std::string>& arguments, const std::optional<std::string>& inode);

} // namespace quillmar::tools
