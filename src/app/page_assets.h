// The four page files compiled into the program, Brotli-compressed, and the content security policy sent with
// them. Both transports serve the page from here and from nowhere else: no file of the disk is ever served.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmar::app {

struct PageAsset {
    std::string_view key; ///< the request path, "/index.html"
    std::span<const unsigned char> compressed;
};

/// Every embedded page file, in build order (generated).
[[nodiscard]] std::span<const PageAsset> page_assets();

/// A page file served: its bytes and their content type.
struct ServedAsset {
    std::string body;
    std::string_view content_type;
};

/// The file for a request path ("/" reads as "/index.html"); none for any other path, or when its bytes do not
/// decompress.
[[nodiscard]] std::optional<ServedAsset> serve_page_asset(std::string_view path);

/// The Brotli stream decompressed; none when it is damaged or truncated.
[[nodiscard]] std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed);

/// The policy both transports send with every page file: same-origin everything, and of inline scripts only the
/// first-paint script, by its SHA-256.
[[nodiscard]] const std::string& page_content_security_policy();

} // namespace quillmar::app
