// Strict JSON text parsing: one value, nesting at most 128 containers deep (or a caller's limit), nothing but white
// space after it.
// Errors name the line and column where parsing stopped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillmar::core {

/// Containers may nest this deep by default; one more fails with "recursion limit exceeded".
constexpr std::size_t json_nesting_limit = 128;

/// A pull parser over JSON text, for readers that must see object members in text order (a repeated key is an
/// error for them) and for parse_json. Every error has code Json and a message ending in
/// " at line L column C" (lines from 1; the column is the byte count on that line).
class JsonParser {
public:
    /// nesting_limit: how deep containers may nest (the outermost counts as 1).
    explicit JsonParser(std::string_view text, std::size_t nesting_limit = json_nesting_limit)
        : m_text(text)
        , m_nesting_limit(nesting_limit)
    {
    }

    /// The next significant character without consuming it; fails "EOF while parsing a value" at the end.
    [[nodiscard]] Result<char> peek_value_start();
    /// Parses one complete value at the current position.
    [[nodiscard]] Result<Json> parse_value();
    /// Parses and drops one value (nesting is still limited).
    [[nodiscard]] Result<void> skip_value();

    /// Consumes "{"; then next_key gives each member's key (consuming ":") until it gives none at "}".
    [[nodiscard]] Result<void> begin_object();
    [[nodiscard]] Result<std::optional<std::string>> next_key();
    /// Consumes "["; then has_next_element is true before each element and false after consuming "]".
    [[nodiscard]] Result<void> begin_array();
    [[nodiscard]] Result<bool> has_next_element();
    /// Succeeds when only white space is left; otherwise "trailing characters".
    [[nodiscard]] Result<void> finish();

    /// An error with this message at the current position, for typed readers working on the text.
    [[nodiscard]] Error error_here(std::string_view message) const;
    /// An error with this message at a byte offset of the text (at most the text's length counts).
    [[nodiscard]] Error error_at(std::string_view message, std::size_t offset) const;
    /// How many bytes of the text have been consumed.
    std::size_t position() const { return m_position; }

private:
    struct Container {
        bool is_object;
        bool has_members;
    };

    void skip_white_space();
    [[nodiscard]] Error peek_error(std::string_view message) const { return error_at(message, m_position + 1); }
    [[nodiscard]] Result<void> enter_container();
    [[nodiscard]] Result<Json> parse_value_at_depth();
    [[nodiscard]] Result<std::string> parse_string();
    [[nodiscard]] Result<Json> parse_number();
    [[nodiscard]] Result<void> parse_literal(std::string_view rest);
    [[nodiscard]] Result<std::uint32_t> parse_hex4();

    std::string_view m_text;
    std::size_t m_nesting_limit { json_nesting_limit };
    std::size_t m_position { 0 };
    std::size_t m_depth { 0 };
    std::vector<Container> m_open;
};

/// Parses a whole JSON text into a value; objects keep the last value of a repeated key.
[[nodiscard]] Result<Json> parse_json(std::string_view text);

} // namespace quillmar::core
