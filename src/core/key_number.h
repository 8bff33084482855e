// The unsigned decimal fields of the text keys by which the index remembers where a FAT or exFAT file's data lies.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace quillmar::core {

/// An unsigned decimal field of a FAT or exFAT source key, with at most one leading '+'; none for anything else
/// (a sign '-', blanks, an empty field) and for a value beyond T.
template <typename T> [[nodiscard]] std::optional<T> parse_key_number(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    T value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace quillmar::core
