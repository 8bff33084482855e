// The scripted service manager.
#include "support/fake_service_manager.h"

namespace quillmar::testing {

// Answers service calls from one script guarded by one mutex, so a test thread can change or read
// the state while other code polls it. An accepted start() or stop() sets the scripted next state
// at once, whatever the state was before. Nothing advances by itself: after a default start() the
// state stays StartPending until set_state() or another accepted request changes it.
bool FakeServiceManager::service_installed()
{
    std::lock_guard lock(m_mutex);
    return m_script.installed;
}

std::optional<ipc::ServiceState> FakeServiceManager::query_state()
{
    std::lock_guard lock(m_mutex);
    ++m_query_calls;
    return m_script.state;
}

bool FakeServiceManager::start()
{
    std::lock_guard lock(m_mutex);
    ++m_start_calls;
    // A refused request is still counted but leaves the state alone.
    if (!m_script.accept_start)
        return false;
    m_script.state = m_script.state_after_start;
    return true;
}

bool FakeServiceManager::stop()
{
    std::lock_guard lock(m_mutex);
    ++m_stop_calls;
    if (!m_script.accept_stop)
        return false;
    m_script.state = m_script.state_after_stop;
    return true;
}

void FakeServiceManager::set_state(std::optional<ipc::ServiceState> state)
{
    std::lock_guard lock(m_mutex);
    m_script.state = state;
}

std::optional<ipc::ServiceState> FakeServiceManager::current_state() const
{
    std::lock_guard lock(m_mutex);
    return m_script.state;
}

int FakeServiceManager::start_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_start_calls;
}

int FakeServiceManager::stop_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_stop_calls;
}

int FakeServiceManager::query_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_query_calls;
}

} // namespace quillmar::testing
