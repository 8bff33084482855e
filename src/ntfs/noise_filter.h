// Name tests that keep build-tool output (object files, incremental caches, dependency files) out of the deleted
// candidates. The toolchain markers are those of the Rust compiler and Cargo.
#pragma once

#include <string_view>

namespace quillmar::ntfs {

/// True when the file name is worth keeping; false for an empty name, a name holding '\' or '/', a name of 32 or
/// more hexadecimal digits, and build output. relaxed lets through object files, debug databases, executables and
/// a few prefixes that the strict mode drops. ASCII letters compare case-insensitively.
[[nodiscard]] bool is_build_artifact_path(std::string_view name, bool relaxed);

/// True when the name passes the strict noise test and ends with a common document, image, archive, media,
/// configuration or database extension.
[[nodiscard]] bool has_user_file_extension(std::string_view name);

/// True when the text holds a character other than an ASCII letter or digit, '-' or '_' (false when empty).
[[nodiscard]] bool has_non_identifier_char(std::string_view text);

} // namespace quillmar::ntfs
