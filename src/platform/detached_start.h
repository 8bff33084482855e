// Starting a program that outlives this one: it gets a session of its own, the null device for its standard
// streams, and is neither awaited nor recorded among the children this program ends at exit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

/// Starts program (a path, not looked up) with the arguments and returns at once; the OS error when it cannot start.
[[nodiscard]] core::Result<void> start_detached(
    const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace quillmar::platform
