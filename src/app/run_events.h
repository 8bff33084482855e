// The program's two functions in the shell's run: the setup hook, which puts the task manager in place and starts
// the start-up jobs (old task folders pruned, the service made to run), and the run-event handler, which carries out
// the shut-down. Every step is a replaceable function, so a test can watch the order without touching the system.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "foundation/app_error.h"
#include "scan/event_sink.h"
#include "tasks/task_manager.h"

namespace quillmar::app {

enum class RunEvent {
    Ready, ///< the loop is running and the hook has run
    ExitRequested, ///< the shell is about to leave its loop
    Exit, ///< the loop has ended; the handler's steps are the program's last work
};

struct SetupSteps {
    std::function<foundation::AppResult<tasks::TaskManager>()> new_task_manager;
    /// Makes English the main thread's language.
    std::function<void()> set_english_localizer;
    /// The work folder (app-data/work).
    std::function<std::filesystem::path()> work_folder;
    std::function<bool(const std::filesystem::path&)> folder_exists;
    std::function<void(const std::filesystem::path&)> prune_old_task_dirs;
    std::function<void()> ensure_service_running;
    /// Starts a detached thread; false when none can start.
    std::function<bool(std::function<void()>)> start_thread;
};

struct ExitSteps {
    std::function<void()> set_app_exiting;
    std::function<void()> release_service_on_exit;
    std::function<void()> kill_all_children;
    std::function<void()> cleanup_temp_files;
};

/// The program's own steps, the task manager over events.
[[nodiscard]] SetupSteps program_setup_steps(std::shared_ptr<scan::EventSink> events);
[[nodiscard]] ExitSteps program_exit_steps();

/// The fatal stop of the hook: the message on the error stream, exit code 101.
[[noreturn]] void fatal_stop(const std::string& message);

/// Runs once on the main thread when the loop is ready; the task manager every command then works with. Stops the
/// program with "failed to init task manager: …" or "failed to spawn thread" (fatal_stop).
[[nodiscard]] tasks::TaskManager setup_app(const SetupSteps& steps);

/// Called on the main thread for every run event: marks the exit on ExitRequested, runs the exit steps in order
/// on Exit, and does nothing for any other event.
void on_run_event(RunEvent event, const ExitSteps& steps);

} // namespace quillmar::app
