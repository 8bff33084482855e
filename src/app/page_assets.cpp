/*
 * Serves the page files from a table linked into the program. A request path is matched against
 * the table's keys, the matching entry is Brotli-decompressed into a new string, and the content
 * type follows from the ending of the key. Nothing is cached, so each request decompresses its
 * file again and the caller owns the bytes. The content security policy is built apart from this,
 * once, around the hash of the first-paint script.
 */
#include "app/page_assets.h"

#include <algorithm>
#include <cstdint>

#include <brotli/decode.h>

namespace quillmar::app {

// Defined in the generated table.
extern const PageAsset page_asset_table[];
extern const std::size_t page_asset_count;
extern const char first_paint_script_sha256[];

namespace {

std::string_view content_type_of(std::string_view key)
{
    if (key.ends_with(".html"))
        return "text/html; charset=utf-8";
    if (key.ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (key.ends_with(".css"))
        return "text/css; charset=utf-8";
    return "application/octet-stream";
}

} // namespace

std::span<const PageAsset> page_assets()
{
    return { page_asset_table, page_asset_count };
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr)
        return std::nullopt;
    std::string out;
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    // Starting with "needs more output" makes the loop run at least once. Truncated input ends it
    // with "needs more input" and damaged input with an error, and both are refused below.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[16384];
        std::uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder lowers available_out by what it wrote: with 6384 left of 16384, 10000 bytes
        // are appended.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Bytes left over after a complete stream are refused too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
        return std::nullopt;
    return out;
}

std::optional<ServedAsset> serve_page_asset(std::string_view path)
{
    if (path == "/")
        path = "/index.html";
    auto assets = page_assets();
    auto found = std::find_if(assets.begin(), assets.end(), [&](const PageAsset& asset) { return asset.key == path; });
    if (found == assets.end())
        return std::nullopt;
    auto body = brotli_decompress(found->compressed);
    if (!body)
        return std::nullopt;
    // The content type is a view of a string literal, so it stays valid however long the asset is
    // kept.
    return ServedAsset { std::move(*body), content_type_of(found->key) };
}

const std::string& page_content_security_policy()
{
    static const std::string policy = std::string("default-src 'self'; script-src 'self' 'sha256-")
        + first_paint_script_sha256 + "'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";
    return policy;
}

} // namespace quillmar::app
