// The fls listing grammar: "<type field>:<tab><name>", where the type field is "r/r 123", "d/d * 77", "-/r * 97",
// and recursive listings with -p print full paths as names; some builds print "<path>: r/r 123" lines instead.
#include "tools/fls_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "index/volume_paths.h"

namespace quillmar::tools {

namespace {

std::string_view trim(std::string_view text)
{
    return core::trim_white_space(text);
}

// Backslashes count too, since normalize_fls_path turns them into slashes.
bool has_separator(std::string_view text)
{
    return text.find_first_of("/\\") != std::string_view::npos;
}

bool is_listed_kind(char kind)
{
    return kind == 'd' || kind == 'r' || kind == 'l';
}

// The kind of a listed name: the name's own type ("r/r", "d/d", "l/l"), or its metadata's where the directory entry
// did not say ("-/r", "-/d"): fls prints those for deleted NTFS names, which would otherwise all be lost. None for
// volume entries ("v/v"), depth markers and anything else.
std::optional<char> listed_kind(std::string_view type_field)
{
    if (type_field.size() < 2 || type_field[1] != '/')
        return std::nullopt;
    if (is_listed_kind(type_field[0]))
        return type_field[0];
    if (type_field[0] == '-' && type_field.size() >= 3 && is_listed_kind(type_field[2]))
        return type_field[2];
    return std::nullopt;
}

// Drops slashes at both ends, so "/Users/" gives "Users". Unlike normalize_fls_path it leaves
// backslashes and a leading "./" alone.
std::string_view strip_slashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// The last "/"-segment, or the whole text when that segment is empty.
std::string last_segment_or_whole(std::string_view text)
{
    // "Docs/a.txt" gives "a.txt", while "Docs/" has nothing after its slash and comes back
    // unchanged.
    const auto slash = text.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == text.size())
        return std::string(text);
    return std::string(text.substr(slash + 1));
}

std::vector<std::string_view> white_space_tokens(std::string_view text)
{
    // The tokens are views into text and live no longer than it does. next_code_point moves
    // position past the character, so start is kept to end a token just before the white space:
    // "r/r * 77" gives "r/r", "*" and "77".
    std::vector<std::string_view> tokens;
    std::size_t position = 0;
    std::size_t token_start = std::string_view::npos;
    while (position < text.size()) {
        const std::size_t start = position;
        const char32_t cp = core::next_code_point(text, position);
        if (core::is_white_space(cp)) {
            if (token_start != std::string_view::npos)
                tokens.push_back(text.substr(token_start, start - token_start));
            token_start = std::string_view::npos;
        } else if (token_start == std::string_view::npos) {
            token_start = start;
        }
    }
    if (token_start != std::string_view::npos)
        tokens.push_back(text.substr(token_start));
    return tokens;
}

bool has_deleted_mark(std::string_view type_field)
{
    // The star must be a token of its own: "r/r * 77" is deleted, "r/r 77*" is not.
    const auto tokens = white_space_tokens(type_field);
    return std::find(tokens.begin(), tokens.end(), "*") != tokens.end();
}

// fls prints full paths (-p), so a plain name in a listing is a name of the listed folder, never one of the
// directory printed just before it: a directory line leaves no context behind. Only a base folder, which
// parse_fls_output sets before every line, places plain names.
void set_fls_dir_context(FlsDirContext& context, const std::string&)
{
    context.clear();
}

std::optional<FlsEntry> parse_fls_path_line(std::string_view type_field, std::string_view name)
{
    const auto kind = listed_kind(type_field);
    if (name.empty() || !kind)
        return std::nullopt;
    const std::string normalised = normalize_fls_path(name);
    std::string inode = fls_inode_text(type_field);
    // fls_inode_text gives "0" when no address is printed, so that case passes. What is refused is
    // a token made of colons alone, or a second star as in "r/r * *".
    if (normalised.empty() || inode.empty() || inode == "*")
        return std::nullopt;
    FlsEntry entry;
    entry.inode = std::move(inode);
    entry.path = "/" + normalised;
    entry.name = last_segment_or_whole(normalised);
    entry.is_dir = *kind == 'd';
    entry.deleted = has_deleted_mark(type_field);
    return entry;
}

// Reads "/docs/a.txt: r/r 123" by cutting at the pattern, at offset 11: the path is "/docs/a.txt",
// and the rest without its colon is the type field "r/r 123". The path keeps its leading slash,
// because parse_fls_line sends just the lines that begin with one here. Volume entries ("v/") are
// taken as well, as entries that are not directories, whereas listed_kind refuses them.
std::optional<FlsEntry> parse_fls_embedded_line(std::string_view line)
{
    // The first pattern in this order decides, wherever the others occur.
    std::size_t found = std::string_view::npos;
    for (const std::string_view pattern : { ": r/", ": d/", ": l/", ": v/" }) {
        found = line.find(pattern);
        if (found != std::string_view::npos)
            break;
    }
    if (found == std::string_view::npos)
        return std::nullopt;
    const std::string_view path = trim(line.substr(0, found));
    std::string_view type_field = line.substr(found);
    while (!type_field.empty() && type_field.front() == ':')
        type_field.remove_prefix(1);
    type_field = trim(type_field);
    FlsEntry entry;
    entry.path = std::string(path);
    entry.is_dir = type_field.starts_with("d/");
    entry.inode = fls_inode_text(type_field);
    entry.deleted = has_deleted_mark(type_field);
    entry.name = last_segment_or_whole(path);
    return entry;
}

// The lines are views into text. A final newline adds no empty line after it, but blank lines in
// between are returned and left for the line parsers to drop. A last line without a newline keeps
// a trailing carriage return, which the parsers trim.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The form in which the steps below compare entries: the normalised path, without its leading
// slash, or the name when no path is set.
std::string entry_key(const FlsEntry& entry)
{
    return normalize_fls_path(entry.path.empty() ? entry.name : entry.path);
}

// An unsigned decimal field, with an optional "+".
std::optional<std::uint64_t> parse_body_number(std::string_view text)
{
    text = trim(text);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // from_chars gets digits alone, so a sign, a fraction or a blank field gives none: "+42" is
    // 42, "-1" is nothing. A number above 18446744073709551615 fails in from_chars and gives
    // nothing too.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Empty fields are kept, so "a||b" gives three and the result has one field more than the line has
// bars. The fields must stay views into line, because parse_fls_body_entry measures the name
// between their pointers.
std::vector<std::string_view> body_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    for (;;) {
        const auto bar = line.find('|', position);
        fields.push_back(line.substr(position, bar == std::string_view::npos ? line.npos : bar - position));
        if (bar == std::string_view::npos)
            return fields;
        position = bar + 1;
    }
}

std::string_view body_address(std::string_view field)
{
    // Drops trailing colons as fls_inode_text does, so an address reads the same from either
    // format.
    field = trim(field);
    while (!field.empty() && field.back() == ':')
        field.remove_suffix(1);
    return field;
}

// The body format's fields: md5|name|inode|mode|uid|gid|size|atime|mtime|ctime|crtime. A name may hold "|", so the
// fields after it count from the end.
constexpr std::size_t body_fields_after_name = 9;
// The two added fields are the md5 and a name without bars, which makes 11 the least a line can
// have.
constexpr std::size_t body_field_count = 2 + body_fields_after_name;
// These offsets count from the inode field as 0: mode is 1, size 4, mtime 6 and crtime 8.
constexpr std::size_t body_size_after_name = 4;
constexpr std::size_t body_mtime_after_name = 6;

// The marks fls appends to a deleted name in body lines, and what the listing prints after the address instead.
struct DeletedNameMark {
    std::string_view suffix;
    std::string_view address_suffix;
};
// Neither suffix ends with the other, so at most one matches and their order does not matter.
constexpr std::array<DeletedNameMark, 2> deleted_name_marks { DeletedNameMark { " (deleted)", "" },
    DeletedNameMark { " (deleted-realloc)", "(realloc)" } };

// The name field as "/"-segments trimmed of white space, joined by "/"; none when a segment is blank, as a listing
// line with a blank name gives nothing.
std::optional<std::string> trimmed_segments(std::string_view name)
{
    // "Docs / a.txt" becomes "Docs/a.txt". A doubled or trailing slash leaves an empty segment, so
    // "Docs//a.txt" and "Docs/" give none, as does an empty name. Without a further slash, substr
    // takes the whole rest.
    const std::string normalised = normalize_fls_path(name);
    std::string path;
    std::string_view rest = normalised;
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view segment = trim(rest.substr(0, slash));
        if (segment.empty())
            return std::nullopt;
        if (!path.empty())
            path.push_back('/');
        path.append(segment);
        if (slash == std::string_view::npos)
            return path;
        rest.remove_prefix(slash + 1);
    }
}

} // namespace

std::string normalize_fls_path(std::string_view path)
{
    // The steps build on each other: backslashes become slashes, then all leading slashes go, then
    // one "./". So "\Users\x" gives "Users/x" and "/./a" gives "a". A trailing slash stays, and a
    // path of slashes alone becomes empty, which callers take as the volume's root.
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    const auto first = text.find_first_not_of('/');
    text.erase(0, first == std::string::npos ? text.size() : first);
    if (text.starts_with("./"))
        text.erase(0, 2);
    return text;
}

std::size_t fls_path_depth(std::string_view path)
{
    const std::string normalised = normalize_fls_path(path);
    std::size_t depth = 0;
    std::size_t position = 0;
    while (position <= normalised.size()) {
        // The end of the text stands in for a last slash, so the final segment is counted and the
        // loop ends. Empty segments do not count: "a//b/" has depth 2.
        const auto slash = std::min(normalised.find('/', position), normalised.size());
        if (slash > position)
            ++depth;
        position = slash + 1;
    }
    return depth;
}

bool fls_path_is_under(std::string_view path, std::string_view base)
{
    // True for direct children alone: under "Users", "Users/x" passes while "Users", "Users/x/y"
    // and "Users2/x" do not. The slash added to the base keeps the last one out. The comparison is
    // case sensitive. With an empty base a path of depth 1 qualifies.
    const std::string p = normalize_fls_path(path);
    const std::string b = normalize_fls_path(base);
    if (b.empty())
        return fls_path_depth(p) == 1;
    if (p == b || !p.starts_with(b + "/"))
        return false;
    const std::string_view rest = std::string_view(p).substr(b.size() + 1);
    return !rest.empty() && rest.find('/') == std::string_view::npos;
}

std::optional<FlsEntry> parse_fls_line(std::string_view line, FlsDirContext& context)
{
    line = trim(line);
    if (line.empty())
        return std::nullopt;
    if (line.front() == '/')
        return parse_fls_embedded_line(line);
    // The first colon ends the type field, so a name may hold further colons, as in "r/r 77:
    // a.txt:stream".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = trim(line.substr(colon + 1));
    const std::string_view type_field = trim(line.substr(0, colon));

    // A name with a separator is a full path and ignores the context. If the path reader gives
    // nothing, the line goes on to the plain reading below.
    if (!name.empty() && has_separator(name)) {
        if (auto entry = parse_fls_path_line(type_field, name)) {
            if (entry->is_dir)
                set_fls_dir_context(context, entry->path);
            return entry;
        }
    }
    const auto kind = listed_kind(type_field);
    if (name.empty() || !kind)
        return std::nullopt;
    std::string inode = fls_inode_text(type_field);
    if (inode.empty() || inode == "*")
        return std::nullopt;

    FlsEntry entry;
    entry.inode = std::move(inode);
    entry.name = std::string(name);
    // The context holds the base folder that parse_fls_output sets: with base "Users", the line
    // "r/r 55: a.txt" gives "/Users/a.txt", and without a base "/a.txt".
    entry.path = context.empty() ? "/" + entry.name : context.back() + "/" + entry.name;
    entry.is_dir = *kind == 'd';
    entry.deleted = has_deleted_mark(type_field);
    if (entry.is_dir)
        set_fls_dir_context(context, entry.path);
    return entry;
}

std::vector<FlsEntry> parse_fls_output(std::string_view output, std::string_view base)
{
    const std::string trimmed_base(strip_slashes(base));
    std::vector<FlsEntry> entries;
    FlsDirContext context;
    for (const std::string_view line : split_lines(output)) {
        // Set again for every line because a directory entry clears the context, which would put
        // the next plain name at the root.
        if (!trimmed_base.empty())
            context.assign(1, "/" + trimmed_base);
        if (auto entry = parse_fls_line(line, context))
            entries.push_back(std::move(*entry));
    }
    // The order matters. Bare names are placed under the base first, then anchoring brings the
    // remaining paths below it, and the last step can then compare them with the base. With base
    // "Users", "/x/y" is anchored to "/Users/x/y" and ends as "/Users/y". Without a base the paths
    // stay as they were parsed.
    if (!trimmed_base.empty()) {
        rebase_fls_entries(entries, trimmed_base);
        anchor_fls_paths(entries, trimmed_base);
        filter_fls_children(entries, trimmed_base);
    }
    return entries;
}

void rebase_fls_entries(std::vector<FlsEntry>& entries, std::string_view base)
{
    const std::string b = normalize_fls_path(base);
    if (b.empty())
        return;
    for (auto& entry : entries) {
        const std::string p = entry_key(entry);
        // Just keys that are a single bare name go on; anything with a separator is left to
        // anchor_fls_paths.
        if (fls_path_is_under(p, b) || has_separator(p))
            continue;
        const std::string_view name = trim(entry.name);
        if (name.empty() || has_separator(name))
            continue;
        entry.name = std::string(name);
        entry.path = "/" + b + "/" + entry.name;
    }
}

void anchor_fls_paths(std::vector<FlsEntry>& entries, std::string_view base)
{
    const std::string b(strip_slashes(base));
    for (auto& entry : entries) {
        std::string p = entry_key(entry);
        if (b.empty()) {
            entry.path = "/" + p;
            continue;
        }
        p = index::strip_drive_prefix(p, std::nullopt);
        std::string anchored;
        // With base "Users", "Users/a" stays, "x/a" becomes "Users/x/a" and the bare "a" becomes
        // "Users/a". Testing for the base first keeps it from being added twice.
        if (p == b || p.starts_with(b + "/"))
            anchored = p;
        else if (p.find('/') != std::string::npos)
            anchored = b + "/" + p;
        else
            anchored = b + "/" + std::string(strip_slashes(entry.name));
        entry.path = "/" + anchored;
        // Taken from the new path so that name and path agree, which filter_fls_children relies on
        // when it rebuilds a path from the name.
        entry.name = last_segment_or_whole(anchored);
    }
}

// Removes no entry: one that is not a direct child of the base is given the path of one, built
// from its name, so "/Users/x/y" becomes "/Users/y". The base itself and entries with a blank name
// stay as they are.
void filter_fls_children(std::vector<FlsEntry>& entries, std::string_view base)
{
    const std::string b = normalize_fls_path(base);
    if (b.empty())
        return;
    for (auto& entry : entries) {
        const std::string_view name = trim(entry.name);
        if (name.empty())
            continue;
        const std::string p = entry_key(entry);
        if (p == b || fls_path_is_under(p, b))
            continue;
        entry.name = std::string(name);
        entry.path = "/" + b + "/" + entry.name;
    }
}

std::string fls_inode_text(std::string_view type_field)
{
    const auto tokens = white_space_tokens(type_field);
    std::string_view taken = "0";
    // A star pushes the address one token back, so the token after it is taken: "r/r 123" gives
    // "123", "d/d * 77:" gives "77". "r/r" and "r/r *" print no address and give "0".
    const auto star = std::find(tokens.begin(), tokens.end(), "*");
    if (star != tokens.end()) {
        if (star + 1 != tokens.end())
            taken = *(star + 1);
    } else if (tokens.size() >= 2) {
        taken = tokens[1];
    }
    while (!taken.empty() && taken.back() == ':')
        taken.remove_suffix(1);
    return std::string(taken);
}

FlsBodyTimes parse_fls_body_times(std::string_view output)
{
    // Read as the listing's own names are, so the keys are the addresses the listing lines print.
    FlsBodyTimes times;
    for (const std::string_view line : split_lines(output)) {
        const auto entry = parse_fls_body_entry(line);
        // A line without a readable mtime adds no key, even if its size is known. When one address
        // occurs on several lines, the last of them wins.
        if (entry && entry->modified)
            times[entry->inode] = FlsBodyFacts { static_cast<std::uint64_t>(*entry->modified), entry->size };
    }
    return times;
}

void apply_fls_body_times(std::vector<FlsEntry>& entries, const FlsBodyTimes& times)
{
    for (auto& entry : entries) {
        const auto found = times.find(entry.inode);
        // Clears what an entry held before, so after this call a time or size comes from times
        // alone.
        if (found == times.end()) {
            entry.modified = std::nullopt;
            entry.size = std::nullopt;
            continue;
        }
        entry.modified = static_cast<std::int64_t>(found->second.modified);
        entry.size = found->second.size;
    }
}

std::optional<FlsEntry> parse_fls_body_entry(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    const std::vector<std::string_view> fields = body_fields(line);
    if (fields.size() < body_field_count)
        return std::nullopt;
    // Counted from the end, so extra bars fall to the name. In
    // "0|a|b.txt|77|r/rrwx|0|0|10|1|2|3|4" there are 12 fields: the address is at 12 - 9 = 3, the
    // name spans fields 1 and 2, the size is field 7 (10) and the mtime field 9 (2).
    const std::size_t first_after_name = fields.size() - body_fields_after_name;
    const std::string_view address = body_address(fields[first_after_name]);
    const auto kind = listed_kind(trim(fields[first_after_name + 1]));
    if (address.empty() || address == "*" || !kind)
        return std::nullopt;

    // The fields are views into one line, so the stretch from the start of field 1 to the end of
    // the last name field is the name with its bars intact.
    const char* const name_end = fields[first_after_name - 1].data() + fields[first_after_name - 1].size();
    std::string_view name(fields[1].data(), static_cast<std::size_t>(name_end - fields[1].data()));
    FlsEntry entry;
    entry.inode = std::string(address);
    // The mark goes before the name is split, as it belongs to neither path nor name. "a.txt
    // (deleted-realloc)" at 77 becomes "a.txt" at "77(realloc)", the text a listing line prints,
    // so apply_fls_body_times finds it.
    for (const DeletedNameMark& mark : deleted_name_marks) {
        if (!name.ends_with(mark.suffix))
            continue;
        name.remove_suffix(mark.suffix.size());
        entry.inode.append(mark.address_suffix);
        entry.deleted = true;
        break;
    }
    auto path = trimmed_segments(name);
    if (!path)
        return std::nullopt;
    entry.name = last_segment_or_whole(*path);
    entry.path = "/" + *path;
    entry.is_dir = *kind == 'd';
    // An unreadable time or size leaves its field empty and does not cost the entry.
    if (const auto time = parse_body_number(fields[first_after_name + body_mtime_after_name]))
        entry.modified = static_cast<std::int64_t>(*time);
    entry.size = parse_body_number(fields[first_after_name + body_size_after_name]);
    return entry;
}

// Lines that do not parse are skipped, and no base is applied: paths stay as the body lines give
// them, with a leading slash.
std::vector<FlsEntry> parse_fls_body_output(std::string_view output)
{
    std::vector<FlsEntry> entries;
    for (const std::string_view line : split_lines(output)) {
        if (auto entry = parse_fls_body_entry(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

namespace {

bool is_named(const FlsEntry& entry, std::string_view name)
{
    // Name and path are set separately, so either may match. Case is ignored for ASCII letters
    // alone.
    if (core::equals_ascii_insensitive(entry.name, name))
        return true;
    const auto slash = entry.path.rfind('/');
    const std::string_view last
        = slash == std::string::npos ? std::string_view(entry.path) : std::string_view(entry.path).substr(slash + 1);
    return core::equals_ascii_insensitive(last, name);
}

} // namespace

const FlsEntry* find_fls_child(const std::vector<FlsEntry>& entries, std::string_view name)
{
    name = trim(name);
    if (name.empty())
        return nullptr;
    const FlsEntry* live = nullptr;
    for (const auto& entry : entries) {
        if (!is_named(entry, name))
            continue;
        // The first deleted match wins at once, even after a live one; the first live match is
        // returned when no deleted one exists. The pointer refers into entries and is valid until
        // that vector changes.
        if (entry.deleted)
            return &entry;
        if (live == nullptr)
            live = &entry;
    }
    return live;
}

std::optional<std::string> fls_child_path(const FlsEntry& entry, std::string_view parent)
{
    if (!entry.is_dir)
        return std::nullopt;
    const std::string_view name = trim(entry.name);
    if (name.empty() || has_separator(name))
        return std::nullopt;
    // The result has no leading slash: "/Users" and "x" give "Users/x", and a parent of "/" gives
    // just "x".
    const std::string normalised_parent = normalize_fls_path(parent);
    if (normalised_parent.empty())
        return std::string(name);
    return normalised_parent + "/" + std::string(name);
}

} // namespace quillmar::tools
