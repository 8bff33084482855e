// The real service program run by a test: started with an environment of the test's making (optionally as another
// user, or with a listening socket passed on as a service manager does), watched, and stopped with a signal.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "service_clients.h"

namespace quillmar::service::testing {

/// A group made with groupadd for one test and removed with groupdel when it ends.
class TestGroup {
public:
    /// NotFound when groupadd is missing or fails (the tests that need it skip then).
    [[nodiscard]] static core::Result<std::unique_ptr<TestGroup>> create();
    ~TestGroup();
    TestGroup(const TestGroup&) = delete;
    TestGroup& operator=(const TestGroup&) = delete;

    const std::string& name() const { return m_name; }
    std::uint32_t gid() const { return m_gid; }

private:
    TestGroup(std::string name, std::uint32_t gid)
        : m_name(std::move(name))
        , m_gid(gid)
    {
    }
    std::string m_name;
    std::uint32_t m_gid;
};

/// The service program of this build.
[[nodiscard]] std::string service_program();

struct DaemonLaunch {
    std::vector<std::string> arguments; ///< after the program path
    std::map<std::string, std::string> environment; ///< beside PATH, HOME and the sanitizers' options
    std::string output_path; ///< standard output and standard error go here
    std::optional<ClientIdentity> run_as; ///< a user to run as instead of root
    std::optional<int> passed_socket; ///< becomes descriptor 3, with LISTEN_PID and LISTEN_FDS=1
    std::string program { service_program() }; ///< a file the user of run_as may reach and run
};

class DaemonProcess {
public:
    [[nodiscard]] static core::Result<std::unique_ptr<DaemonProcess>> start(const DaemonLaunch& launch);
    /// Kills the program when it still runs.
    ~DaemonProcess();

    /// True once a ping on the socket is answered; false when the program ended or the time ran out first.
    [[nodiscard]] bool wait_until_serving(const std::string& socket_path, std::chrono::milliseconds limit);

    /// Sends the signal and waits for the end: the exit code, 128 + the signal for a program a signal ended, or -1
    /// when it did not end within the limit (it is killed then).
    [[nodiscard]] int stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(60));

    /// Everything the program printed so far.
    [[nodiscard]] std::string output() const;

    int pid() const { return m_pid; }

private:
    DaemonProcess(int pid, std::string output_path)
        : m_pid(pid)
        , m_output_path(std::move(output_path))
    {
    }
    [[nodiscard]] std::optional<int> exit_status_within(std::chrono::milliseconds limit);

    int m_pid { -1 };
    std::string m_output_path;
    std::optional<int> m_exit;
};

} // namespace quillmar::service::testing
