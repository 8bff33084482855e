/*
 * Finds the end of a request head in received bytes and reads the parts needed to judge it.
 * request_head_length tells where the head ends; parse_request_head takes text that ends there,
 * cuts it into lines and gives the first to parse_request_line and the others to
 * parse_header_line. The first broken rule ends the parse with an error, so a result always comes
 * from a head that passed every check.
 */
#include "app/bridge/request_head.h"

#include <algorithm>
#include <charconv>

#include "core/windows_path.h"

namespace quillmar::app {

namespace {

constexpr std::string_view line_end = "\r\n";

// The characters of an HTTP token (a method or a header name).
bool is_token_character(char c)
{
    return core::is_ascii_letter(c) || (c >= '0' && c <= '9')
        || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, is_token_character);
}

// Control characters other than the tab never belong in a head; a CR or LF inside a line would end it elsewhere
// for another reader.
bool holds_control_character(std::string_view line)
{
    return std::ranges::any_of(line, [](char c) {
        // char may be signed: without the cast a byte such as 0xC3 would be negative, count as
        // below 0x20 and be refused.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

core::Result<void> parse_request_line(std::string_view line, RequestHead& head)
{
    const auto first_space = line.find(' ');
    const auto last_space = line.rfind(' ');
    // The first and last space must differ: "GET /a" has only one and fails. Cutting at the
    // outermost two leaves any extra space inside the target, where the check below finds it.
    if (first_space == std::string_view::npos || first_space == last_space)
        return core::fail(core::ErrorCode::InvalidArgument, "request line has no method, target and version");
    const std::string_view method = line.substr(0, first_space);
    const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
    const std::string_view version = line.substr(last_space + 1);
    if (!is_token(method))
        return core::fail(core::ErrorCode::InvalidArgument, "request line has no method");
    if (target.empty() || target.find(' ') != std::string_view::npos)
        return core::fail(core::ErrorCode::InvalidArgument, "request target is empty or holds a space");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return core::fail(core::ErrorCode::InvalidArgument, "request line names no HTTP/1 version");
    head.method = method;
    // Only the part before the query is kept: "/a?b=1" gives "/a". Without a question mark, find
    // returns npos and substr takes the whole target.
    head.path = target.substr(0, target.find('?'));
    return {};
}

core::Result<std::uint64_t> parse_content_length(std::string_view value)
{
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // from_chars takes no sign and stops at the first character that is no digit, so "+5" and "5,
    // 5" fail, as does a number too large for 64 bits.
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        return core::fail(core::ErrorCode::InvalidArgument, "Content-Length is no decimal number of 64 bits");
    return length;
}

// One header that may come once only: a second one leaves the request's meaning open.
template <typename T> core::Result<void> set_once(std::optional<T>& field, T value, std::string_view name)
{
    if (field)
        return core::fail(core::ErrorCode::InvalidArgument, std::string(name) + " comes twice");
    field = std::move(value);
    return {};
}

core::Result<void> parse_header_line(std::string_view line, RequestHead& head, std::optional<std::string>& host)
{
    // front() needs a line that is not empty, which parse_request_head has checked before it calls
    // this.
    if (line.front() == ' ' || line.front() == '\t')
        return core::fail(core::ErrorCode::InvalidArgument, "header line is folded onto the one before");
    const auto colon = line.find(':');
    // The name must reach right up to the colon: in "Host : a" the space is no token character, so
    // the line is refused.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
        return core::fail(core::ErrorCode::InvalidArgument, "header line has no name and colon");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (core::equals_ascii_insensitive(name, "Host"))
        return set_once(host, std::string(value), "Host");
    if (core::equals_ascii_insensitive(name, "Origin"))
        return set_once(head.origin, std::string(value), "Origin");
    if (core::equals_ascii_insensitive(name, "Content-Length")) {
        const std::uint64_t length = TRY(parse_content_length(value));
        return set_once(head.content_length, length, "Content-Length");
    }
    // Only its presence is recorded, whatever its value; judging it is left to the caller.
    if (core::equals_ascii_insensitive(name, "Transfer-Encoding"))
        head.has_transfer_encoding = true;
    return {};
}

} // namespace

std::optional<std::size_t> request_head_length(std::string_view received)
{
    const auto blank_line = received.find("\r\n\r\n");
    if (blank_line == std::string_view::npos)
        return std::nullopt;
    // The 4 counts the blank line in: "GET / HTTP/1.1" has 14 characters, so with its two line
    // ends the head is 18 long.
    return blank_line + 4;
}

core::Result<RequestHead> parse_request_head(std::string_view head)
{
    if (!head.ends_with("\r\n\r\n"))
        return core::fail(core::ErrorCode::InvalidArgument, "request head does not end in a blank line");
    // Drops the line end of the closing blank line, so every line left ends in exactly one. The
    // find in the loop therefore always succeeds, and an empty line can only be a misplaced one.
    head.remove_suffix(line_end.size());
    RequestHead parsed;
    std::optional<std::string> host;
    bool first = true;
    while (!head.empty()) {
        const auto end = head.find(line_end);
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end + line_end.size());
        if (line.empty() || holds_control_character(line))
            return core::fail(
                core::ErrorCode::InvalidArgument, "request head holds an empty line or a control character");
        if (first)
            TRY_VOID(parse_request_line(line, parsed));
        else
            TRY_VOID(parse_header_line(line, parsed, host));
        first = false;
    }
    if (first)
        return core::fail(core::ErrorCode::InvalidArgument, "request head has no request line");
    // A missing Host and an empty one look the same to the caller.
    parsed.host = host.value_or("");
    return parsed;
}

bool is_json_media_type(std::string_view content_type)
{
    // Parameters are cut off before comparing, so "application/json; charset=utf-8" passes, while
    // "application/jsonp" and an empty text do not.
    const std::string_view media_type = trim_blanks(content_type.substr(0, content_type.find(';')));
    return core::equals_ascii_insensitive(media_type, "application/json");
}

} // namespace quillmar::app
