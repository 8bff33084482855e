/*
 * Performs blocking GET requests on one libcurl handle that the client owns and reuses. For each
 * request get sets the handle up afresh and runs it, while libcurl passes the body piece by piece
 * to take_body, which forwards it to the caller's sink. A Transfer on get's stack links the two:
 * the callback records there what happened, and get reads it afterwards to tell a sink failure, a
 * broken body and a failed request apart. As the handle is shared, a client must not run two
 * requests at once.
 */
#include "app/update/https_client.h"

#include <mutex>

#include <curl/curl.h>

namespace quillmar::app {

struct HttpsClient::Handle {
    CURL* curl { nullptr };
    ~Handle()
    {
        if (curl != nullptr)
            curl_easy_cleanup(curl);
    }
};

namespace {

struct Transfer {
    CURL* curl;
    const BodySink* sink;
    std::optional<std::string> sink_failure;
    bool body_started { false };
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Only a successful answer's body is the caller's; an error page is read and dropped.
    long status = 0;
    // The status is already known when body bytes arrive. For a 404 the full length is still
    // returned, because a smaller count would make libcurl abort; the request then ends normally
    // and get returns 404.
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return length;
    transfer.body_started = true;
    if (auto failure = (*transfer.sink)(std::string_view(data, length))) {
        transfer.sink_failure = std::move(*failure);
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    return length;
}

} // namespace

HttpsClient::HttpsClient(std::unique_ptr<Handle> handle, HttpsOptions options)
    : m_handle(std::move(handle))
    , m_options(std::move(options))
{
}

// Defaulted here, where Handle is complete, because the unique_ptr must be able to delete it.
HttpsClient::~HttpsClient() = default;
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;

core::Expected<HttpsClient, std::string> HttpsClient::create(HttpsOptions options)
{
    static std::once_flag global_init;
    static CURLcode init_result = CURLE_OK;
    // The library is initialised once per process, whichever thread comes first. The result is
    // kept, so after a failure each later create reports the same error.
    std::call_once(global_init, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init_result != CURLE_OK)
        return core::failure(std::string(curl_easy_strerror(init_result)));
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr)
        return core::failure(std::string("the HTTP library could not make a request handle"));
    return HttpsClient(std::move(handle), std::move(options));
}

core::Expected<long, HttpsFailure> HttpsClient::get(const std::string& url, const BodySink& sink)
{
    CURL* curl = m_handle->curl;
    // Options set by an earlier get point to that call's locals, such as its error buffer and
    // Transfer, so they are cleared before the handle is used again.
    curl_easy_reset(curl);
    Transfer transfer { curl, &sink, std::nullopt, false };
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(m_options.time_limit.count()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host being contacted, on top of the chain
    // check above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_options.ca_file)
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_options.ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    // Looked at before the result, because a stop by the sink also shows up as a write error, and
    // libcurl's general text would hide the sink's own.
    if (transfer.sink_failure)
        return core::failure(HttpsFailure { HttpsStage::Body, std::move(*transfer.sink_failure) });
    if (result != CURLE_OK) {
        std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
        // A failure once the answer's body was flowing (a cut connection, the time limit) is one of taking the body.
        return core::failure(
            HttpsFailure { transfer.body_started ? HttpsStage::Body : HttpsStage::Request, std::move(text) });
    }
    // An answer of any status counts as success here, so the caller must check for 2xx itself.
    // After redirects this is the status of the last answer.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

} // namespace quillmar::app
