// The service's status: the request, its short-lived process-wide cache, and the answers of the page's service
// commands (ping, status report, elevation).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "ipc/messages.h"
#include "ipc/pipe_client.h"

namespace quillmar::ipc {

/// A status request through pipe_request; data that is no ServiceStatusData gives Protocol with the reader's text.
[[nodiscard]] IpcResult<ServiceStatusData> query_service_status(std::chrono::milliseconds timeout);

/// One status answer (errors included) kept for 1.5 s.
class ServiceStatusCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Query = std::function<IpcResult<ServiceStatusData>()>;

    /// query asks the service; clock gives the moments that age the answer.
    ServiceStatusCache(Query query, Clock clock);

    /// The kept answer when it is younger than 1.5 s; otherwise asks again (without holding the lock, so two
    /// callers may both ask and the later answer stays) and keeps the answer with the moment it arrived.
    [[nodiscard]] IpcResult<ServiceStatusData> get();
    void clear();

private:
    struct Entry {
        std::chrono::steady_clock::time_point arrived;
        IpcResult<ServiceStatusData> answer;
    };

    Query m_query;
    Clock m_clock;
    std::mutex m_mutex;
    std::optional<Entry> m_entry;
};

/// How long an answer stays fresh.
inline constexpr std::chrono::milliseconds service_status_cache_age { 1500 };

/// The process-wide cache (status asked with 1 s).
[[nodiscard]] IpcResult<ServiceStatusData> cached_service_status();
void clear_service_status_cache();

/// Ping with 3 s: the reply's data, or the error's display text.
[[nodiscard]] core::Expected<core::Json, std::string> ping_service();

/// The page's service-status answer.
struct ServiceStatusReport {
    bool available { false };
    std::uint32_t protocol_version { ipc::protocol_version };
    std::string service_version;
    bool elevated { false };
    std::string message;
    bool operator==(const ServiceStatusReport&) const = default;
};

/// Available with the service's values and "Quillmar Service is running", or unavailable with protocol version
/// 1, an empty version, not elevated and the error's display text.
[[nodiscard]] ServiceStatusReport make_service_status_report(const IpcResult<ServiceStatusData>& status);

/// The report of cached_service_status().
[[nodiscard]] ServiceStatusReport service_status_report();

/// {"available":..,"protocolVersion":..,"serviceVersion":..,"elevated":..,"message":..}, compact.
[[nodiscard]] std::string serialize_service_status_report(const ServiceStatusReport& report);

/// The page's elevation question: true when this process is elevated, else the service's flag from the cached
/// status, false when that is an error.
[[nodiscard]] bool elevation_answer();

} // namespace quillmar::ipc
