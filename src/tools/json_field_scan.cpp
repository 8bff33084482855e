// The field scanners look only at the bytes after a key's first occurrence; they never fail on malformed text.
#include "tools/json_field_scan.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace quillmar::tools {

namespace {

bool is_json_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position just after "key": and the white space that follows it; none when the pattern does not occur.
std::optional<std::size_t> value_position(std::string_view object, std::string_view key)
{
    std::string pattern;
    pattern.reserve(key.size() + 3);
    pattern += '"';
    pattern += key;
    pattern += "\":";
    const std::size_t found = object.find(pattern);
    if (found == std::string_view::npos)
        return std::nullopt;
    std::size_t position = found + pattern.size();
    while (position < object.size() && is_json_white_space(object[position]))
        ++position;
    return position;
}

bool is_number_character(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::uint64_t saturate_to_u64(double value)
{
    // 2^64 as a double; every double at or above it lies past the largest u64.
    constexpr double two_to_64 = 18446744073709551616.0;
    if (std::isnan(value) || value <= 0.0)
        return 0;
    if (value >= two_to_64)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

// from_chars leaves the value alone outside double's range: a run whose whole part is not all zeros is huge (a
// negative one saturates to 0 all the same), any other is tiny.
double out_of_range_value(std::string_view run)
{
    if (run.front() == '-')
        return 0.0;
    const std::string_view whole = run.substr(0, run.find('.'));
    return whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
}

} // namespace

std::vector<std::string_view> split_json_objects(std::string_view text)
{
    std::vector<std::string_view> objects;
    if (text.empty())
        return objects;
    if (text.front() == '{') {
        objects.push_back(text);
        return objects;
    }
    if (text.front() != '[' || text.size() < 2)
        return objects;
    const std::string_view inner = text.substr(1, text.size() - 2);
    std::size_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '{') {
            if (depth == 0)
                start = i;
            ++depth;
        } else if (inner[i] == '}' && depth > 0) {
            --depth;
            if (depth == 0)
                objects.push_back(inner.substr(start, i - start + 1));
        }
    }
    return objects;
}

std::optional<std::uint64_t> json_number_field(std::string_view object, std::string_view key)
{
    const auto position = value_position(object, key);
    if (!position)
        return std::nullopt;
    std::size_t end = *position;
    while (end < object.size() && is_number_character(object[end]))
        ++end;
    const std::string_view run = object.substr(*position, end - *position);
    if (run.empty())
        return std::nullopt;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (error == std::errc::invalid_argument || stop != run.data() + run.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        value = out_of_range_value(run);
    return saturate_to_u64(value);
}

std::optional<std::string_view> json_string_field(std::string_view object, std::string_view key)
{
    const auto position = value_position(object, key);
    if (!position)
        return std::nullopt;
    const std::string_view rest = object.substr(*position);
    if (!rest.empty() && rest.front() == '"') {
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return rest.substr(1, close - 1);
    }
    if (rest.size() >= 4 && rest.starts_with("null"))
        return std::string_view("null");
    return std::nullopt;
}

} // namespace quillmar::tools
