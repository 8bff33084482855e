// Group look-ups through getgrnam_r(3).
#include "platform/user_groups.h"

#include <cerrno>
#include <grp.h>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

// Resolves a group name to its numeric id, retrying with a larger buffer while the lookup reports
// ERANGE, and keeps a failed lookup apart from a name that does not exist.
core::Result<std::uint32_t> group_id_by_name(const std::string& name)
{
    std::vector<char> buffer(4096);
    for (;;) {
        group entry {};
        group* found = nullptr;
        const int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // Doubling from 4096 reaches 1 MiB after eight retries; an ERANGE at that size falls
        // through and is reported as an error, so the loop ends.
        if (error == ERANGE && buffer.size() < (1U << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0)
            return core::fail(linux_os::os_error(fmt::format("look up group {}", name), error));
        if (found == nullptr)
            return core::fail(core::ErrorCode::NotFound, fmt::format("no group named {}", name));
        return static_cast<std::uint32_t>(entry.gr_gid);
    }
}

} // namespace quillmar::platform
