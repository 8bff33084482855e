// The running program's command side, made by the setup hook once the task manager exists: the task bodies over it,
// the blocking pool, the preview exporters, the save dialog's grants and the dispatcher over all of them.
#pragma once

#include "commands/app_updates.h"
#include "commands/blocking_pool.h"
#include "commands/call.h"
#include "commands/dialog_provider.h"
#include "commands/dispatcher.h"
#include "commands/manager_task_bodies.h"
#include "commands/preview_exporters.h"
#include "commands/save_path_grants.h"

namespace quillmar::app {

class Program {
public:
    Program(tasks::TaskManager manager, commands::DialogProvider& dialogs, commands::AppUpdates& updates);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    /// On the main thread: the dispatcher's, or rejected with the unknown-command text.
    void handle_call(commands::Call call);

private:
    commands::ManagerTaskBodies m_bodies;
    commands::EnginePreviewExporters m_exporters;
    commands::SavePathGrants m_save_paths;
    commands::BlockingPool m_pool;
    commands::Dispatcher m_dispatcher;
};

/// Rejects the call with the unknown-command text unless dispatcher handled it.
void dispatch_or_reject(commands::Dispatcher& dispatcher, commands::Call call);

} // namespace quillmar::app
