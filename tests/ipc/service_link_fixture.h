// A test's view of the process-wide service link: the service socket, the application-data folder and a drive table
// without discovery in a temporary folder, a fake service manager, and the defaults put back afterwards.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ipc/service_control.h"
#include "ipc/service_endpoint.h"
#include "ipc/service_status.h"
#include "platform/drive_table.h"
#include "support/fake_service_manager.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::ipc {

class ServiceLinkTest : public ::testing::Test {
protected:
    ServiceLinkTest()
    {
        m_env.set(std::string(service_socket_variable), socket_path());
        m_env.set("XDG_DATA_HOME", m_temp.path() + "/data");
        m_env.set("QUILLMAR_DRIVES", m_temp.path() + "/drives.json");
        write_drives(R"({"auto": false})");
        set_service_manager(m_manager);
        clear_service_status_cache();
    }

    ~ServiceLinkTest() override
    {
        set_trusted_service_uid(std::nullopt);
        set_service_manager(make_systemd_service_manager(default_command_runner()));
        clear_service_status_cache();
        platform::reload_drive_table();
    }

    /// Replaces the drive table's drives.json.
    void write_drives(std::string_view json)
    {
        m_temp.write_text("drives.json", json);
        platform::reload_drive_table();
    }

    std::string socket_path() const { return m_temp.path() + "/service.sock"; }

    testing::TempDir m_temp;
    testing::ScopedEnv m_env;
    // Without a running test service, ensure finds nothing to start and answers at once.
    std::shared_ptr<testing::FakeServiceManager> m_manager
        = std::make_shared<testing::FakeServiceManager>(testing::FakeServiceManager::Script { .installed = false });
};

} // namespace quillmar::ipc
