// Some fls builds print a leading partition or volume number, and some the drive itself, in front of paths.
#include "tools/scan_path.h"

#include <algorithm>

#include "index/volume_paths.h"

namespace quillmar::tools {

std::string normalize_scan_path(char letter, std::string_view path, std::string_view name)
{
    std::string text;
    // A name that holds a separator is taken as a full path, and path is then ignored.
    if (name.find_first_of("/\\") != std::string_view::npos) {
        text = std::string(name);
    } else {
        const auto first = path.find_first_not_of('/');
        text = first == std::string_view::npos ? std::string() : std::string(path.substr(first));
    }
    std::replace(text.begin(), text.end(), '/', '\\');
    // For text made only of separators the search gives npos; min turns that into the full length,
    // so all of it goes.
    text.erase(0, std::min(text.find_first_not_of('\\'), text.size()));

    // "3\Users\a.txt" loses "3\", while a lone "2024" has no separator and stays.
    const auto separator = text.find('\\');
    if (separator != std::string::npos && separator > 0
        && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(separator),
            [](char c) { return c >= '0' && c <= '9'; }))
        text.erase(0, separator + 1);

    std::replace(text.begin(), text.end(), '\\', '/');
    return std::string(1, letter) + ":\\" + index::strip_drive_prefix(text, letter);
}

} // namespace quillmar::tools
