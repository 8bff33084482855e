// Short and long FAT names, and their sanitising.
#include "fat/fat_names.h"

#include <array>

#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"

namespace quillmar::fat {

namespace {

// Turns the raw name bytes of FAT directory entries into UTF-8 text and judges names and paths
// built from them. The two decoders return trimmed names that may still hold separators, so a name
// needs both sanitize_fat_name and is_unusable_name before it is joined into a path: the first
// replaces characters, the second catches whole names that the first leaves alone. The scope test
// works on finished paths instead.
constexpr std::array<std::size_t, 13> long_name_unit_offsets { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };

// Latin-1 byte values equal their code points, so 0xE9 goes out as U+00E9, which is two bytes in
// UTF-8.
void append_latin1_until_blank(std::string& out, core::Bytes bytes)
{
    for (const std::uint8_t byte : bytes) {
        if (byte == 0x00 || byte == 0x20)
            break;
        core::append_utf8(out, byte);
    }
}

std::string_view trim_trailing_backslashes(std::string_view text)
{
    while (!text.empty() && text.back() == '\\')
        text.remove_suffix(1);
    return text;
}

bool is_control(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

std::string decode_short_name(core::Bytes name_bytes)
{
    if (name_bytes.size() < 11)
        return {};
    std::string name;
    append_latin1_until_blank(name, name_bytes.subspan(0, 8));
    if (name_bytes[8] != 0x00 && name_bytes[8] != 0x20) {
        name.push_back('.');
        append_latin1_until_blank(name, name_bytes.subspan(8, 3));
    }
    return std::string(core::trim_white_space(name));
}

std::string decode_long_name(std::span<const core::Bytes> parts_nearest_first)
{
    std::u16string units;
    for (const core::Bytes part : parts_nearest_first) {
        for (const std::size_t offset : long_name_unit_offsets) {
            // Offsets ascend, so the first one that does not fit ends the part: 16 bytes still
            // give six units, the last at 14.
            if (offset + 2 > part.size())
                break;
            const auto unit = static_cast<char16_t>(core::load_le(part.data() + offset, 2));
            // Unused positions after the name hold 0x0000 then 0xFFFF; real volumes also leave them in between.
            if (unit == 0x0000 || unit == 0xFFFF)
                continue;
            units.push_back(unit);
        }
    }
    // Converting after all parts are joined keeps a surrogate pair whole when its halves lie in
    // two parts.
    const std::string name = core::utf16_to_utf8(units);
    return std::string(core::trim_white_space(name));
}

std::string sanitize_fat_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    std::size_t position = 0;
    while (position < name.size()) {
        const char32_t cp = core::next_code_point(name, position);
        if (cp == '\\' || cp == '/' || cp == ':' || is_control(cp)) {
            out.push_back('_');
            continue;
        }
        core::append_utf8(out, cp);
    }
    return out;
}

bool is_unusable_name(std::string_view name)
{
    return name.empty() || name == "." || name == "..";
}

bool fat_path_in_scope(std::string_view candidate, std::string_view scope)
{
    const std::string_view trimmed_scope = trim_trailing_backslashes(scope);
    // This must stay a named local, because trimmed_candidate is a view into it.
    const std::string lossy = core::utf8_lossy(candidate);
    const std::string_view trimmed_candidate = trim_trailing_backslashes(lossy);
    if (core::equals_ascii_insensitive(trimmed_candidate, trimmed_scope))
        return true;
    // With scope E:\Docs, seven characters long, E:\Docs\a passes because index 7 is a backslash,
    // while E:\Docs2 has '2' there and fails.
    return trimmed_candidate.size() > trimmed_scope.size()
        && trimmed_candidate.substr(0, trimmed_scope.size()) == trimmed_scope
        && trimmed_candidate[trimmed_scope.size()] == '\\';
}

} // namespace quillmar::fat
