// The update check's HTTP client on libcurl: HTTPS only, redirects included, certificates checked against the
// system's store, one time limit for the whole request. Each check and each install makes its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillmar::app {

struct HttpsOptions {
    std::chrono::seconds time_limit { 30 };
    /// Certificates to trust in place of the system's store (tests with a throwaway authority).
    std::optional<std::filesystem::path> ca_file;
};

/// Where a request failed: before an answer came, or while its body was taken.
enum class HttpsStage { Request, Body };

struct HttpsFailure {
    HttpsStage stage { HttpsStage::Request };
    std::string text;
};

/// Takes each piece of an answer's body as it arrives; a failure text stops the transfer.
using BodySink = std::function<std::optional<std::string>(std::string_view piece)>;

class HttpsClient {
public:
    /// The library's error text when no client can be made.
    [[nodiscard]] static core::Expected<HttpsClient, std::string> create(HttpsOptions options);
    ~HttpsClient();
    HttpsClient(HttpsClient&&) noexcept;
    HttpsClient& operator=(HttpsClient&&) = delete;

    /// GETs url, handing the body of a 2xx answer to sink (another answer's body is dropped); the final status.
    [[nodiscard]] core::Expected<long, HttpsFailure> get(const std::string& url, const BodySink& sink);

private:
    struct Handle;
    HttpsClient(std::unique_ptr<Handle> handle, HttpsOptions options);

    std::unique_ptr<Handle> m_handle;
    HttpsOptions m_options;
};

} // namespace quillmar::app
