// Archive, text and header tests of the preview.
#include "commands/preview_rules.h"

#include <algorithm>
#include <array>

#include "core/utf16.h"

namespace quillmar::commands {

namespace {

// Callers may hand over more than this; only the leading bytes are judged, so the cost stays fixed
// however long the data is.
constexpr std::size_t printable_test_limit = 8192;
constexpr unsigned text_threshold_percent = 85;

constexpr std::array<std::string_view, 10> archive_extensions { "7z", "gz", "xz", "zip", "rar", "bz2", "tar", "tgz",
    "cab", "arj" };

constexpr std::array<std::string_view, 18> text_extensions { "md", "js", "ts", "rs", "txt", "xml", "htm", "css", "log",
    "csv", "ini", "cfg", "yml", "dmt", "json", "html", "yaml", "toml" };

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    // Bytes outside A to Z pass through unchanged, so the result does not depend on the C locale
    // and a multi-byte UTF-8 character is not damaged.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Only the name's side is lower-cased, so an entry added to either table must be lower case and
// without its dot, or it can never match.
template <std::size_t N>
bool lower_extension_in(std::string_view name, const std::array<std::string_view, N>& extensions)
{
    const auto extension = extension_of(name);
    if (!extension || !core::is_valid_utf8(*extension))
        return false;
    const std::string lower = ascii_lower(*extension);
    return std::find(extensions.begin(), extensions.end(), lower) != extensions.end();
}

bool begins_with(core::Bytes data, std::initializer_list<std::uint8_t> prefix)
{
    // The size test must come first: it keeps std::equal from reading past the end of data shorter
    // than the prefix, which simply does not match.
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

} // namespace

std::optional<std::string_view> extension_of(std::string_view name)
{
    // The last component is cut out before the dot is looked for, so a dot in a folder's name does
    // not count: "old.zip/readme" has no extension.
    const std::size_t separator = name.find_last_of("/\\");
    const std::string_view component = separator == std::string_view::npos ? name : name.substr(separator + 1);
    const std::size_t dot = component.rfind('.');
    // A dot at position 0 marks a hidden name such as ".profile", not an extension. A trailing
    // dot, as in "notes.", does give an extension, an empty one, which matches no table entry.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return component.substr(dot + 1);
}

bool is_archive_file(std::string_view category, std::string_view name)
{
    return category == "archive" || lower_extension_in(name, archive_extensions);
}

bool has_text_extension(std::string_view path)
{
    return lower_extension_in(path, text_extensions);
}

bool starts_with_picture_header(core::Bytes data)
{
    return begins_with(data, { 0xFF, 0xD8, 0xFF })
        || begins_with(data, { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A });
}

unsigned printable_percentage(core::Bytes data)
{
    const core::Bytes looked_at = data.first(std::min(data.size(), printable_test_limit));
    // Without this return the division below would be by zero. The 0 also makes empty data fail
    // the text test.
    if (looked_at.empty())
        return 0;
    const auto printable = std::count_if(looked_at.begin(), looked_at.end(), [](std::uint8_t byte) {
        // Bytes from 80 up count as printable, so UTF-8 text in any script passes. Latin text in
        // UTF-16 does not: every second byte is 00, which gives about 50 percent.
        return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || (byte >= 0x20 && byte != 0x7F);
    });
    // Multiplying before dividing keeps the fraction until the end: 6 printable bytes of 7 give
    // 600 / 7 = 85, which just reaches the threshold, while 5 of 6 give 83.
    return static_cast<unsigned>(static_cast<std::size_t>(printable) * 100 / looked_at.size());
}

bool looks_like_text(core::Bytes data)
{
    return printable_percentage(data) >= text_threshold_percent;
}

ArchiveFormat archive_format(core::Bytes data)
{
    // The second signature is the end record that an empty ZIP archive starts with, so an archive
    // without entries is still named.
    if (begins_with(data, { 0x50, 0x4B, 0x03, 0x04 }) || begins_with(data, { 0x50, 0x4B, 0x05, 0x06 }))
        return { "ZIP", {} };
    // RAR 4 ends its signature with 00; a RAR 5 header (01 there) falls through to the generic text.
    if (begins_with(data, { 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00 }))
        return { "RAR", {} };
    if (begins_with(data, { 0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C }))
        return { "7-Zip", {} };
    // GZIP and the Unix compress headers below share the first byte 1F; the second byte decides
    // between them.
    if (begins_with(data, { 0x1F, 0x8B }))
        return { "GZIP", {} };
    if (begins_with(data, { 0x42, 0x5A, 0x68 }))
        return { "BZip2", {} };
    if (begins_with(data, { 0x1F, 0x9D }) || begins_with(data, { 0x1F, 0xA0 }))
        return { {}, "preview-archive-unix" };
    // Empty or too short data ends here as well, since no prefix fits it. Each return fills either
    // name or key and leaves the other empty.
    return { {}, "preview-archive-generic" };
}

} // namespace quillmar::commands
