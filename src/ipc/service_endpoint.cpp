// The service's socket path and trusted user.
#include "ipc/service_endpoint.h"

#include <atomic>
#include <cstdlib>

namespace quillmar::ipc {

// -1: no test setting, root is trusted.
static std::atomic<std::int64_t> trusted_uid_override { -1 };

std::string service_socket_path()
{
    const char* value = std::getenv(std::string(service_socket_variable).c_str());
    if (value != nullptr && *value != '\0')
        return value;
    return std::string(default_service_socket_path);
}

std::uint32_t trusted_service_uid()
{
    const std::int64_t value = trusted_uid_override.load();
    return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

void set_trusted_service_uid(std::optional<std::uint32_t> uid)
{
    trusted_uid_override.store(uid ? static_cast<std::int64_t>(*uid) : -1);
}

} // namespace quillmar::ipc
