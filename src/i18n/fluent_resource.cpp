// The Fluent subset reader.
#include "i18n/fluent_resource.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace quillmar::i18n {

namespace {

// Turns catalogue text into a list of messages in one forward pass. The text is first cut into
// numbered lines; for each message parse_fluent_resource then gathers the lines of its value,
// join_value makes one string of them and parse_pattern splits that into text and variables. The
// first error ends the reading, and no partial resource is returned. Lines, ids and names are
// views into the caller's text or a local string while the pass runs, and only what enters the
// resource is copied.
struct Line {
    std::size_t number; // 1-based, for messages
    std::string_view text;
};

} // namespace

static std::vector<Line> split_lines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back({ number++, line });
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

static bool is_blank(std::string_view line)
{
    // Only the space character counts, so an empty line is blank but a line holding a tab is not.
    return line.find_first_not_of(' ') == std::string_view::npos;
}

// The line must not be blank: for a blank one the result is npos, which is no usable index.
static std::size_t indent_of(std::string_view line)
{
    return line.find_first_not_of(' ');
}

static bool is_identifier_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool is_identifier_char(char c)
{
    return is_identifier_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The identifier at the start of text; empty when there is none.
static std::string_view leading_identifier(std::string_view text)
{
    if (text.empty() || !is_identifier_start(text.front()))
        return {};
    std::size_t length = 1;
    while (length < text.size() && is_identifier_char(text[length]))
        ++length;
    return text.substr(0, length);
}

static core::Error syntax_error(std::size_t line, std::string_view what)
{
    return core::Error { core::ErrorCode::InvalidArgument, fmt::format("line {}: {}", line, what) };
}

// "#", "##" or "###", then a blank or the line's end.
static bool is_comment(std::string_view line)
{
    if (line.empty() || line.front() != '#')
        return false;
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes > 3)
        return false;
    return hashes == std::string_view::npos || line[hashes] == ' ';
}

static void append_text(Pattern& pattern, std::string_view text)
{
    // Empty text must not become an element: format_pattern isolates variables when a pattern has
    // more than one element, so "{ $name }" alone has to give exactly one.
    if (text.empty())
        return;
    if (!pattern.empty() && pattern.back().kind == PatternElement::Kind::Text)
        pattern.back().text.append(text);
    else
        pattern.push_back({ PatternElement::Kind::Text, std::string(text) });
}

// Splits a value into text and "{ $name }" placeables. line is where the value starts, for messages.
static core::Result<Pattern> parse_pattern(std::string_view value, std::size_t line)
{
    Pattern pattern;
    std::size_t position = 0;
    while (position < value.size()) {
        const std::size_t brace = value.find_first_of("{}", position);
        // Without a further brace the count is npos minus position, which substr cuts down to the
        // rest of the value.
        append_text(pattern, value.substr(position, brace - position));
        if (brace == std::string_view::npos)
            break;
        // A placeable's own closing brace is consumed further down, so one found here has no
        // opening partner.
        if (value[brace] == '}')
            return core::fail(syntax_error(line, "unbalanced \"}\" in text"));
        // Only spaces are skipped inside the braces, so a placeable broken over two lines is
        // refused at its "\n".
        std::size_t cursor = value.find_first_not_of(' ', brace + 1);
        if (cursor == std::string_view::npos || value[cursor] != '$')
            return core::fail(syntax_error(line, "only variable placeables \"{ $name }\" are supported"));
        const std::string_view name = leading_identifier(value.substr(cursor + 1));
        if (name.empty())
            return core::fail(syntax_error(line, "expected a variable name after \"$\""));
        // cursor still stands on the "$", so one more than the name's length leads just past the
        // name. In "Hi { $name }!" the "$" is at 5, the search starts at 10 and finds "}" at 11,
        // and the next round goes on at 12 with "!".
        cursor = value.find_first_not_of(' ', cursor + 1 + name.size());
        if (cursor == std::string_view::npos || value[cursor] != '}')
            return core::fail(syntax_error(line, "expected \"}\" after the variable name"));
        pattern.push_back({ PatternElement::Kind::Variable, std::string(name) });
        position = cursor + 1;
    }
    return pattern;
}

// Joins a value's first-line text and its continuation lines: the common indentation of the continuation lines
// goes, each line break becomes "\n", and blank lines in between stay as empty lines.
static std::string join_value(std::string_view first, const std::vector<std::string_view>& continuation)
{
    // Stays npos when there is no line with text; the only use below is for such a line, so npos
    // never reaches substr.
    std::size_t common_indent = std::string_view::npos;
    for (const std::string_view line : continuation)
        if (!is_blank(line))
            common_indent = std::min(common_indent, indent_of(line));
    std::string value(first);
    // When nothing follows the "=", the value starts with the first continuation line and needs no
    // line break before it.
    bool first_piece = value.empty();
    for (const std::string_view line : continuation) {
        if (!first_piece)
            value.push_back('\n');
        first_piece = false;
        // With "x" as first text and the lines "    a", "" and "      b", the common indentation
        // is 4 and the value is "x\na\n\n  b": the deeper line keeps its two extra spaces.
        if (!is_blank(line))
            value.append(line.substr(common_indent));
    }
    // Only the end of the whole value is trimmed; lines inside it keep their trailing spaces.
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

core::Result<FluentResource> parse_fluent_resource(std::string_view text)
{
    const std::vector<Line> lines = split_lines(text);
    FluentResource resource;
    std::size_t index = 0;
    while (index < lines.size()) {
        const Line& line = lines[index];
        if (is_blank(line.text) || is_comment(line.text)) {
            ++index;
            continue;
        }
        if (line.text.front() == '#')
            return core::fail(syntax_error(line.number, "a comment needs a blank after its \"#\" marks"));
        // The id must start in the first column. An indented line that belongs to no message
        // therefore ends here with an error.
        const std::string_view id = leading_identifier(line.text);
        if (id.empty())
            return core::fail(syntax_error(line.number, "expected a message id"));
        std::string_view rest = line.text.substr(id.size());
        // When only spaces are left the search gives npos, and the minimum with the size empties
        // rest instead of running past its end.
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        if (rest.empty() || rest.front() != '=')
            return core::fail(syntax_error(line.number, "expected \"=\" after message id"));
        rest.remove_prefix(1);
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));

        // Continuation lines are indented; blank lines count only when more of the value follows them.
        std::vector<std::string_view> continuation;
        std::size_t next = index + 1;
        // Counts the blank lines since the last line with text; whether they belong to the value
        // is known only when the next such line is seen.
        std::size_t blank_run = 0;
        while (next < lines.size()) {
            const std::string_view candidate = lines[next].text;
            if (is_blank(candidate)) {
                ++blank_run;
                ++next;
                continue;
            }
            if (candidate.front() != ' ')
                break;
            const char lead = candidate[indent_of(candidate)];
            // These characters open Fluent's attributes, variants and the end of a selector. A
            // continuation line may still start with "{", which parse_pattern handles.
            if (lead == '.' || lead == '[' || lead == '*' || lead == '}')
                return core::fail(syntax_error(lines[next].number, "attributes and variants are not supported"));
            // More of the value follows, so the blank lines held back now go in as empty lines,
            // ahead of the line that proved them part of it.
            continuation.insert(continuation.end(), blank_run, std::string_view {});
            blank_run = 0;
            continuation.push_back(candidate);
            ++next;
        }
        const std::string value = join_value(rest, continuation);
        if (value.empty())
            return core::fail(syntax_error(line.number, fmt::format("message \"{}\" has no value", id)));
        auto pattern = TRY(parse_pattern(value, line.number));
        resource.messages.push_back({ std::string(id), std::move(pattern) });
        // Goes back to the first blank line after the value. With the message at index 4, two
        // blank lines and the next id at 7, next is 7, blank_run is 2 and reading resumes at 5.
        // This is always beyond the message's own line, so the outer loop advances.
        index = next - blank_run;
    }
    return resource;
}

} // namespace quillmar::i18n
