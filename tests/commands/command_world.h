// One command layer for a test: the program's task bodies over a task manager that starts no thread (recorded),
// scripted dialogs and update service, recording preview exporters, and the harness that runs calls the way a
// shell does. The program's data folder is a temporary one while the world lives.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/app_updates.h"
#include "commands/dialog_provider.h"
#include "commands/preview_exporters.h"
#include "commands/save_path_grants.h"
#include "support/command_harness.h"
#include "support/recording_task_bodies.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

/// Answers each dialog with the next scripted choice (none: cancelled) and keeps the requests; throws when told.
class ScriptedDialogs final : public commands::DialogProvider {
public:
    std::optional<std::string> show_dialog(const commands::DialogRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (fail_with)
            throw std::runtime_error(*fail_with);
        if (m_answers.empty())
            return std::nullopt;
        auto answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    void answer(std::optional<std::string> choice)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(choice));
    }

    std::vector<commands::DialogRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    std::optional<std::string> fail_with;

private:
    mutable std::mutex m_mutex;
    std::deque<std::optional<std::string>> m_answers;
    std::vector<commands::DialogRequest> m_requests;
};

class ScriptedUpdates final : public commands::AppUpdates {
public:
    core::Expected<std::string, std::string> check_for_update() override { return check_answer; }
    core::Expected<void, std::string> install_update(const std::string& download_url) override
    {
        installed_urls.push_back(download_url);
        return install_answer;
    }

    core::Expected<std::string, std::string> check_answer { std::string("{}") };
    core::Expected<void, std::string> install_answer;
    std::vector<std::string> installed_urls;
};

struct CommandWorld {
    explicit CommandWorld(const commands::PreviewExporters& preview_exporters)
        : exporters(preview_exporters)
    {
        env.set("XDG_DATA_HOME", data_home.path());
    }
    CommandWorld()
        : CommandWorld(engine_exporters)
    {
    }

    commands::CommandContext context()
    {
        return commands::CommandContext { tasks, dialogs, updates, exporters, grants, [this] { return now; } };
    }

    TempDir data_home;
    ScopedEnv env;
    RecordingTaskBodies tasks;
    ScriptedDialogs dialogs;
    ScriptedUpdates updates;
    commands::EnginePreviewExporters engine_exporters;
    const commands::PreviewExporters& exporters;
    commands::SavePathGrants grants;
    std::chrono::system_clock::time_point now { std::chrono::sys_days(std::chrono::year(2024) / 3 / 9)
        + std::chrono::hours(8) + std::chrono::minutes(30) };
    CommandHarness harness { context() };
};

} // namespace quillmar::testing
