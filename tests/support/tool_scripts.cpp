// Tool stand-ins as shell scripts.
#include "support/tool_scripts.h"

#include <filesystem>

namespace quillmar::testing {

std::string write_script(const TempDir& dir, std::string_view relative, std::string_view body)
{
    const std::string path = dir.write_text(relative, "#!/bin/sh\n" + std::string(body) + "\n");
    // Writing the file does not make it executable, so the mode is replaced with 0755 before a
    // test can run it by path.
    std::filesystem::permissions(path,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec
            | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    return path;
}

std::string fake_photorec(const TempDir& dir, std::string_view body, std::string_view relative)
{
    // The sixth argument is cut at its first comma, so "2,options,search" gives part 2. With
    // BASE.1 present, the loop stops at BASE.2 and creates it.
    return write_script(dir, relative,
        "base=\"$3\"; part=\"${6%%,*}\"\n"
        "echo \"$part\" >> \"$(dirname \"$base\")/partitions.txt\"\n"
        "k=1; while [ -e \"$base.$k\" ]; do k=$((k+1)); done; out=\"$base.$k\"; mkdir -p \"$out\"\n"
            + std::string(body));
}

} // namespace quillmar::testing
