// Whether a program file may be run with root's rights: nobody but root can have put it or anything on its way there.
#pragma once

#include <filesystem>

namespace quillmar::platform {

/// True when the file and every folder above it, along the path as given and along its canonical form, belong to
/// root and are writable neither by their group nor by others. False when any of them cannot be examined.
[[nodiscard]] bool is_root_controlled(const std::filesystem::path& path);

} // namespace quillmar::platform
