// Ownership and permission bits along a path, from stat(2) and lstat(2).
#include "platform/file_trust.h"

#include <sys/stat.h>

namespace quillmar::platform {

static bool owned_by_root_and_closed(const struct stat& status)
{
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Every prefix of an absolute path, "/" first, with stat or lstat.
template <typename Examine>
static bool every_step_root_controlled(const std::filesystem::path& absolute, Examine examine)
{
    std::filesystem::path step;
    for (const auto& component : absolute) {
        step /= component;
        if (component.empty())
            continue;
        struct stat status { };
        if (examine(step.c_str(), &status) != 0 || !owned_by_root_and_closed(status))
            return false;
    }
    return !step.empty();
}

bool is_root_controlled(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
        return false;
    const std::filesystem::path canonical = std::filesystem::canonical(absolute, error);
    if (error)
        return false;
    // The path as given, each step followed where it is a link, and the place the links lead to, no step followed.
    return every_step_root_controlled(
               absolute, [](const char* step, struct stat* status) { return ::stat(step, status); })
        && every_step_root_controlled(
            canonical, [](const char* step, struct stat* status) { return ::lstat(step, status); });
}

} // namespace quillmar::platform
