/*
 * Parses version numbers and picks them out of installer file names. parse_version splits the text
 * at dots and hands the pieces to parse_part, which accepts nothing but digits after an optional
 * plus sign. version_from_installer_name matches a name against the table of forms without regard
 * to letter case, and uses parse_version to decide whether the part between prefix and suffix
 * counts.
 */
#include "app/update/version.h"

#include <array>
#include <charconv>
#include <vector>

namespace quillmar::app {

namespace {

std::optional<std::uint32_t> parse_part(std::string_view part)
{
    // std::from_chars takes no leading plus, so a single one is removed first; "++1" still fails
    // at the digit check below.
    if (part.starts_with('+'))
        part.remove_prefix(1);
    if (part.empty())
        return std::nullopt;
    for (char c : part) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // A value above 2^32 - 1, such as 4294967296, sets the error code and makes the part invalid
    // instead of wrapping.
    if (error != std::errc() || end != part.data() + part.size())
        return std::nullopt;
    return value;
}

// Only text is folded, and only for ASCII letters, so prefix must be given in lower case or it
// cannot match.
bool starts_with_folded(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool ends_with_folded(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && starts_with_folded(text.substr(text.size() - suffix.size()), suffix);
}

// Both fields must be lower case, as the folding comparisons require.
struct InstallerForm {
    std::string_view prefix;
    std::string_view suffix;
};

// Tried in this order: the two ".exe" forms first, then the two "-setup.exe" forms.
constexpr std::array<InstallerForm, 4> installer_forms { {
    { "quillmar_setup_", ".exe" },
    { "quillmaren_setup_", ".exe" },
    { "quillmar-", "-setup.exe" },
    { "quillmaren-", "-setup.exe" },
} };

} // namespace

std::optional<Version> parse_version(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos || parts.size() == 3)
            break;
        start = dot + 1;
    }
    if (parts.size() < 2)
        return std::nullopt;
    auto major = parse_part(parts[0]);
    auto minor = parse_part(parts[1]);
    auto patch = parts.size() > 2 ? parse_part(parts[2]) : std::optional<std::uint32_t>(0);
    if (!major || !minor || !patch)
        return std::nullopt;
    return Version { *major, *minor, *patch };
}

std::optional<std::string> version_from_installer_name(std::string_view name)
{
    for (const auto& form : installer_forms) {
        // Keeps prefix and suffix from overlapping. "quillmar-setup.exe" has 18 characters and
        // matches both "quillmar-" (9) and "-setup.exe" (10) by sharing the dash; the length
        // computed below would then wrap around.
        if (name.size() < form.prefix.size() + form.suffix.size())
            continue;
        if (!starts_with_folded(name, form.prefix) || !ends_with_folded(name, form.suffix))
            continue;
        std::string_view middle
            = name.substr(form.prefix.size(), name.size() - form.prefix.size() - form.suffix.size());
        // A middle that is no version does not end the search; the next form is tried.
        if (parse_version(middle))
            return std::string(middle);
    }
    return std::nullopt;
}

} // namespace quillmar::app
