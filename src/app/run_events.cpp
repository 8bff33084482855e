/*
 * Runs start-up and shut-down as sequences of replaceable steps: two factories bind the steps to
 * the real system, and setup_app and on_run_event run whichever set they are given. Start-up makes
 * the task manager first, since nothing else is worth starting without it, then leaves pruning and
 * the service start to detached threads so that neither holds up the main thread.
 */
#include "app/run_events.h"

#include <cstdlib>
#include <iostream>
#include <thread>

#include "foundation/temp_cleanup.h"
#include "i18n/localizer.h"
#include "ipc/service_control.h"
#include "platform/app_folders.h"
#include "tools/child_registry.h"

namespace quillmar::app {

SetupSteps program_setup_steps(std::shared_ptr<scan::EventSink> events)
{
    return SetupSteps {
        .new_task_manager = [events] { return tasks::new_task_manager(events); },
        .set_english_localizer = [] { i18n::set_current_localizer(i18n::build_localizer("en")); },
        .work_folder = [] { return platform::work_dir(); },
        .folder_exists =
            [](const std::filesystem::path& folder) {
                // With an error code given, a folder that is missing or cannot be examined reads
                // as false instead of throwing, and pruning is then skipped.
                std::error_code error;
                return std::filesystem::is_directory(folder, error);
            },
        .prune_old_task_dirs = [](const std::filesystem::path& folder) { foundation::prune_old_task_dirs(folder); },
        .ensure_service_running = [] { [[maybe_unused]] auto answer = ipc::ensure_service_running(); },
        .start_thread =
            [](std::function<void()> body) {
                // The thread constructor throws when no thread can start; false leaves the
                // decision to setup_app. An exception that escapes body is raised on the new
                // thread, outside this try, and would end the process.
                try {
                    std::thread(std::move(body)).detach();
                    return true;
                } catch (const std::system_error&) {
                    return false;
                }
            },
    };
}

ExitSteps program_exit_steps()
{
    return ExitSteps {
        .set_app_exiting = [] { ipc::set_app_exiting(); },
        .release_service_on_exit = [] { ipc::release_service_on_exit(); },
        .kill_all_children = [] { tools::kill_all_children(); },
        .cleanup_temp_files = [] { foundation::cleanup_temp_files(); },
    };
}

void fatal_stop(const std::string& message)
{
    std::cerr << message << std::endl;
    std::exit(101);
}

tasks::TaskManager setup_app(const SetupSteps& steps)
{
    auto manager = steps.new_task_manager();
    if (!manager)
        fatal_stop("failed to init task manager: " + foundation::fmt_app_error_debug(manager.error()));
    steps.set_english_localizer();

    const auto work_folder = steps.work_folder();
    if (steps.folder_exists(work_folder)) {
        // The closure owns copies of the function and the folder, because the detached thread may
        // outlive steps and this call.
        if (!steps.start_thread([prune = steps.prune_old_task_dirs, work_folder] { prune(work_folder); }))
            fatal_stop("failed to spawn thread");
    }
    if (!steps.start_thread([ensure = steps.ensure_service_running] { ensure(); }))
        fatal_stop("failed to spawn thread");
    return std::move(*manager);
}

void on_run_event(RunEvent event, const ExitSteps& steps)
{
    switch (event) {
    case RunEvent::ExitRequested:
        steps.set_app_exiting();
        return;
    case RunEvent::Exit:
        // Set here as well, so that an Exit with no ExitRequested before it is still marked before
        // the clean-up begins.
        steps.set_app_exiting();
        steps.release_service_on_exit();
        steps.kill_all_children();
        steps.cleanup_temp_files();
        return;
    case RunEvent::Ready:
        return;
    }
}

} // namespace quillmar::app
