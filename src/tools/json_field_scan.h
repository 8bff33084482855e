// Reading a partition query's JSON answer without a JSON reader: the answer split into its object texts, and one
// number or text field picked out of an object by its key.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmar::tools {

/// The object texts of an answer: the whole text when it begins with '{'; for a text that begins with '[', every
/// brace-balanced "{...}" between its first and last character (braces inside strings count like any other, so an
/// unbalanced brace in a string shifts the split); nothing for an empty or any other text.
[[nodiscard]] std::vector<std::string_view> split_json_objects(std::string_view text);

/// The number after the first "key": in the object (white space may follow the colon): the longest run of digits,
/// '-' and '.' read as a decimal number, then brought into 0..2^64 - 1 (negative and not-a-number give 0, larger
/// values the maximum, a fraction is cut off). None when the key is missing or the run is no number.
[[nodiscard]] std::optional<std::uint64_t> json_number_field(std::string_view object, std::string_view key);

/// The text after the first "key": in the object: the characters up to the next '"' when the value is a string
/// (escapes are not read, so an escaped quote ends it), the fixed text "null" for null, none for anything else
/// (a number, a missing key, a string without its closing quote).
[[nodiscard]] std::optional<std::string_view> json_string_field(std::string_view object, std::string_view key);

} // namespace quillmar::tools
