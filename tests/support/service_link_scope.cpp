// The service link pointed at a test service.
#include "support/service_link_scope.h"

#include "ipc/service_control.h"
#include "ipc/service_endpoint.h"
#include "ipc/service_manager.h"
#include "ipc/service_status.h"
#include "platform/process_info.h"

namespace quillmar::testing {

// Points process-wide settings at a test service and puts them back at the end. The variables and
// the manager are replaced before the server starts listening on the socket in the temporary
// folder.
ServiceLinkScope::ServiceLinkScope()
{
    const std::string socket = m_temp.path() + "/service.sock";
    m_env.set(std::string(ipc::service_socket_variable), socket);
    m_env.set("XDG_DATA_HOME", m_temp.path() + "/data");
    ipc::set_service_manager(std::make_shared<FakeServiceManager>(FakeServiceManager::Script { .installed = false }));
    ipc::clear_service_status_cache();
    platform::set_process_elevated_override(false);
    m_server = std::make_unique<TestServiceServer>(socket);
}

ServiceLinkScope::~ServiceLinkScope()
{
    // The server stops while the variables still point at it. Members then end in reverse order,
    // so m_env restores the variables before m_temp ends.
    m_server.reset();
    platform::set_process_elevated_override(std::nullopt);
    ipc::set_service_manager(ipc::make_systemd_service_manager(ipc::default_command_runner()));
    ipc::clear_service_status_cache();
}

} // namespace quillmar::testing
