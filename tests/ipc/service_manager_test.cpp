/*
 * Exercises the two kinds of service manager through the same calls: installed, state, start and
 * stop. The systemd manager gets a command runner that notes the argument list and returns a
 * scripted exit code and output, so these tests run no systemctl. The spawn manager drives a real
 * child process, and its state is read back while that child runs and after it is stopped.
 */
#include "ipc/service_manager.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace quillmar::ipc {
namespace {

using testing::LogCapture;

TEST(SystemdServiceManager, ReadsTheUnitStateFromSystemctlShow)
{
    struct Row {
        const char* name;
        std::string output;
        int exit_code;
        bool installed;
        std::optional<ServiceState> state;
    };
    // LoadState decides whether there is a service at all, and ActiveState then gives its state:
    // with not-found the state is empty although ActiveState says inactive. The second row swaps
    // the two lines, so parsing must not depend on their order.
    const Row rows[] = {
        { "running", "LoadState=loaded\nActiveState=active\n", 0, true, ServiceState::Running },
        { "socket activation pending", "ActiveState=activating\nLoadState=loaded\n", 0, true,
            ServiceState::StartPending },
        { "stopping", "LoadState=loaded\nActiveState=deactivating\n", 0, true, ServiceState::StopPending },
        { "failed", "LoadState=loaded\nActiveState=failed\n", 0, true, ServiceState::Stopped },
        { "inactive", "LoadState=loaded\nActiveState=inactive\n", 0, true, ServiceState::Stopped },
        { "not installed", "LoadState=not-found\nActiveState=inactive\n", 0, false, std::nullopt },
        { "no systemd", "", 1, false, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<std::string>> commands;
        auto manager = make_systemd_service_manager([&](const std::vector<std::string>& argv) {
            commands.push_back(argv);
            return core::Result<CommandOutput>(CommandOutput { row.exit_code, row.output });
        });
        EXPECT_EQ(manager->service_installed(), row.installed);
        EXPECT_EQ(manager->query_state(), row.state);
        // Looks at the last command alone, which leaves open how often systemctl is asked.
        EXPECT_EQ(commands.back(),
            (std::vector<std::string> {
                "systemctl", "show", "--property=LoadState", "--property=ActiveState", "QuillmarService.service" }));
    }
}

TEST(SystemdServiceManager, RefusedStartAndStopAreOnlyLogged)
{
    LogCapture log;
    std::vector<std::string> last;
    auto manager = make_systemd_service_manager([&](const std::vector<std::string>& argv) {
        last = argv;
        return core::Result<CommandOutput>(CommandOutput { 4, "" });
    });
    // Exit code 4 becomes false plus one INFO line that carries the code.
    EXPECT_FALSE(manager->start());
    EXPECT_EQ(last,
        (std::vector<std::string> {
            "systemctl", "start", "--no-block", "--no-ask-password", "QuillmarService.service" }));
    EXPECT_FALSE(manager->stop());
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            "INFO vesko_lib::ipc::ensure: systemctl start QuillmarService.service was refused (exit code 4)",
            "INFO vesko_lib::ipc::ensure: systemctl stop QuillmarService.service was refused (exit code 4)" }));

    auto accepting = make_systemd_service_manager([](const std::vector<std::string>&) {
        return core::Result<CommandOutput>(CommandOutput { 0, "" });
    });
    EXPECT_TRUE(accepting->start());
}

TEST(SpawnServiceManager, StartsQueriesAndStopsItsChild)
{
    auto manager = make_spawn_service_manager({ "/bin/sleep", "30" });
    EXPECT_TRUE(manager->service_installed());
    EXPECT_EQ(manager->query_state(), ServiceState::Stopped);
    ASSERT_TRUE(manager->start());
    EXPECT_EQ(manager->query_state(), ServiceState::Running);
    // A second start is refused while the first child runs; its 30 seconds of sleep keep it alive
    // through these steps.
    EXPECT_FALSE(manager->start());
    ASSERT_TRUE(manager->stop());
    // The child may still be ending when stop() returns, so the state is polled up to 200 times,
    // 10 ms apart, about two seconds in all.
    for (int i = 0; i < 200 && manager->query_state() != ServiceState::Stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(manager->query_state(), ServiceState::Stopped);
    EXPECT_FALSE(make_spawn_service_manager({ "/nonexistent/quillmar-service" })->service_installed());
}

} // namespace
} // namespace quillmar::ipc
