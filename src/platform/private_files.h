// Files that only this user may touch: a fresh folder of mode 0700 with a random name, and files created in it
// exclusively, so nothing planted in a shared temporary folder beforehand is ever written to or run.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform {

/// A new folder below parent named prefix followed by six random characters, mode 0700.
[[nodiscard]] core::Result<std::filesystem::path> make_private_folder(
    const std::filesystem::path& parent, std::string_view prefix);

/// Creates path for writing (mode 0600); fails when anything, a link included, stands there already.
[[nodiscard]] core::Result<OwnedDescriptor> create_exclusive_file(const std::filesystem::path& path);

/// Gives the open file mode 0700: readable, writable and executable by its owner only.
[[nodiscard]] core::Result<void> make_owner_executable(int descriptor);

} // namespace quillmar::platform
