// UTF-16 and UTF-8 text conversions for names read from disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmar::core {

/// UTF-16LE bytes to UTF-8. Unpaired surrogates become U+FFFD; an odd trailing byte is ignored.
[[nodiscard]] std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);

/// UTF-16 code units to UTF-8, unpaired surrogates as U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::span<const char16_t> units);

/// UTF-8 to UTF-16 code units; invalid UTF-8 sequences become U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

/// True when text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

/// Text with every ill-formed UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged.
[[nodiscard]] std::string utf8_lossy(std::string_view text);

/// Appends code point cp as UTF-8 (U+FFFD for surrogates and values above U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

/// Decodes the code point at text[position], advancing position past it. An ill-formed sequence yields U+FFFD
/// and advances by its maximal ill-formed prefix (at least one byte). position must be < text.size().
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& position);

} // namespace quillmar::core
