// Scope path normalisation and the prefix test.
#include "ntfs/scope_path.h"

#include <algorithm>

#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"

namespace quillmar::ntfs {

std::string_view strip_verbatim_prefix(std::string_view text)
{
    std::string_view trimmed = core::trim_white_space(text);
    // Both prefixes are four characters long. White space is cut before the test, so a prefix
    // behind leading blanks is still found.
    if (trimmed.size() >= 4 && (trimmed.starts_with("\\\\?\\") || trimmed.starts_with("\\??\\")))
        trimmed.remove_prefix(4);
    return trimmed;
}

std::string normalize_scope_path(std::string_view path)
{
    std::string_view const stripped = strip_verbatim_prefix(path);
    // Most paths are ASCII, whose full lower case is the ASCII one, lowered here as the form is built; the Unicode
    // mapping is far slower.
    const bool ascii
        = std::all_of(stripped.begin(), stripped.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string form;
    form.reserve(stripped.size());
    for (char c : stripped) {
        const char separated = c == '/' ? '\\' : c;
        // The check looks at what was already built, so a mixed run such as "a/\b" gives one '\';
        // a leading run shrinks the same way.
        if (separated == '\\' && !form.empty() && form.back() == '\\')
            continue;
        // Non-ASCII text is copied unlowered, because its mapping needs whole characters and runs
        // over the finished form below.
        form.push_back(ascii ? core::ascii_lower(separated) : separated);
    }
    // "C:\" becomes "C:", and a path of nothing but separators becomes empty, which path_is_under
    // rejects.
    while (!form.empty() && form.back() == '\\')
        form.pop_back();
    return ascii ? form : core::to_lower_full(form);
}

std::string candidate_comparison_form(std::string_view candidate)
{
    if (core::is_valid_utf8(candidate))
        return normalize_scope_path(strip_verbatim_prefix(candidate));
    std::string const lossy = core::utf8_lossy(candidate);
    return normalize_scope_path(strip_verbatim_prefix(lossy));
}

bool path_is_under(std::string_view candidate, std::string_view scope, const ScopeCanonicalizer& canonicalize)
{
    std::string_view const trimmed_scope = core::trim_white_space(scope);
    std::string scope_form;
    if (canonicalize && !trimmed_scope.empty()) {
        if (const auto resolved = canonicalize(trimmed_scope))
            scope_form = normalize_scope_path(*resolved);
        else
            scope_form = normalize_scope_path(trimmed_scope);
    } else {
        scope_form = normalize_scope_path(trimmed_scope);
    }
    std::string const candidate_form = candidate_comparison_form(candidate);
    if (scope_form.empty() || candidate_form.empty())
        return false;
    if (candidate_form == scope_form)
        return true;
    // The character after the prefix must be a separator: for the scope "c:\data" (7 characters)
    // "c:\data\x" has '\' at index 7 and passes, while "c:\database" has 'b' there and fails.
    return candidate_form.size() > scope_form.size() && candidate_form.starts_with(scope_form)
        && candidate_form[scope_form.size()] == '\\';
}

bool has_unsafe_component(std::string_view path)
{
    const auto is_control = [](char c) {
        // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would test as below
        // 0x20 without the cast.
        auto const byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    };
    if (std::any_of(path.begin(), path.end(), is_control))
        return true;
    std::size_t start = 0;
    // The bound includes size, so the component after the last separator is tested too; start then
    // becomes size + 1 and ends the loop.
    while (start <= path.size()) {
        std::size_t const end = std::min(path.find_first_of("\\/", start), path.size());
        std::string_view const component = path.substr(start, end - start);
        if (component == "." || component == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace quillmar::ntfs
