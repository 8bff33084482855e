// A service manager whose service is a few fields: its state, whether it is installed, whether a start or stop
// request is accepted, and what the state becomes then. It counts the requests it gets.
#pragma once

#include <mutex>
#include <optional>

#include "ipc/service_manager.h"

namespace quillmar::testing {

class FakeServiceManager final : public ipc::ServiceManager {
public:
    struct Script {
        bool installed { true };
        std::optional<ipc::ServiceState> state { ipc::ServiceState::Stopped };
        bool accept_start { true };
        ipc::ServiceState state_after_start { ipc::ServiceState::StartPending };
        bool accept_stop { true };
        ipc::ServiceState state_after_stop { ipc::ServiceState::Stopped };
    };

    FakeServiceManager() = default;
    explicit FakeServiceManager(Script script)
        : m_script(script)
    {
    }

    bool service_installed() override;
    std::optional<ipc::ServiceState> query_state() override;
    bool start() override;
    bool stop() override;

    void set_state(std::optional<ipc::ServiceState> state);
    /// The state without counting a query.
    std::optional<ipc::ServiceState> current_state() const;
    int start_calls() const;
    int stop_calls() const;
    int query_calls() const;

private:
    mutable std::mutex m_mutex;
    Script m_script;
    int m_start_calls { 0 };
    int m_stop_calls { 0 };
    int m_query_calls { 0 };
};

} // namespace quillmar::testing
