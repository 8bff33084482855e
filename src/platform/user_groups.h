// Groups of users by name, as the system's group database lists them.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

namespace quillmar::platform {

/// The id of the group called name; NotFound when the system has no such group.
[[nodiscard]] core::Result<std::uint32_t> group_id_by_name(const std::string& name);

} // namespace quillmar::platform
