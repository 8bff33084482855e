// The service manager's environment variables and its notification socket (a datagram socket).
#include "platform/service_notify.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

// The first descriptor a service manager passes on.
constexpr int first_passed_descriptor = 3;

// An empty value counts as unset.
static bool is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Gives a number only when the whole value parses as one: "3" gives 3, while "3x", " 3" and an
// empty value give nothing.
static std::optional<long> number_in(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    const std::string_view text(value);
    long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

bool started_by_service_manager()
{
    return is_set("INVOCATION_ID") || is_set("LISTEN_FDS");
}

// Clears the variables whatever the outcome, so child processes do not inherit them and a second
// call finds nothing. Afterwards started_by_service_manager can rest on INVOCATION_ID alone.
std::optional<OwnedDescriptor> take_activation_socket()
{
    const auto pid = number_in("LISTEN_PID");
    const auto count = number_in("LISTEN_FDS");
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    // Another LISTEN_PID means the descriptors were meant for a different process, and descriptor
    // 3 may be something unrelated here.
    if (!pid || !count || *pid != static_cast<long>(::getpid()) || *count < 1)
        return std::nullopt;
    // Only the first socket is served; any others would stay open for nothing.
    for (long extra = 1; extra < *count; ++extra)
        ::close(first_passed_descriptor + static_cast<int>(extra));
    // With a count of 3, descriptors 4 and 5 are closed by now and 3 is handed over.
    return OwnedDescriptor(first_passed_descriptor);
}

core::Result<void> notify_service_manager(std::string_view state)
{
    const char* target = std::getenv("NOTIFY_SOCKET");
    // Without a socket to notify there is nothing to do, which counts as success.
    if (target == nullptr || *target == '\0')
        return {};
    const std::string path(target);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("NOTIFY_SOCKET {} is too long", path));
    std::memcpy(address.sun_path, path.data(), path.size());
    // A leading @ stands for the NUL byte that marks an abstract socket name.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    // Every byte within the length belongs to an abstract name, so trailing zeros would name
    // another socket. For "@abc" the length is the offset of sun_path plus 4.
    const auto address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());

    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return core::fail(linux_os::last_os_error("create a notification socket"));
    const OwnedDescriptor owned(socket);
    ssize_t sent = 0;
    do {
        sent = ::sendto(socket, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
            address_length);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return core::fail(linux_os::last_os_error(fmt::format("notify {} of {}", path, state)));
    return {};
}

} // namespace quillmar::platform
