// Starting, watching and stopping the service program.
#include "daemon_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/user_groups.h"

namespace quillmar::service::testing {

using namespace std::chrono_literals;

// Runs the service program as a child process for tests and makes the throwaway group they need.
// DaemonProcess::start prepares the environment, arguments and messages before it forks, and the
// child only moves descriptors, changes identity and executes the program. The parent then keeps
// the process id and the output path. Both wait_until_serving and stop go through
// exit_status_within, which reaps the child and records its end in m_exit, and that record is
// checked before a signal is sent. Output goes to a file, so it can be read while the program runs
// and after it has ended.
std::string service_program()
{
    return QUILLMAR_SERVICE_PROGRAM;
}

core::Result<std::unique_ptr<TestGroup>> TestGroup::create()
{
    // The process id keeps test processes running at the same time apart: process 4242 makes the
    // group qmsvc4242.
    const std::string name = fmt::format("qmsvc{}", ::getpid());
    const std::string command = fmt::format("groupadd {} >/dev/null 2>&1", name);
    if (std::system(command.c_str()) != 0)
        return core::fail(core::ErrorCode::NotFound, "groupadd failed for " + name);
    const auto gid = platform::group_id_by_name(name);
    // The group already exists here but no TestGroup owns it yet, so a failed lookup has to remove
    // it by hand before returning.
    if (!gid) {
        (void)std::system(fmt::format("groupdel {} >/dev/null 2>&1", name).c_str());
        return core::fail(gid.error());
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TestGroup>(new TestGroup(name, *gid));
}

TestGroup::~TestGroup()
{
    (void)std::system(fmt::format("groupdel {} >/dev/null 2>&1", m_name).c_str());
}

// Decimal digits of a number into a buffer, without the C library (after fork, in a threaded parent).
static void write_decimal(char* out, long value)
{
    // The 19 digits of the largest 64-bit value fit with room to spare.
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are copied back in reverse: 305 is stored as 5, 0, 3 and
    // written as "305". Testing after the body makes zero give "0" rather than an empty text.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
}

// Text to standard error without the C library's buffers (after fork, in a threaded parent).
static void write_to_output(std::string_view text)
{
    // A write may take only part of the text, so the rest is offered again; an error or a zero
    // count gives up, as there is nowhere left to report it.
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

core::Result<std::unique_ptr<DaemonProcess>> DaemonProcess::start(const DaemonLaunch& launch)
{
    // PATH has to stay the first entry, because an override from the launch replaces front()
    // instead of adding a second PATH.
    std::vector<std::string> environment_texts { "PATH=/usr/sbin:/usr/bin:/sbin:/bin" };
    for (const char* inherited : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" })
        if (const char* value = std::getenv(inherited))
            environment_texts.push_back(fmt::format("{}={}", inherited, value));
    for (const auto& [name, value] : launch.environment) {
        if (name == "PATH")
            environment_texts.front() = "PATH=" + value;
        else
            environment_texts.push_back(name + "=" + value);
    }
    // Room for LISTEN_PID, filled in by the child once it knows its id.
    std::string listen_pid(64, '\0');
    std::string listen_fds = "LISTEN_FDS=1";
    std::vector<char*> environment;
    // Pointers are taken only once environment_texts is complete; a later push_back could move the
    // strings and leave them dangling.
    for (auto& text : environment_texts)
        environment.push_back(text.data());
    if (launch.passed_socket) {
        // The pointer is stored while the buffer is still all zeros. The child fills in its own
        // copy after the fork, and the pointer stays valid there because the string never grows.
        environment.push_back(listen_pid.data());
        environment.push_back(listen_fds.data());
    }
    environment.push_back(nullptr);

    std::vector<std::string> argument_texts { launch.program };
    argument_texts.insert(argument_texts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> arguments;
    for (auto& text : argument_texts)
        arguments.push_back(text.data());
    arguments.push_back(nullptr);

    std::vector<gid_t> groups;
    // Copied before the fork, so the child needs no allocation to call setgroups.
    if (launch.run_as)
        groups.assign(launch.run_as->groups.begin(), launch.run_as->groups.end());
    // What the child says in its output when it cannot start the program, so a test that waits for it can tell why.
    const std::string identity_failure = "the test could not take on the user of run_as\n";
    const std::string exec_failure = fmt::format("the test could not run {}: errno ", launch.program);
    // Close-on-exec applies to this descriptor but not to its duplicates, so the program holds the
    // file only as standard output and standard error.
    const int output = ::open(launch.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0)
        return core::fail(core::ErrorCode::Io, "cannot create " + launch.output_path);

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(output);
        return core::fail(core::ErrorCode::Io, "fork failed");
    }
    if (child == 0) {
        const int null_input = ::open("/dev/null", O_RDONLY);
        ::dup2(null_input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        if (launch.passed_socket) {
            ::dup2(*launch.passed_socket, 3);
            // The size without the terminating zero is 11, so the digits start right behind the
            // equals sign, and process 4242 yields LISTEN_PID=4242. The id must be the child's
            // own, and execve keeps it.
            const char prefix[] = "LISTEN_PID=";
            for (std::size_t i = 0; i < sizeof prefix - 1; ++i)
                listen_pid[i] = prefix[i];
            write_decimal(listen_pid.data() + sizeof prefix - 1, static_cast<long>(::getpid()));
        }
        // The order matters: once setuid has given up root, setgroups and setgid would be refused.
        // Any failure ends the child, so the program never runs with more rights than the test
        // asked for.
        if (launch.run_as
            && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(launch.run_as->gid) != 0
                || ::setuid(launch.run_as->uid) != 0)) {
            write_to_output(identity_failure);
            ::_exit(120);
        }
        ::execve(arguments[0], arguments.data(), environment.data());
        char error_number[24];
        // Reached only when execve has failed. errno is turned into text before the first write,
        // which could change it.
        write_decimal(error_number, errno);
        write_to_output(exec_failure);
        write_to_output(error_number);
        write_to_output("\n");
        ::_exit(121);
    }
    ::close(output);
    return std::unique_ptr<DaemonProcess>(new DaemonProcess(child, launch.output_path));
}

DaemonProcess::~DaemonProcess()
{
    // An exit already recorded means the child was reaped and its id may belong to another
    // process, so no signal is sent then.
    if (!m_exit) {
        ::kill(m_pid, SIGKILL);
        (void)exit_status_within(10s);
    }
}

// Polls without blocking until the child ends or the limit passes. An empty result means it still
// runs; a recorded end is returned at once on later calls, since a child can be reaped only once.
std::optional<int> DaemonProcess::exit_status_within(std::chrono::milliseconds limit)
{
    if (m_exit)
        return m_exit;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
        if (reaped == m_pid) {
            // A program ended by SIGKILL, signal 9, gives 137, as a shell would report it.
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exit;
        }
        // Zero from waitpid means still running and EINTR is worth another try. Other errors mean
        // the end can't be learned, so -1 is recorded and the polling stops.
        if (reaped < 0 && errno != EINTR) {
            m_exit = -1;
            return m_exit;
        }
        // Checked after waitpid, so a limit of zero still looks once; wait_until_serving relies on
        // that.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

bool DaemonProcess::wait_until_serving(const std::string& socket_path, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string ping = frame_of(R"({"op":"ping"})");
    while (std::chrono::steady_clock::now() < deadline) {
        // A program that died at startup ends the wait at once instead of using up the whole
        // limit.
        if (exit_status_within(0ms))
            return false;
        if (first_frame_body(exchange_bytes(socket_path, ping, 2s)).find("pong") != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

int DaemonProcess::stop(int signal, std::chrono::milliseconds limit)
{
    if (!m_exit)
        ::kill(m_pid, signal);
    // Past the limit the child is killed and reaped too, yet the result is -1 and not 137, so a
    // caller can tell a forced end from one its own signal caused.
    if (const auto status = exit_status_within(limit))
        return *status;
    ::kill(m_pid, SIGKILL);
    (void)exit_status_within(10s);
    return -1;
}

std::string DaemonProcess::output() const
{
    std::ifstream in(m_output_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace quillmar::service::testing
