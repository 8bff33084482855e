// The status request, its cache and the page's service answers.
#include "ipc/service_status.h"

#include "core/json_writer.h"
#include "platform/process_info.h"

namespace quillmar::ipc {

using std::chrono::milliseconds;

// Asks the service for its status and shapes the answer for the page. The report and the elevation
// question share one process-wide cache, so questions close together can be met by one request,
// while ping_service goes past the cache and sends its own. A failed status is kept like a good
// one and shows up as an unavailable report or as not elevated.
constexpr milliseconds cached_status_timeout { 1000 };
constexpr milliseconds ping_timeout { 3000 };

IpcResult<ServiceStatusData> query_service_status(milliseconds timeout)
{
    const core::Json data = TRY(pipe_request(StatusRequest {}, timeout));
    auto status = read_service_status_data(data);
    // Turns the reader's error into the client's error type, so callers handle an unreadable reply
    // like a failed request.
    if (!status)
        return core::failure(IpcClientError::protocol(status.error().message));
    return std::move(*status);
}

ServiceStatusCache::ServiceStatusCache(Query query, Clock clock)
    : m_query(std::move(query))
    , m_clock(std::move(clock))
{
}

IpcResult<ServiceStatusData> ServiceStatusCache::get()
{
    {
        std::lock_guard lock(m_mutex);
        // The comparison is strict: an answer aged 1499 ms is returned, one aged 1500 ms is asked
        // for again.
        if (m_entry && m_clock() - m_entry->arrived < service_status_cache_age)
            return m_entry->answer;
    }
    IpcResult<ServiceStatusData> answer = m_query();
    // Read after the query, so the time spent waiting does not count: after a 900 ms query the
    // answer still has its full 1500 ms.
    const auto arrived = m_clock();
    std::lock_guard lock(m_mutex);
    m_entry = Entry { arrived, answer };
    return answer;
}

void ServiceStatusCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entry.reset();
}

static ServiceStatusCache& process_status_cache()
{
    // Built at first use, which the language makes thread-safe, so there is no dependence on the
    // order of static initialisation.
    static ServiceStatusCache cache(
        [] { return query_service_status(cached_status_timeout); }, [] { return std::chrono::steady_clock::now(); });
    return cache;
}

IpcResult<ServiceStatusData> cached_service_status()
{
    return process_status_cache().get();
}

void clear_service_status_cache()
{
    process_status_cache().clear();
}

core::Expected<core::Json, std::string> ping_service()
{
    auto reply = pipe_request(PingRequest {}, ping_timeout);
    if (!reply)
        return core::failure(reply.error().display());
    return std::move(*reply);
}

ServiceStatusReport make_service_status_report(const IpcResult<ServiceStatusData>& status)
{
    if (!status)
        return ServiceStatusReport { false, protocol_version, {}, false, status.error().display() };
    return ServiceStatusReport { true, status->protocol_version, status->service_version, status->elevated,
        "Quillmar Service is running" };
}

ServiceStatusReport service_status_report()
{
    return make_service_status_report(cached_service_status());
}

std::string serialize_service_status_report(const ServiceStatusReport& report)
{
    std::string text;
    core::JsonWriter out(text);
    out.begin_object();
    out.bool_field("available", report.available);
    out.unsigned_field("protocolVersion", report.protocol_version);
    out.string_field("serviceVersion", report.service_version);
    out.bool_field("elevated", report.elevated);
    out.string_field("message", report.message);
    out.end_object();
    return text;
}

bool elevation_answer()
{
    // The local test comes first because it needs no request; only a process that is not elevated
    // may have to wait for the service.
    if (platform::process_is_elevated())
        return true;
    const auto status = cached_service_status();
    return status && status->elevated;
}

} // namespace quillmar::ipc
