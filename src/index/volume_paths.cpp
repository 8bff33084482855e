// Rebuilding result paths on a volume and stripping drive prefixes, by Windows path rules applied to the text.
#include "index/volume_paths.h"

#include <array>
#include <vector>

#include "core/windows_path.h"
#include "index/tree_path.h"

namespace quillmar::index {

namespace {

using core::ascii_lower;
using core::ascii_upper;
using core::is_ascii_letter;

// Works on path text in two independent ways: map_lost_files_path rebuilds a result path below a
// given root, and strip_drive_prefix reduces a path to the part after its drive. The first splits
// the path with kept_pieces, which drops grouping folders and dot components, then tries its cases
// in order, from keeping the whole path to keeping just the file name.
constexpr std::array<std::string_view, 3> grouping_folders { "lost files", "extra found files", "deep recovery" };

bool is_grouping_folder(std::string_view component)
{
    for (const std::string_view name : grouping_folders) {
        if (core::equals_ascii_insensitive(component, name))
            return true;
    }
    return false;
}

bool has_drive_prefix(std::string_view path)
{
    return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

// The path's drive prefix ("X:", as written) and its kept name components.
struct KeptPieces {
    // Both members point into the path given to kept_pieces, which has to outlive them.
    std::string_view prefix;
    std::vector<std::string_view> names;
};

KeptPieces kept_pieces(std::string_view path)
{
    KeptPieces kept;
    if (has_drive_prefix(path)) {
        kept.prefix = path.substr(0, 2);
        path.remove_prefix(2);
    }
    for (const std::string_view component : core::path_components(path)) {
        // A ".." is dropped without removing the name before it: "a\..\b" keeps a and b.
        if (component == "." || component == ".." || is_grouping_folder(component))
            continue;
        kept.names.push_back(component);
    }
    return kept;
}

// A first above 0 leaves out leading names, which is how the caller drops a bare drive letter.
std::string join_names(std::string base, const std::vector<std::string_view>& names, std::size_t first)
{
    for (std::size_t i = first; i < names.size(); ++i)
        base = core::path_join(base, names[i]);
    return base;
}

} // namespace

std::string map_lost_files_path(std::string_view path, std::string_view root)
{
    // The fallback letter applies when the root is empty or does not begin with a letter.
    const char letter = !root.empty() && is_ascii_letter(root.front()) ? ascii_upper(root.front()) : 'H';
    const KeptPieces kept = kept_pieces(path);
    if (kept.prefix.empty() && kept.names.empty())
        return std::string { letter, ':', '\\' };

    std::string rebuilt;
    if (!kept.prefix.empty())
        rebuilt = join_names(std::string(kept.prefix) + "\\", kept.names, 0);
    else
        rebuilt = join_names(std::string {}, kept.names, 0);
    if (rebuilt.empty())
        return std::string(root);

    // A relative path whose first component is the drive letter alone lost only its colon: it belongs below the
    // root. A name that merely begins with the letter (Xray.jpg) is no drive prefix and keeps its first letter.
    if (kept.prefix.empty() && kept.names.size() > 1 && kept.names.front().size() == 1
        && ascii_upper(kept.names.front().front()) == letter) {
        // With root "D:\out", "d\docs\a.txt" becomes "D:\out\docs\a.txt".
        return join_names(std::string(root), kept.names, 1);
    }

    // Has to come before the drive check, which would otherwise put the root in front a second
    // time.
    if (core::path_starts_with(rebuilt, root))
        return rebuilt;

    // On the root's drive but outside the root, the folders are kept: with root "D:\out",
    // "D:\docs\a.txt" becomes "D:\out\docs\a.txt". Leading separators go first so that the joined
    // part is relative.
    const std::string drive { letter, ':' };
    if (rebuilt.starts_with(drive)) {
        std::string_view rest = std::string_view(rebuilt).substr(drive.size());
        while (!rest.empty() && rest.front() == '\\')
            rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        if (rest.empty())
            return std::string(root);
        return core::path_join(root, rest);
    }

    // Anything left, such as a path on another drive, keeps only its file name: "E:\x\a.jpg"
    // becomes "D:\out\a.jpg".
    const std::string_view file_name = core::path_file_name(rebuilt);
    if (file_name.empty())
        return rebuilt;
    return core::path_join(root, file_name);
}

// Without a letter, each leading one-letter component goes: "C/D/a.txt" gives "a.txt". With 'C'
// only the first match goes, giving "D/a.txt". The colon forms are tried only when a letter is
// given, so "C:/a.txt" without one stays as it is.
std::string strip_drive_prefix(std::string_view path, std::optional<char> letter)
{
    const std::string text = with_forward_slashes(path);
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    if (rest.starts_with("./"))
        rest.remove_prefix(2);

    const auto drop_separators = [&rest] {
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
    };
    const bool ascii_letter_given = letter && is_ascii_letter(*letter);
    if (!letter || ascii_letter_given) {
        for (;;) {
            // Without a slash the whole rest is the component, so a bare "C" is reduced to an
            // empty string.
            const std::size_t slash = rest.find('/');
            const std::string_view first = rest.substr(0, slash);
            if (first.size() != 1 || !is_ascii_letter(first.front()))
                break;
            if (letter && ascii_lower(first.front()) != ascii_lower(*letter))
                break;
            rest.remove_prefix(1);
            drop_separators();
            if (letter)
                break;
        }
    }
    if (letter) {
        const char upper = ascii_upper(*letter);
        const char lower = ascii_lower(*letter);
        const std::array<std::string, 4> forms { std::string { upper, ':', '/' }, std::string { lower, ':', '/' },
            std::string { upper, ':' }, std::string { lower, ':' } };
        // At most one form is removed. Those without a slash also catch "C:a.txt", which becomes
        // "a.txt".
        for (const std::string& form : forms) {
            if (rest.starts_with(form)) {
                rest.remove_prefix(form.size());
                drop_separators();
                break;
            }
        }
    }
    return std::string(rest);
}

} // namespace quillmar::index
