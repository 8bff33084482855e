/*
 * Tests ServiceController: it asks whether the service answers, starts it if needed, enters this
 * process in a registry of UI clients, and at exit stops the service if no other live client is
 * left. The fixture's members are both the script its callbacks follow and the record of what the
 * controller did, so a wait costs no time. Registration, through ensure_service_running or
 * register_ui_client, has to come before release_service_on_exit for a stop to be tried.
 */
#include "ipc/service_control.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "ipc/ui_client_registry.h"
#include "support/fake_service_manager.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillmar::ipc {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::FakeServiceManager;
using testing::LogCapture;
using testing::TempDir;

constexpr std::uint32_t self_id = 1000;

// A controller over a fake manager, a status request that answers while `answering` says so, recorded pauses and
// a registry in a temporary folder.
class ServiceControl : public ::testing::Test {
protected:
    // The callbacks hold `this` and read the fixture's members when called, so a test may set
    // m_answering, m_on_pause or m_alive after making the controller. Each call puts a new manager
    // in m_manager, so its call counts belong to the latest controller, while the recorded pauses
    // and timeouts go on growing.
    ServiceController make_controller(FakeServiceManager::Script script)
    {
        m_manager = std::make_shared<FakeServiceManager>(script);
        return ServiceController(ServiceController::Parts {
            m_manager,
            [this](milliseconds timeout) -> IpcResult<ServiceStatusData> {
                // Recorded before the answer is chosen, so requests that fail are counted as well.
                m_status_timeouts.push_back(timeout);
                if (!m_answering())
                    return core::failure(IpcClientError::service_unavailable());
                return ServiceStatusData { 1, "1.0.0", true };
            },
            [this] { ++m_cache_clears; },
            [this](milliseconds pause) {
                // Recorded before the hook runs, so a hook that looks at m_pauses.size() already
                // counts the pause it is in.
                m_pauses.push_back(pause);
                // The hook is empty unless a test sets it, and calling an empty std::function
                // throws.
                if (m_on_pause)
                    m_on_pause();
            },
            [this] { return registry(); },
            [this](std::uint32_t id) { return m_alive.contains(id); },
            self_id,
        });
    }

    std::filesystem::path registry() const
    {
        return std::filesystem::path(m_temp.path()) / "Quillmaren" / "service_ui_clients.txt";
    }

    TempDir m_temp;
    std::shared_ptr<FakeServiceManager> m_manager;
    std::function<bool()> m_answering = [] { return false; };
    std::function<void()> m_on_pause;
    std::vector<milliseconds> m_status_timeouts;
    std::vector<milliseconds> m_pauses;
    int m_cache_clears { 0 };
    // Only this process is alive at first; a test that wants another live client has to insert its
    // id.
    std::set<std::uint32_t> m_alive { self_id };
};

TEST_F(ServiceControl, RunningServiceRegistersThisProcessOnce)
{
    ServiceController controller = make_controller({ .state = ServiceState::Running });
    m_answering = [] { return true; };
    // This process is already listed, next to an id that isn't alive. Three calls must neither add
    // it again nor keep the other.
    write_ui_clients(registry(), { 77, self_id });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(controller.ensure_service_running(),
            (ServiceAvailability { true, true, false, "Quillmar Service is running" }));
    EXPECT_EQ(m_status_timeouts, std::vector<milliseconds>(3, 150ms));
    EXPECT_EQ(m_cache_clears, 3);
    // The braces matter: in parentheses self_id would be a count and give 1000 zeros.
    EXPECT_EQ(read_ui_clients(registry()), std::vector<std::uint32_t> { self_id }); // 77 is not alive
    EXPECT_EQ(m_manager->start_calls(), 0);
    EXPECT_EQ(serialize_service_availability(controller.ensure_service_running()),
        R"({"available":true,"elevated":true,"started":false,"message":"Quillmar Service is running"})");
}

TEST_F(ServiceControl, StoppedServiceIsStartedAndAwaited)
{
    ServiceController controller = make_controller({ .state = ServiceState::Stopped });
    // The service becomes ready during the second pause, so the controller has to ask again after
    // each pause and stop waiting at the first answer.
    m_answering = [this] { return m_pauses.size() >= 2; };
    EXPECT_EQ(controller.ensure_service_running(),
        (ServiceAvailability { true, true, true, "Quillmar Service was started" }));
    EXPECT_EQ(m_manager->start_calls(), 1);
    EXPECT_EQ(m_pauses, (std::vector<milliseconds> { 200ms, 200ms }));
    EXPECT_EQ(read_ui_clients(registry()), std::vector<std::uint32_t> { self_id });
}

TEST_F(ServiceControl, StartPendingThatNeverAnswersGivesUpAfterFifteenRounds)
{
    ServiceController controller = make_controller({ .state = ServiceState::StartPending });
    EXPECT_EQ(controller.ensure_service_running(),
        (ServiceAvailability { false, false, false,
            "Quillmar Service is not running. Reinstall the app, or start it from Windows Services." }));
    EXPECT_EQ(m_manager->start_calls(), 0);
    // Fifteen pauses of 200 ms make 3 seconds. The 16 status requests below are one before the
    // waiting and one after each pause.
    EXPECT_EQ(m_pauses, std::vector<milliseconds>(15, 200ms));
    EXPECT_EQ(m_status_timeouts.size(), 16U);
    // A process that never reached the service isn't registered.
    EXPECT_FALSE(std::filesystem::exists(registry()));
}

TEST_F(ServiceControl, FailuresGiveTheirAnswers)
{
    const std::string not_running = std::string(availability_not_running);
    struct Row {
        const char* name;
        FakeServiceManager::Script script;
        ServiceAvailability expected;
        int start_calls;
    };
    // The start count tells apart rows with the same answer: a service that isn't installed is
    // never asked to start, a refused start counts as one call. An unreadable state still leads to
    // a start, and `started` is then true although `available` is false.
    const Row rows[] = {
        { "not installed", { .installed = false }, { false, false, false, not_running }, 0 },
        { "start refused", { .accept_start = false }, { false, false, false, not_running }, 1 },
        { "state unreadable, start accepted but never ready", { .state = std::nullopt },
            { false, false, true, "Service start was requested but is not ready yet" }, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_pauses.clear();
        ServiceController controller = make_controller(row.script);
        EXPECT_EQ(controller.ensure_service_running(), row.expected);
        EXPECT_EQ(m_manager->start_calls(), row.start_calls);
    }
}

TEST_F(ServiceControl, ExitingStopsEnsureAndWaiting)
{
    ServiceController controller = make_controller({ .state = ServiceState::StartPending });
    // Exit is set in the middle of the third pause, so the wait has to end there and not run to
    // its fifteen rounds.
    m_on_pause = [&] {
        if (m_pauses.size() == 3)
            controller.set_app_exiting();
    };
    EXPECT_FALSE(controller.ensure_service_running().available);
    EXPECT_EQ(m_pauses.size(), 3U);
    // Kept to show that a call after exit is answered without another status request.
    const auto requests = m_status_timeouts.size();
    EXPECT_EQ(
        controller.ensure_service_running(), (ServiceAvailability { false, false, false, "Application is exiting" }));
    EXPECT_EQ(m_status_timeouts.size(), requests);
}

TEST_F(ServiceControl, LastInstanceStopsTheServiceAtExit)
{
    LogCapture log;
    ServiceController controller = make_controller({ .state = ServiceState::Running });
    m_answering = [] { return true; };
    (void)controller.ensure_service_running();
    // Takes this process off the list, which leaves it empty, so the registry file goes and the
    // service is stopped. It also marks the app as exiting.
    controller.release_service_on_exit();
    EXPECT_FALSE(std::filesystem::exists(registry()));
    EXPECT_EQ(m_manager->stop_calls(), 1);
    EXPECT_EQ(m_manager->current_state(), ServiceState::Stopped);
    EXPECT_EQ(
        log.lines(), std::vector<std::string> { "INFO vesko_lib::ipc::ensure: QuillmarService: stopped with UI exit" });
    EXPECT_TRUE(controller.app_exiting());
}

TEST_F(ServiceControl, OtherLiveInstanceKeepsTheServiceRunning)
{
    LogCapture log;
    ServiceController controller = make_controller({ .state = ServiceState::Running });
    m_answering = [] { return true; };
    m_alive.insert(2000);
    (void)controller.ensure_service_running();
    // Replaces the list with one live client, this process and a dead id. The release has to drop
    // the last two, and the live one alone keeps the service running.
    write_ui_clients(registry(), { 2000, self_id, 3000 });
    controller.release_service_on_exit();
    EXPECT_EQ(read_ui_clients(registry()), std::vector<std::uint32_t> { 2000 });
    EXPECT_EQ(m_manager->stop_calls(), 0);
    EXPECT_EQ(log.lines(),
        std::vector<std::string> { "INFO vesko_lib::ipc::ensure: QuillmarService: other UI clients still registered; "
                                   "leaving service running" });
}

// The list is as empty here as after the last instance leaves, but this process never registered,
// so the service isn't even queried, let alone stopped.
TEST_F(ServiceControl, UnregisteredInstanceWithEmptyListDoesNothingAtExit)
{
    LogCapture log;
    ServiceController controller = make_controller({ .state = ServiceState::Running });
    controller.release_service_on_exit();
    EXPECT_EQ(m_manager->stop_calls(), 0);
    EXPECT_EQ(m_manager->query_calls(), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ServiceControl, StopOutcomesAreLoggedAsTheyHappened)
{
    struct Row {
        const char* name;
        FakeServiceManager::Script script;
        std::string line;
        std::size_t pauses;
    };
    // Only a stop that was accepted and is still pending is waited for: ten pauses of 150 ms, 1.5
    // seconds in all. A refusal is logged at once, with the same text as a service that can't be
    // reached, and a service already stopped counts as stopped.
    const Row rows[] = {
        { "stop accepted, never finished",
            { .state = ServiceState::Running, .state_after_stop = ServiceState::StopPending },
            "INFO vesko_lib::ipc::ensure: QuillmarService: stop requested with UI exit; service still stop pending "
            "after waiting",
            10 },
        { "stop refused, still running", { .state = ServiceState::Running, .accept_stop = false },
            "WARN vesko_lib::ipc::ensure: Could not stop QuillmarService on exit (access denied or busy)", 0 },
        { "cannot reach the service", { .installed = false, .state = ServiceState::Running },
            "WARN vesko_lib::ipc::ensure: Could not stop QuillmarService on exit (access denied or busy)", 0 },
        { "already stopped", { .state = ServiceState::Stopped },
            "INFO vesko_lib::ipc::ensure: QuillmarService: stopped with UI exit", 0 },
    };
    m_answering = [] { return true; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so that the comparison below sees this row's line alone.
        LogCapture log;
        m_pauses.clear();
        ServiceController controller = make_controller(row.script);
        // Without this the release would do nothing and log nothing.
        controller.register_ui_client();
        controller.release_service_on_exit();
        EXPECT_EQ(log.lines(), std::vector<std::string> { row.line });
        EXPECT_EQ(m_pauses, std::vector<milliseconds>(row.pauses, 150ms));
    }
}

} // namespace
} // namespace quillmar::ipc
