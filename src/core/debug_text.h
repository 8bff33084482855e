// The debug form of texts in log lines and error dumps: quoted, with escapes.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::core {

/// text in double quotes with \" \\ \n \r \t \0 escaped and other control characters as \u{hex}.
[[nodiscard]] std::string debug_quoted(std::string_view text);

} // namespace quillmar::core
