// The one JSON writer of the system.
#include "core/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/utf16.h"

namespace quillmar::core {

namespace {

// Builds JSON text by appending to a string the caller owns. Every value passes through
// before_value, which writes the comma and line break its position calls for; key does the same
// for a member and leaves a flag so that the value follows it directly. A stack of open containers
// decides when a comma is due and how deep to indent. The caller must pair each begin with its
// matching end, and write exactly one value after each key.
bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The characters between escapes are appended in runs, so text without any costs one scan and one copy.
void append_escaped(std::string& out, std::string_view valid)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        // The comparison needs the unsigned byte: as a signed char, 0xC3 would be negative and
        // count as a control character. Bytes from 0x80 up stay in the run, so multi-byte
        // sequences are copied whole.
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // Flushes the run before the escape is written; the next run starts behind the escaped
        // byte, which is never copied itself.
        out.append(valid.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\r':
            out += "\\r";
            continue;
        default:
            out += "\\u00";
            out.push_back(hex_digits[byte >> 4]);
            out.push_back(hex_digits[byte & 0xF]);
        }
    }
    // The tail after the last escape, or the whole text when nothing was escaped.
    out.append(valid.data() + run_start, valid.size() - run_start);
}

template <typename Integer> void append_integer(std::string& out, Integer number)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    (void)error; // 24 characters hold every 64-bit integer
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    out.append(digits, static_cast<std::size_t>(end - digits));
}

} // namespace

void append_json_string(std::string& out, std::string_view raw)
{
    out.push_back('"');
    // The escaper expects valid UTF-8. Pure ASCII always is, so it skips the second check, and
    // only text failing both is converted first.
    if (is_ascii(raw) || is_valid_utf8(raw))
        append_escaped(out, raw);
    else
        append_escaped(out, utf8_lossy(raw));
    out.push_back('"');
}

// Splits the scientific form that to_chars gives without a precision, which is the shortest that
// reads back to the same value. The number must be finite, because the split relies on an exponent
// being present.
ShortestDecimal shortest_decimal(double finite_number)
{
    char buffer[64];
    const auto [end, error]
        = std::to_chars(buffer, buffer + sizeof buffer, finite_number, std::chars_format::scientific);
    (void)error; // 64 bytes hold every double in scientific form ("-1.2345e+20")
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    ShortestDecimal decimal;
    if (text.front() == '-') {
        decimal.negative = true;
        text.remove_prefix(1);
    }
    const std::size_t e_position = text.find('e');
    for (const char c : text.substr(0, e_position))
        if (c != '.')
            decimal.digits.push_back(c);
    // Scientific form has one digit before its point, so the point lies one place beyond the
    // exponent: 0.02 is "2e-02", giving -2 + 1 = -1. The copy gives atoi the terminated string it
    // needs.
    decimal.point = std::atoi(std::string(text.substr(e_position + 1)).c_str()) + 1;
    return decimal;
}

// Numbers whose decimal point falls within 16 digits of the first digit are written plainly ("12.5", "0.001",
// "1e+16" as "10000000000000000.0") and the rest with an exponent ("1e20", "1.5e-7").
std::string format_json_float(double number)
{
    if (!std::isfinite(number))
        return "null";
    const ShortestDecimal decimal = shortest_decimal(number);
    const std::string& digits = decimal.digits;
    const int length = static_cast<int>(digits.size());
    const int point = decimal.point; // digits before the decimal point
    // Zero or more means a whole number: 1200 has digits "12" and point 4, so k is 2, the number
    // of zeros to append.
    const int k = point - length; // power of ten of the last digit

    std::string out = decimal.negative ? "-" : "";
    // The limit counts digits before the point: 1e15 has point 16 and is written out, while 1e16
    // has point 17 and gets an exponent.
    if (k >= 0 && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // Here k is negative, so the point falls inside the digits: "125" with point 2 becomes
        // 12.5.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        // A point of -2 puts two zeros before the digits, as in 0.001. The smallest point allowed
        // is -4, so 0.00001 is plain and 0.000001 becomes 1e-6.
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        out += 'e';
        out += std::to_string(point - 1);
    } else {
        out.push_back(digits[0]);
        out.push_back('.');
        out += digits.substr(1);
        out += 'e';
        // The point moves behind the first digit, hence the minus one: "15" with point -6 gives
        // 1.5e-7.
        out += std::to_string(point - 1);
    }
    return out;
}

void JsonWriter::newline_and_indent()
{
    m_out.push_back('\n');
    // Depth is the number of open containers, so callers must push or pop the level first.
    m_out.append(2 * m_levels.size(), ' ');
}

// Places the separator before a value: after a key nothing (the key wrote ":"), inside an array a comma after
// the first element and, when indented, a line break.
void JsonWriter::before_value()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_levels.empty())
        return;
    Level& level = m_levels.back();
    if (level.has_members)
        m_out.push_back(',');
    level.has_members = true;
    if (m_style == Style::Indented)
        newline_and_indent();
}

// Needs an open object, as it reads the innermost level. It writes the member's comma itself, and
// the flag keeps before_value from adding another ahead of the value.
void JsonWriter::key(std::string_view name)
{
    Level& level = m_levels.back();
    if (level.has_members)
        m_out.push_back(',');
    level.has_members = true;
    if (m_style == Style::Indented)
        newline_and_indent();
    append_json_string(m_out, name);
    m_out += m_style == Style::Indented ? ": " : ":";
    m_after_key = true;
}

void JsonWriter::begin_object()
{
    // Must run before the push, so that the comma is judged by the enclosing container and not by
    // the new, empty one.
    before_value();
    m_out.push_back('{');
    m_levels.push_back(Level { true, false });
}

void JsonWriter::begin_array()
{
    before_value();
    m_out.push_back('[');
    m_levels.push_back(Level { false, false });
}

void JsonWriter::end_object()
{
    const bool had_members = m_levels.back().has_members;
    m_levels.pop_back();
    // The level is popped first so the bracket lines up with the parent's indentation; an empty
    // container closes on the same line.
    if (m_style == Style::Indented && had_members)
        newline_and_indent();
    m_out.push_back('}');
}

void JsonWriter::end_array()
{
    const bool had_members = m_levels.back().has_members;
    m_levels.pop_back();
    if (m_style == Style::Indented && had_members)
        newline_and_indent();
    m_out.push_back(']');
}

void JsonWriter::string(std::string_view text)
{
    before_value();
    append_json_string(m_out, text);
}

void JsonWriter::integer(std::int64_t number)
{
    before_value();
    append_integer(m_out, number);
}

void JsonWriter::unsigned_integer(std::uint64_t number)
{
    before_value();
    append_integer(m_out, number);
}

void JsonWriter::floating(double number)
{
    before_value();
    m_out += format_json_float(number);
}

void JsonWriter::boolean(bool flag)
{
    before_value();
    m_out += flag ? "true" : "false";
}

void JsonWriter::null()
{
    before_value();
    m_out += "null";
}

void JsonWriter::value(const Json& json)
{
    // Iterative over an explicit stack: a value parsed from outside input may be deeply nested.
    struct Frame {
        // An open container and its next unwritten child. Both point into the caller's value,
        // which must stay unchanged during the walk.
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Frame> stack;
    const Json* current = &json;
    while (true) {
        // Non-null means a value is waiting to be written; null means the walk resumes in the
        // innermost open container. For {"a":[1]} the calls are begin_object, key, begin_array,
        // integer, end_array, end_object.
        if (current != nullptr) {
            switch (current->type()) {
            case Json::value_t::object:
                begin_object();
                stack.push_back(Frame { current, current->begin() });
                break;
            case Json::value_t::array:
                begin_array();
                stack.push_back(Frame { current, current->begin() });
                break;
            case Json::value_t::string:
                string(current->get_ref<const std::string&>());
                break;
            case Json::value_t::number_integer:
                integer(current->get<std::int64_t>());
                break;
            case Json::value_t::number_unsigned:
                unsigned_integer(current->get<std::uint64_t>());
                break;
            case Json::value_t::number_float:
                floating(current->get<double>());
                break;
            case Json::value_t::boolean:
                boolean(current->get<bool>());
                break;
            case Json::value_t::null:
            case Json::value_t::discarded:
            case Json::value_t::binary:
                null();
                break;
            }
            current = nullptr;
        }
        // Reached after a scalar at the root, or once the outermost container has been closed.
        if (stack.empty())
            return;
        Frame& top = stack.back();
        if (top.next == top.container->end()) {
            if (top.container->is_object())
                end_object();
            else
                end_array();
            stack.pop_back();
            continue;
        }
        if (top.container->is_object())
            key(top.next.key());
        current = &*top.next;
        // Advancing now makes the walk resume at the next sibling. It cannot wait until the child
        // is pushed, since growing the stack may invalidate the reference top.
        ++top.next;
    }
}

void JsonWriter::string_field(std::string_view name, std::string_view text)
{
    key(name);
    string(text);
}

void JsonWriter::integer_field(std::string_view name, std::int64_t number)
{
    key(name);
    integer(number);
}

void JsonWriter::unsigned_field(std::string_view name, std::uint64_t number)
{
    key(name);
    unsigned_integer(number);
}

void JsonWriter::float_field(std::string_view name, double number)
{
    key(name);
    floating(number);
}

void JsonWriter::bool_field(std::string_view name, bool flag)
{
    key(name);
    boolean(flag);
}

void JsonWriter::optional_string_field(std::string_view name, const std::optional<std::string>& text, WhenAbsent absent)
{
    // The return must come before the key, or a key without a value would be left behind.
    if (!text && absent == WhenAbsent::Omit)
        return;
    key(name);
    if (text)
        string(*text);
    else
        null();
}

void JsonWriter::optional_integer_field(
    std::string_view name, const std::optional<std::int64_t>& number, WhenAbsent absent)
{
    if (!number && absent == WhenAbsent::Omit)
        return;
    key(name);
    if (number)
        integer(*number);
    else
        null();
}

// Omit applies only to an absent number: one that is present but not finite still writes its key,
// with null.
void JsonWriter::optional_float_field(std::string_view name, const std::optional<double>& number, WhenAbsent absent)
{
    if (!number && absent == WhenAbsent::Omit)
        return;
    key(name);
    if (number)
        floating(*number);
    else
        null();
}

// An empty list still writes its key, with [] as the value.
void JsonWriter::string_array_field(std::string_view name, const std::vector<std::string>& texts)
{
    key(name);
    begin_array();
    for (const std::string& text : texts)
        string(text);
    end_array();
}

std::string to_json_text(const Json& json)
{
    std::string out;
    JsonWriter(out).value(json);
    return out;
}

} // namespace quillmar::core
