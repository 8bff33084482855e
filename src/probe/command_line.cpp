// Argument rules and the volume-root test.
#include "probe/command_line.h"

#include "ntfs/scope_path.h"

namespace quillmar::probe {

// Walks the arguments after the program name once, a later folder overwriting an earlier one, and
// separately tests whether a path is a bare drive.
ProbeArguments parse_probe_arguments(const std::vector<std::string>& arguments)
{
    ProbeArguments parsed;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--debug")
            parsed.debug = true;
        if (argument.empty() || argument.front() != '-')
            parsed.folder = argument;
    }
    return parsed;
}

bool is_volume_root_path(std::string_view path)
{
    const std::string normalized = ntfs::normalize_scope_path(path);
    // The size test turns away "E:\2" and also guards the index when the result is shorter.
    return normalized.size() == 2 && normalized[1] == ':';
}

} // namespace quillmar::probe
