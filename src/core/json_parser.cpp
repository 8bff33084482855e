// Strict JSON text parsing.
#include "core/json_parser.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/utf16.h"

namespace quillmar::core {

// Reads JSON text with one cursor that only moves forward and stops at the first error. A caller
// either has a whole value built by recursion, or pulls containers apart with begin_object and
// next_key, or begin_array and has_next_element, reading each member or element in between. Both
// ways can be mixed, because they share the cursor and the nesting depth. An error does not
// restore the cursor or the depth, so a parser that has failed is not fit for further reading. A
// check for leftover text comes last, as reading a value stops right behind it.
static bool is_json_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// May stop at the end of the text, so callers compare m_position with the size before they look at
// a byte.
void JsonParser::skip_white_space()
{
    while (m_position < m_text.size() && is_json_white_space(m_text[m_position]))
        ++m_position;
}

Error JsonParser::error_at(std::string_view message, std::size_t offset) const
{
    // peek_error passes one past the current byte, which can lie beyond the end; the clamp keeps
    // the loop inside the text.
    offset = std::min(offset, m_text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (m_text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return Error { ErrorCode::InvalidJson, fmt::format("{} at line {} column {}", message, line, offset - line_start) };
}

Error JsonParser::error_here(std::string_view message) const
{
    return error_at(message, m_position);
}

Result<char> JsonParser::peek_value_start()
{
    skip_white_space();
    if (m_position >= m_text.size())
        return fail(error_at("EOF while parsing a value", m_position));
    return m_text[m_position];
}

// Expects the cursor on the opening bracket, which callers have already checked. The test comes
// before the increment, so a limit of 128 admits 128 open containers and refuses the next. Every
// success has to be paired with one decrement of m_depth at the closing bracket. The limit also
// bounds how deep parse_value_at_depth can recurse.
Result<void> JsonParser::enter_container()
{
    if (m_depth >= m_nesting_limit)
        return fail(peek_error("recursion limit exceeded"));
    ++m_depth;
    ++m_position;
    return {};
}

// Starts on the first letter of the word, which the caller has peeked but not consumed. It does
// not look at what follows the word: in "nullx" the x is left for the next step to reject.
Result<void> JsonParser::parse_literal(std::string_view word)
{
    for (const char expected : word) {
        if (m_position >= m_text.size())
            return fail(error_at("EOF while parsing a value", m_position));
        // The mismatching byte is consumed before the error is made, so the column includes it:
        // "nul}" fails at column 4.
        if (m_text[m_position++] != expected)
            return fail(error_at("expected ident", m_position));
    }
    return {};
}

Result<std::uint32_t> JsonParser::parse_hex4()
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_position >= m_text.size())
            return fail(error_at("EOF while parsing a string", m_position));
        const char c = m_text[m_position++];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return fail(error_at("invalid escape", m_position));
        // Each digit moves the earlier ones up by four bits: 00e9 gives 0, 0, 14 and then 14 * 16
        // + 9 = 233.
        value = value * 16 + digit;
    }
    return value;
}

// Expects the cursor on the opening quote and leaves it behind the closing one. Keys and string
// values both come through here, so the same escape and UTF-8 rules hold for both.
Result<std::string> JsonParser::parse_string()
{
    ++m_position; // the opening quote
    std::string out;
    while (true) {
        if (m_position >= m_text.size())
            return fail(error_at("EOF while parsing a string", m_position));
        const char c = m_text[m_position++];
        if (c == '"')
            break;
        // Control characters must be written as escapes, so a raw newline inside a string fails.
        // The cast keeps bytes from 0x80 up out of this test where char is signed.
        if (static_cast<unsigned char>(c) < 0x20)
            return fail(error_at("control character (\\u0000-\\u001F) found while parsing a string", m_position));
        if (c != '\\') {
            // Bytes of multi-byte characters are copied one at a time without a look; the check at
            // the end covers them.
            out.push_back(c);
            continue;
        }
        if (m_position >= m_text.size())
            return fail(error_at("EOF while parsing a string", m_position));
        const char escape = m_text[m_position++];
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            out.push_back(escape);
            continue;
        case 'b':
            out.push_back('\b');
            continue;
        case 'f':
            out.push_back('\f');
            continue;
        case 'n':
            out.push_back('\n');
            continue;
        case 'r':
            out.push_back('\r');
            continue;
        case 't':
            out.push_back('\t');
            continue;
        case 'u':
            // The one escape that leaves the switch: the others continue the outer loop, while
            // this one goes on to the hex digits below.
            break;
        default:
            return fail(error_at("invalid escape", m_position));
        }
        const std::uint32_t unit = TRY(parse_hex4());
        // A low surrogate has no meaning without a high one before it, so it cannot come first.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail(error_at("lone leading surrogate in hex escape", m_position));
        // Outside the surrogate range one unit is a whole code point, and no second escape is
        // needed.
        if (unit < 0xD800 || unit > 0xDBFF) {
            append_utf8(out, unit);
            continue;
        }
        // A high surrogate must be followed by an escaped low surrogate.
        if (m_text.substr(m_position, 2) != "\\u")
            return fail(error_at("lone leading surrogate in hex escape", m_position));
        m_position += 2;
        const std::uint32_t low = TRY(parse_hex4());
        if (low < 0xDC00 || low > 0xDFFF)
            return fail(error_at("lone leading surrogate in hex escape", m_position));
        // Each half carries ten bits, offset by 0x10000. For D83D DE00 the high part is 0x3D << 10
        // = 0xF400, the low part 0x200, and the sum 0x1F600.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    }
    // The string is checked once it is complete, so the error position is behind the closing quote
    // and not at the bad byte.
    if (!is_valid_utf8(out))
        return fail(error_at("invalid unicode code point", m_position));
    return out;
}

// JSON numbers: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?. Integers become unsigned (non-negative) or
// signed (negative) 64-bit values when they fit and floats otherwise; a float that overflows is an error.
Result<Json> JsonParser::parse_number()
{
    // The caller has seen a minus or a digit here, so the first byte can be read without a bounds
    // check.
    const std::size_t start = m_position;
    const auto at_end = [&] { return m_position >= m_text.size(); };
    const bool negative = m_text[m_position] == '-';
    if (negative)
        ++m_position;
    if (at_end())
        return fail(error_at("EOF while parsing a value", m_position));
    if (!is_digit(m_text[m_position]))
        return fail(error_at("invalid number", m_position + 1));
    // A leading zero has to stand alone before a fraction or exponent: 0.5 and 0e1 pass, 01 fails
    // at column 2.
    if (m_text[m_position] == '0') {
        ++m_position;
        if (!at_end() && is_digit(m_text[m_position]))
            return fail(peek_error("invalid number"));
    } else {
        while (!at_end() && is_digit(m_text[m_position]))
            ++m_position;
    }
    bool is_float = false;
    if (!at_end() && m_text[m_position] == '.') {
        // Syntax and not value decides the type, so 1.0 and 1e2 become floats although they are
        // whole.
        is_float = true;
        ++m_position;
        if (at_end())
            return fail(error_at("EOF while parsing a value", m_position));
        if (!is_digit(m_text[m_position]))
            return fail(peek_error("invalid number"));
        while (!at_end() && is_digit(m_text[m_position]))
            ++m_position;
    }
    if (!at_end() && (m_text[m_position] == 'e' || m_text[m_position] == 'E')) {
        is_float = true;
        ++m_position;
        if (!at_end() && (m_text[m_position] == '+' || m_text[m_position] == '-'))
            ++m_position;
        if (at_end())
            return fail(error_at("EOF while parsing a value", m_position));
        if (!is_digit(m_text[m_position]))
            return fail(peek_error("invalid number"));
        while (!at_end() && is_digit(m_text[m_position]))
            ++m_position;
    }
    const std::string_view token = m_text.substr(start, m_position - start);
    // Parsing into an unsigned type accepts no minus sign, so the integer path works on the digits
    // alone; the float path uses the token with its sign.
    const std::string_view magnitude = negative ? token.substr(1) : token;

    if (!is_float) {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
        (void)end;
        // On overflow nothing is returned here and the token is read again as a float, so
        // 18446744073709551616 becomes a double.
        if (error == std::errc {}) {
            if (!negative)
                return Json(value);
            // The negative range reaches one further than the positive, to 2^63. Subtracting from
            // 0 in unsigned arithmetic wraps and the cast brings the sign back: 5 becomes 2^64 -
            // 5, then -5.
            if (value <= static_cast<std::uint64_t>(INT64_MAX) + 1)
                return Json(static_cast<std::int64_t>(0 - value));
        }
    }
    double value = 0;
    // from_chars ignores the locale, so the decimal point is a dot everywhere.
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Out of range is either overflow (an error) or underflow (zero): the exponent's sign tells.
        const std::size_t e = token.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-';
        if (!tiny)
            return fail(error_at("number out of range", m_position));
        // The sign survives underflow: -1e-400 gives -0.0.
        value = negative ? -0.0 : 0.0;
    } else if (error != std::errc {} || !std::isfinite(value)) {
        return fail(error_at("number out of range", m_position));
    }
    return Json(value);
}

Result<Json> JsonParser::parse_value()
{
    return parse_value_at_depth();
}

// The first byte picks the branch but is not consumed, so each branch starts on it. Containers
// call this method again for their contents, and enter_container ends the recursion at the limit.
Result<Json> JsonParser::parse_value_at_depth()
{
    const char c = TRY(peek_value_start());
    switch (c) {
    case 'n':
        TRY_VOID(parse_literal("null"));
        return Json(nullptr);
    case 't':
        TRY_VOID(parse_literal("true"));
        return Json(true);
    case 'f':
        TRY_VOID(parse_literal("false"));
        return Json(false);
    case '"':
        return parse_string().map([](std::string text) { return Json(std::move(text)); });
    case '[': {
        TRY_VOID(enter_container());
        Json array = Json::array();
        skip_white_space();
        // The empty array is settled before the loop, which expects an element and would report
        // "]" as a missing value.
        if (m_position < m_text.size() && m_text[m_position] == ']') {
            ++m_position;
            --m_depth;
            return array;
        }
        while (true) {
            Json element = TRY(parse_value_at_depth());
            array.push_back(std::move(element));
            skip_white_space();
            if (m_position >= m_text.size())
                return fail(error_at("EOF while parsing a list", m_position));
            const char next = m_text[m_position];
            if (next == ']') {
                ++m_position;
                --m_depth;
                return array;
            }
            if (next != ',')
                return fail(peek_error("expected `,` or `]`"));
            ++m_position;
            skip_white_space();
            // Checked here so that "[1,]" reports a trailing comma at column 4; otherwise the next
            // round would say "expected value".
            if (m_position < m_text.size() && m_text[m_position] == ']')
                return fail(peek_error("trailing comma"));
        }
    }
    case '{': {
        TRY_VOID(enter_container());
        Json object = Json::object();
        skip_white_space();
        if (m_position < m_text.size() && m_text[m_position] == '}') {
            ++m_position;
            --m_depth;
            return object;
        }
        while (true) {
            skip_white_space();
            if (m_position >= m_text.size())
                return fail(error_at("EOF while parsing an object", m_position));
            if (m_text[m_position] != '"')
                return fail(peek_error("key must be a string"));
            std::string key = TRY(parse_string());
            skip_white_space();
            if (m_position >= m_text.size())
                return fail(error_at("EOF while parsing an object", m_position));
            if (m_text[m_position] != ':')
                return fail(peek_error("expected `:`"));
            ++m_position;
            // Assignment overwrites, so {"a":1,"a":2} ends with 2. Readers that must notice the
            // repeat pull the keys with next_key.
            object[std::move(key)] = TRY(parse_value_at_depth());
            skip_white_space();
            if (m_position >= m_text.size())
                return fail(error_at("EOF while parsing an object", m_position));
            const char next = m_text[m_position];
            if (next == '}') {
                ++m_position;
                --m_depth;
                return object;
            }
            if (next != ',')
                return fail(peek_error("expected `,` or `}`"));
            ++m_position;
            skip_white_space();
            if (m_position < m_text.size() && m_text[m_position] == '}')
                return fail(peek_error("trailing comma"));
        }
    }
    default:
        if (c == '-' || is_digit(c))
            return parse_number();
        return fail(peek_error("expected value"));
    }
}

// The value is fully parsed and built before it is dropped, so bad syntax inside an ignored member
// still fails.
Result<void> JsonParser::skip_value()
{
    TRY(parse_value_at_depth());
    return {};
}

// The entry in m_open is added after enter_container succeeds, and next_key removes it at the
// closing brace.
Result<void> JsonParser::begin_object()
{
    const char c = TRY(peek_value_start());
    if (c != '{')
        return fail(peek_error("expected `{`"));
    TRY_VOID(enter_container());
    m_open.push_back(Container { true, false });
    return {};
}

// Leaves the cursor behind "[" without looking at the contents; an empty array shows up in the
// first has_next_element.
Result<void> JsonParser::begin_array()
{
    const char c = TRY(peek_value_start());
    if (c != '[')
        return fail(peek_error("expected `[`"));
    TRY_VOID(enter_container());
    m_open.push_back(Container { false, false });
    return {};
}

// Needs an object opened by begin_object as the innermost container, and the previous member's
// value already consumed. An empty optional means the object has ended and the enclosing container
// is current again.
Result<std::optional<std::string>> JsonParser::next_key()
{
    // The reference is written through near the end. Nothing in between adds to or removes from
    // m_open unless the method returns, so it stays valid.
    Container& container = m_open.back();
    skip_white_space();
    if (m_position >= m_text.size())
        return fail(error_at("EOF while parsing an object", m_position));
    const char c = m_text[m_position];
    if (c == '}') {
        ++m_position;
        --m_depth;
        m_open.pop_back();
        return std::optional<std::string> {};
    }
    // A comma is required from the second member on. For {"a":1} the first call meets the quote
    // and returns a, the second meets the brace and returns none.
    if (container.has_members) {
        if (c != ',')
            return fail(peek_error("expected `,` or `}`"));
        ++m_position;
        skip_white_space();
        if (m_position >= m_text.size())
            return fail(error_at("EOF while parsing an object", m_position));
        if (m_text[m_position] == '}')
            return fail(peek_error("trailing comma"));
    }
    if (m_text[m_position] != '"')
        return fail(peek_error("key must be a string"));
    std::string key = TRY(parse_string());
    skip_white_space();
    if (m_position >= m_text.size())
        return fail(error_at("EOF while parsing an object", m_position));
    if (m_text[m_position] != ':')
        return fail(peek_error("expected `:`"));
    ++m_position;
    container.has_members = true;
    return std::optional<std::string> { std::move(key) };
}

// Consumes the separator but not the element, so the caller must read one value after each true. A
// second call without that read would meet the element where it wants a comma or "]".
Result<bool> JsonParser::has_next_element()
{
    Container& container = m_open.back();
    skip_white_space();
    if (m_position >= m_text.size())
        return fail(error_at("EOF while parsing a list", m_position));
    const char c = m_text[m_position];
    if (c == ']') {
        ++m_position;
        --m_depth;
        m_open.pop_back();
        return false;
    }
    if (container.has_members) {
        if (c != ',')
            return fail(peek_error("expected `,` or `]`"));
        ++m_position;
        skip_white_space();
        // At the end of the text this passes and the result is true; the read that follows reports
        // the end.
        if (m_position < m_text.size() && m_text[m_position] == ']')
            return fail(peek_error("trailing comma"));
    }
    container.has_members = true;
    return true;
}

// Catches what the value parser leaves behind: for "1 2" the value 1 succeeds and this fails at
// column 3.
Result<void> JsonParser::finish()
{
    skip_white_space();
    if (m_position < m_text.size())
        return fail(peek_error("trailing characters"));
    return {};
}

Result<Json> parse_json(std::string_view text)
{
    JsonParser parser(text);
    Json value = TRY(parser.parse_value());
    TRY_VOID(parser.finish());
    return value;
}

} // namespace quillmar::core
