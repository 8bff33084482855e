// Unicode properties and full case mapping for UTF-8 text (on ICU), as name comparisons and plausibility tests
// need them.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::core {

/// Full upper-case mapping of the whole text, language-neutral ("straße" gives "STRASSE"). Ill-formed UTF-8
/// becomes U+FFFD first.
[[nodiscard]] std::string to_upper_full(std::string_view text);

/// Full lower-case mapping of the whole text, language-neutral.
[[nodiscard]] std::string to_lower_full(std::string_view text);

/// True for code points with the White_Space property.
[[nodiscard]] bool is_white_space(char32_t cp);

/// True for code points that are Alphabetic or numeric (general categories Nd, Nl, No).
[[nodiscard]] bool is_alphanumeric(char32_t cp);

/// The text without leading and trailing White_Space code points.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

} // namespace quillmar::core
