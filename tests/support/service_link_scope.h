// The service link pointed at a test service for one test: its socket and the application-data folder in a
// temporary folder, a fake service manager, and this process seen as not elevated; the defaults come back when the
// scope ends.
#pragma once

#include <memory>
#include <string>

#include "support/fake_service_manager.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_service_server.h"

namespace quillmar::testing {

class ServiceLinkScope {
public:
    ServiceLinkScope();
    ~ServiceLinkScope();
    ServiceLinkScope(const ServiceLinkScope&) = delete;
    ServiceLinkScope& operator=(const ServiceLinkScope&) = delete;

    /// The test service, listening from construction on.
    TestServiceServer& server() { return *m_server; }
    const std::string& folder() const { return m_temp.path(); }

private:
    TempDir m_temp;
    ScopedEnv m_env;
    std::unique_ptr<TestServiceServer> m_server;
};

} // namespace quillmar::testing
