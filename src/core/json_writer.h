// The one JSON writer of the system: compact text for the page, the service link and scan files, and the
// indented form of config.json and meta.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillmar::core {

/// What an optional field that holds no value becomes.
enum class WhenAbsent { WriteNull, Omit };

/// Appends JSON to a text. Strings are escaped as: \" \\ \b \t \n \f \r, other characters below 0x20 as \u00xx
/// with lower-case hex digits, everything else (the slash and non-ASCII included) as its UTF-8 bytes; ill-formed
/// UTF-8 becomes U+FFFD. Floats use the shortest text that reads back to the same value with ".0" on whole
/// values; non-finite floats are written as null.
///
/// Indented style: two spaces per level, "key": value, one member or element per line, the closing bracket on
/// its own line, and "{}" / "[]" for empty containers.
class JsonWriter {
public:
    enum class Style { Compact, Indented };

    explicit JsonWriter(std::string& out, Style style = Style::Compact)
        : m_out(out)
        , m_style(style)
    {
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    /// Starts an object member; the next value written is its value.
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(std::int64_t number);
    void unsigned_integer(std::uint64_t number);
    void floating(double number);
    void boolean(bool flag);
    void null();
    /// A parsed value, containers recursively in their own order (objects: ascending key order).
    void value(const Json& json);

    void string_field(std::string_view name, std::string_view text);
    void integer_field(std::string_view name, std::int64_t number);
    void unsigned_field(std::string_view name, std::uint64_t number);
    void float_field(std::string_view name, double number);
    void bool_field(std::string_view name, bool flag);
    void optional_string_field(std::string_view name, const std::optional<std::string>& text, WhenAbsent absent);
    void optional_integer_field(std::string_view name, const std::optional<std::int64_t>& number, WhenAbsent absent);
    void optional_float_field(std::string_view name, const std::optional<double>& number, WhenAbsent absent);
    void string_array_field(std::string_view name, const std::vector<std::string>& texts);

private:
    void before_value();
    void newline_and_indent();

    struct Level {
        bool is_object { false };
        bool has_members { false };
    };

    std::string& m_out;
    Style m_style;
    std::vector<Level> m_levels;
    bool m_after_key { false };
};

/// Appends text as a JSON string literal with the escapes above.
void append_json_string(std::string& out, std::string_view text);

/// The shortest decimal digits that read back as a finite number, and where its decimal point falls: the number is
/// 0.d1d2d3... times 10 to the power point ("1.5" gives "15" and 1, "0.02" gives "2" and -1).
struct ShortestDecimal {
    bool negative { false };
    std::string digits;
    int point { 0 };
};
[[nodiscard]] ShortestDecimal shortest_decimal(double finite_number);

/// The shortest decimal text that reads back to number, with ".0" for whole values and an exponent ("1e20",
/// "1.5e-7") outside the plain range; "null" when number is not finite.
[[nodiscard]] std::string format_json_float(double number);

/// Compact text of a parsed value.
[[nodiscard]] std::string to_json_text(const Json& json);

} // namespace quillmar::core
