/*
 * Checks how service status answers are fetched, cached and turned into reports, against a test
 * server on a socket in a temporary folder. The fixture points the client at that socket through
 * an environment variable. Cache tests use their own cache with a hand-driven clock and count the
 * requests the server saw; the report test goes through the process-wide functions, so it has to
 * clear shared state between its two halves.
 */
#include "ipc/service_status.h"

#include <gtest/gtest.h>

#include "ipc/service_endpoint.h"
#include "platform/process_info.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_service_server.h"

namespace quillmar::ipc {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestServiceReply;
using testing::TestServiceServer;

class ServiceStatus : public ::testing::Test {
protected:
    ServiceStatus() { m_env.set(std::string(service_socket_variable), socket_path()); }
    ~ServiceStatus() override
    {
        // The cache and the elevation override belong to the process, not the fixture, and would
        // leak into later tests.
        clear_service_status_cache();
        platform::set_process_elevated_override(std::nullopt);
    }
    std::string socket_path() const { return m_temp.path() + "/service.sock"; }

    ServiceStatusCache cache_with_fake_clock()
    {
        // The clock lambda reads m_now through this, so the cache must not outlive the fixture.
        // Queries still go to the real socket, with a one-second limit.
        return ServiceStatusCache([] { return query_service_status(1s); }, [this] { return m_now; });
    }

    TempDir m_temp;
    ScopedEnv m_env;
    std::chrono::steady_clock::time_point m_now {};
};

TEST_F(ServiceStatus, CacheAsksTheServiceOncePerOneAndAHalfSeconds)
{
    TestServiceServer server(socket_path());
    ServiceStatusCache cache = cache_with_fake_clock();
    const auto first = cache.get();
    ASSERT_TRUE(first.has_value()) << first.error().display();
    // The elevated flag follows the account running the test: true for user id 0.
    EXPECT_EQ(*first, (ServiceStatusData { 1, "1.0.0", platform::current_user_id() == 0 }));

    // An answer aged 1499 ms is reused; at exactly 1500 ms the service is asked again.
    m_now += 1499ms;
    (void)cache.get();
    EXPECT_EQ(server.requests_seen(), 1U);
    m_now += 1ms;
    (void)cache.get();
    EXPECT_EQ(server.requests_seen(), 2U);

    cache.clear();
    (void)cache.get();
    EXPECT_EQ(server.requests_seen(), 3U);
}

TEST_F(ServiceStatus, ErrorsAreCachedToo)
{
    TestServiceServer server(socket_path());
    server.set_handler([](const IpcRequest&) { return TestServiceReply::err("SERIALIZE", "broken"); });
    ServiceStatusCache cache = cache_with_fake_clock();
    EXPECT_EQ(cache.get().error(), IpcClientError::service("SERIALIZE: broken"));
    // One second is within the cache period, so the failure is repeated without a second request.
    m_now += 1s;
    EXPECT_EQ(cache.get().error(), IpcClientError::service("SERIALIZE: broken"));
    EXPECT_EQ(server.requests_seen(), 1U);

    // This reply lacks the version fields, which makes it a protocol error rather than a service
    // error.
    server.set_handler([](const IpcRequest&) { return TestServiceReply::ok(core::Json { { "elevated", true } }); });
    cache.clear();
    EXPECT_EQ(cache.get().error().kind, IpcClientError::Kind::Protocol);
}

TEST_F(ServiceStatus, ReportsAndElevationWithAndWithoutService)
{
    // Pins the process's own elevation to false, so the result does not depend on who runs the
    // test.
    platform::set_process_elevated_override(false);
    const ServiceStatusReport absent = service_status_report();
    EXPECT_EQ(serialize_service_status_report(absent),
        R"({"available":false,"protocolVersion":1,"serviceVersion":"","elevated":false,)"
        R"j("message":"Quillmar Service is not available (is it installed and running?)"})j");
    EXPECT_FALSE(elevation_answer());
    EXPECT_EQ(ping_service().error(), "Quillmar Service is not available (is it installed and running?)");

    TestServiceServer server(socket_path());
    server.set_handler([](const IpcRequest& request) {
        if (std::holds_alternative<StatusRequest>(request))
            return TestServiceReply::ok(service_status_data_json({ 1, "1.0.0", true }));
        return TestServiceReply::ok(core::Json { { "pong", true }, { "protocolVersion", 1 } });
    });
    // Without this, the answer from before the server started could still be served.
    clear_service_status_cache();
    EXPECT_EQ(service_status_report(), (ServiceStatusReport { true, 1, "1.0.0", true, "Quillmar Service is running" }));
    // True comes from the service here, as the process override is still false.
    EXPECT_TRUE(elevation_answer());
    EXPECT_EQ(*ping_service(), (core::Json { { "pong", true }, { "protocolVersion", 1 } }));
}

} // namespace
} // namespace quillmar::ipc
