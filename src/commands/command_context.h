// What the command bodies work with: the task manager's bodies, the shell's dialogs and update service, the
// preview's exporters, the save dialog's paths of this run and the clock of the scan file's export date. The shell
// owns each of them for as long as its dispatcher runs.
#pragma once

#include <chrono>
#include <functional>

#include "commands/app_updates.h"
#include "commands/dialog_provider.h"
#include "commands/preview_exporters.h"
#include "commands/save_path_grants.h"
#include "commands/task_bodies.h"

namespace quillmar::commands {

struct CommandContext {
    TaskBodies& tasks;
    DialogProvider& dialogs;
    AppUpdates& updates;
    const PreviewExporters& preview_exporters;
    SavePathGrants& save_paths;
    std::function<std::chrono::system_clock::time_point()> now { [] { return std::chrono::system_clock::now(); } };
};

} // namespace quillmar::commands
