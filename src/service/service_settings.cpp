// Reading the service's settings from the environment.
#include "service/service_settings.h"

#include <charconv>
#include <cstdlib>

#include "ipc/service_endpoint.h"

namespace quillmar::service {

// Lays usable environment values over the struct's defaults; an unset, empty or unusable variable
// silently leaves its default standing.
static const char* non_empty_variable(std::string_view name)
{
    // getenv needs a terminated string, which a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr && *value != '\0' ? value : nullptr;
}

ServiceSettings service_settings_from_environment()
{
    ServiceSettings settings;
    settings.socket_path = ipc::service_socket_path();
    if (const char* group = non_empty_variable(service_group_variable))
        settings.group_name = group;
    if (const char* text = non_empty_variable(io_timeout_variable)) {
        const std::string_view digits(text);
        long long milliseconds = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
        // "500ms" stops at 'm', short of the end, so it is no number.
        const bool whole = error == std::errc {} && end == digits.data() + digits.size();
        // io_timeout still holds its default, 30000 ms: 5000 is taken, 0 and 45000 are ignored.
        if (whole && milliseconds >= 1 && milliseconds <= settings.io_timeout.count())
            settings.io_timeout = std::chrono::milliseconds(milliseconds);
    }
    return settings;
}

} // namespace quillmar::service
