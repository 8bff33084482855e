// The setup hook and the run-event handler over recorded steps, the program's own exit flag, and the context
// thread's failure path.
#include "app/run_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/start_up.h"
#include "ipc/service_control.h"

namespace quillmar::app {
namespace {

using ::testing::ElementsAre;

// Checks the order of start-up and exit steps by giving setup_app and on_run_event callbacks that
// write their names to a list. NoEvents discards events, so that a real task manager can be built
// with nobody listening. The callbacks of RecordedSteps capture its address, so the recorder has
// to outlive the steps made from it. Later tests use the program's own exit steps, and check that
// build_context runs its maker on another thread and ends the process when the maker throws.
class NoEvents final : public scan::EventSink {
public:
    void emit_event(std::string_view, const core::Json&) override { }
};

// Every step writes its name; threads are run at once on the calling thread, so the order is exact.
struct RecordedSteps {
    std::mutex mutex;
    std::vector<std::string> steps;
    bool work_folder_exists { false };

    // The lock covers the push alone. A thread body runs after the note "thread" has returned, so
    // its own note can take this non-recursive mutex again.
    void note(std::string step)
    {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
    }

    // The work folder's path need not exist, because folder_exists answers from the flag. The flag
    // is read when the step runs, not when the steps are made.
    SetupSteps setup()
    {
        return SetupSteps {
            .new_task_manager =
                [this] {
                    note("task manager");
                    return tasks::new_task_manager(std::make_shared<NoEvents>());
                },
            .set_english_localizer = [this] { note("localizer"); },
            .work_folder = [] { return std::filesystem::path("/nonexistent/work"); },
            .folder_exists = [this](const std::filesystem::path&) { return work_folder_exists; },
            .prune_old_task_dirs = [this](const std::filesystem::path& folder) { note("prune " + folder.string()); },
            .ensure_service_running = [this] { note("ensure service"); },
            .start_thread =
                [this](std::function<void()> body) {
                    // Noted before the body runs, so a thread's own step always follows its
                    // "thread" entry.
                    note("thread");
                    body();
                    return true;
                },
        };
    }

    // The order of these members proves nothing; the recorded order comes from the calls
    // on_run_event makes.
    ExitSteps exit()
    {
        return ExitSteps {
            .set_app_exiting = [this] { note("exiting"); },
            .release_service_on_exit = [this] { note("release service"); },
            .kill_all_children = [this] { note("kill children"); },
            .cleanup_temp_files = [this] { note("cleanup temp"); },
        };
    }
};

TEST(SetupApp, FirstStartWithoutWorkFolderStartsOnlyTheServiceThread)
{
    RecordedSteps recorded;
    [[maybe_unused]] auto manager = setup_app(recorded.setup());
    // A single "thread" entry shows that no pruning thread was started for the missing folder.
    EXPECT_THAT(recorded.steps, ElementsAre("task manager", "localizer", "thread", "ensure service"));
}

TEST(SetupApp, ExistingWorkFolderIsPrunedOnAThreadBeforeTheServiceThread)
{
    RecordedSteps recorded;
    recorded.work_folder_exists = true;
    [[maybe_unused]] auto manager = setup_app(recorded.setup());
    EXPECT_THAT(recorded.steps,
        ElementsAre("task manager", "localizer", "thread", "prune /nonexistent/work", "thread", "ensure service"));
}

TEST(SetupApp, AThreadThatCannotStartStopsTheProgram)
{
    RecordedSteps recorded;
    auto steps = recorded.setup();
    // Only this step is replaced; the others still come from the recorder. EXPECT_EXIT runs the
    // call in a child process, so exit code 101 does not end the test program.
    steps.start_thread = [](std::function<void()>) { return false; };
    EXPECT_EXIT((void)setup_app(steps), ::testing::ExitedWithCode(101), "failed to spawn thread");
}

TEST(OnRunEvent, EachEventRunsItsStepsInOrder)
{
    struct Case {
        RunEvent event;
        std::vector<std::string> steps;
    };
    // Exit sets the exiting flag again ahead of its other steps, so the flag is up before the
    // service is released even if no ExitRequested came first.
    const std::vector<Case> cases {
        { RunEvent::Ready, {} },
        { RunEvent::ExitRequested, { "exiting" } },
        { RunEvent::Exit, { "exiting", "release service", "kill children", "cleanup temp" } },
    };
    for (const auto& c : cases) {
        RecordedSteps recorded;
        on_run_event(c.event, recorded.exit());
        EXPECT_EQ(recorded.steps, c.steps) << static_cast<int>(c.event);
    }
}

TEST(OnRunEvent, AfterAnExitRequestTheServiceIsNotStarted)
{
    // With the program's real steps, the exit request and ensure_service_running share state that
    // no argument shows, so the request has to come first.
    on_run_event(RunEvent::ExitRequested, program_exit_steps());
    auto answer = ipc::ensure_service_running();
    EXPECT_FALSE(answer.available);
    EXPECT_EQ(answer.message, "Application is exiting");
}

TEST(BuildContext, AFailingContextEndsTheProgramWith101AndItsText)
{
    // The lambda only throws, so it needs its return type spelled out. An exception that escaped a
    // std::thread would call std::terminate, so build_context has to catch it there to end with
    // 101.
    EXPECT_EXIT((void)build_context([]() -> AppContext { throw std::runtime_error("constant did not parse"); }),
        ::testing::ExitedWithCode(101), "the generated `Context` panicked during creation");
}

TEST(BuildContext, TheContextIsMadeOnItsOwnThread)
{
    const auto caller = std::this_thread::get_id();
    std::thread::id builder;
    auto context = build_context([&] {
        builder = std::this_thread::get_id();
        return generate_app_context();
    });
    EXPECT_NE(builder, caller);
    EXPECT_EQ(context.window.title, "Quillmar");
    EXPECT_EQ(context.window.width, 1100);
    EXPECT_EQ(context.window.height, 720);
    EXPECT_EQ(context.window.min_width, 900);
    EXPECT_EQ(context.window.min_height, 600);
    EXPECT_FALSE(context.window.center);
    // At four bytes per pixel, 1024 bytes are 256 pixels.
    EXPECT_EQ(context.icon.rgba.size(), 1024u);
}

} // namespace
} // namespace quillmar::app
