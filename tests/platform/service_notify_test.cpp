#include "platform/service_notify.h"

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

// A datagram socket standing in for the service manager's notification socket; address is a path or "@name".
class ManagerSocket {
public:
    explicit ManagerSocket(const std::string& address)
        : m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un bound {};
        bound.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds, so a path keeps the terminating zero
        // from the initialisation.
        address.copy(bound.sun_path, sizeof bound.sun_path - 1);
        // Linux marks an abstract socket name by a leading zero byte; "@name" is the printable way
        // to write it.
        if (bound.sun_path[0] == '@')
            bound.sun_path[0] = '\0';
        // Abstract names have no terminator and count every byte within the length, so the exact
        // size is passed: "@ab" gives three bytes, the zero, 'a' and 'b'. Passing the whole
        // structure would bind a different name, padded with zeros.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
        m_bound = ::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&bound), length) == 0;
        // Five seconds bound each receive, so a lost report shows up as "(nothing)" in next()
        // instead of hanging the test.
        const timeval wait { 5, 0 };
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }

    bool bound() const { return m_bound; }

    std::string next() const
    {
        char buffer[128];
        // One receive takes one whole datagram, so two reports sent back to back are not merged.
        const ssize_t got = ::recv(m_socket.get(), buffer, sizeof buffer, 0);
        return got < 0 ? std::string("(nothing)") : std::string(buffer, static_cast<std::size_t>(got));
    }

private:
    OwnedDescriptor m_socket;
    bool m_bound { false };
};

TEST(ServiceNotify, ReportsReachThePathOrAbstractSocketNamed)
{
    testing::TempDir temp;
    const std::string path = temp.path() + "/notify";
    const std::string abstract = fmt::format("@quillmar-notify-test-{}", ::getpid());
    for (const std::string& address : { path, abstract }) {
        SCOPED_TRACE(address);
        // Bound before the first report is sent, because a datagram to an address without a socket
        // fails.
        ManagerSocket manager(address);
        ASSERT_TRUE(manager.bound());
        testing::ScopedEnv env;
        env.set("NOTIFY_SOCKET", address);
        ASSERT_TRUE(notify_service_manager("READY=1").has_value());
        ASSERT_TRUE(notify_service_manager("STOPPING=1").has_value());
        EXPECT_EQ(manager.next(), "READY=1");
        EXPECT_EQ(manager.next(), "STOPPING=1");
    }
    testing::ScopedEnv unset;
    unset.set("NOTIFY_SOCKET", std::nullopt);
    EXPECT_TRUE(notify_service_manager("READY=1").has_value()) << "no manager listening is no failure";
    // Unlike an unset variable, an address that is named but has no socket behind it is an error.
    unset.set("NOTIFY_SOCKET", temp.path() + "/nobody-there");
    EXPECT_FALSE(notify_service_manager("READY=1").has_value());
}

TEST(ServiceNotify, ActivationSocketOnlyForThisProcessAndVariablesRemoved)
{
    struct Row {
        const char* name;
        std::optional<std::string> invocation;
        std::optional<std::string> listen_pid;
        std::optional<std::string> listen_fds;
        bool started_by_manager;
        bool socket;
    };
    // LISTEN_PID has to name this very process, so the matching rows can only be filled in at run
    // time.
    const std::string own = std::to_string(::getpid());
    const Row rows[] = {
        { "nothing set", std::nullopt, std::nullopt, std::nullopt, false, false },
        { "an invocation id alone", "abc", std::nullopt, std::nullopt, true, false },
        { "sockets for another process", std::nullopt, "1", "1", true, false },
        { "no socket counted", std::nullopt, own, "0", true, false },
        { "a count that is no number", std::nullopt, own, "x", true, false },
        { "one socket for this process", std::nullopt, own, "1", true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::ScopedEnv env;
        env.set("INVOCATION_ID", row.invocation);
        env.set("LISTEN_PID", row.listen_pid);
        env.set("LISTEN_FDS", row.listen_fds);
        // Asked before the socket is taken, since the taking removes LISTEN_PID and LISTEN_FDS,
        // and the rows without an invocation id have nothing else to show.
        EXPECT_EQ(started_by_service_manager(), row.started_by_manager);
        // Descriptor 3 must not be closed by the test's taking: hold a copy of it elsewhere first.
        const int saved = ::dup(3);
        auto socket = take_activation_socket();
        EXPECT_EQ(socket.has_value(), row.socket);
        if (socket)
            (void)socket->release();
        // If descriptor 3 was not open, the earlier dup gave -1 and there is nothing to put back.
        if (saved >= 0) {
            ::dup2(saved, 3);
            ::close(saved);
        }
        // Holds for the rows that yield no socket as well, so child processes do not inherit a
        // stale announcement.
        EXPECT_EQ(std::getenv("LISTEN_PID"), nullptr);
        EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
    }
}

} // namespace
} // namespace quillmar::platform
