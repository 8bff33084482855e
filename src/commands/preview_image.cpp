// Picture decoding with stb_image and libwebp, resampling with stb_image_resize, PNG encoding with stb_image_write.
#include "commands/preview_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include "core/base64.h"
#include "core/checked_math.h"

namespace quillmar::commands {

namespace {

using RenderResult = core::Expected<std::string, std::string>;

// Pixel memory as the decoder that made it must free it: the decoders' own buffers are used as they come, without a
// copy of what may be a 64-megapixel picture.
using PixelBuffer = std::unique_ptr<std::uint8_t, void (*)(void*)>;

void free_own_pixels(void* pixels)
{
    delete[] static_cast<std::uint8_t*>(pixels);
}

PixelBuffer own_pixels(std::size_t bytes)
{
    return PixelBuffer(new std::uint8_t[bytes](), &free_own_pixels);
}

void free_stb_pixels(void* pixels)
{
    stbi_image_free(pixels);
}

struct Picture {
    PixelSize size;
    int channels { 0 };
    PixelBuffer pixels { nullptr, &free_own_pixels }; ///< rows of width × channels bytes, no padding
};

// RIFF, a length, then WEBP.
bool is_webp(core::Bytes data)
{
    static constexpr std::uint8_t riff[] = { 'R', 'I', 'F', 'F' };
    static constexpr std::uint8_t webp[] = { 'W', 'E', 'B', 'P' };
    return data.size() >= 12 && std::equal(riff, riff + 4, data.begin())
        && std::equal(webp, webp + 4, data.begin() + 8);
}

int as_length(core::Bytes data)
{
    // Previews decode at most a few kilobytes; anything beyond int is refused by the callers' caps long before.
    return data.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(data.size());
}

std::uint32_t u32_be(core::Bytes data, std::size_t offset)
{
    return (std::uint32_t { data[offset] } << 24) | (std::uint32_t { data[offset + 1] } << 16)
        | (std::uint32_t { data[offset + 2] } << 8) | data[offset + 3];
}

// A PNG names its size in its first chunk, IHDR: the signature (8 bytes), the chunk's length and type (8), then
// width and height big-endian. Read here so a huge declaration is refused by its numbers; the codec's own check
// stops far later, or with a text that does not say why.
std::optional<PixelSize> png_header_size(core::Bytes data)
{
    static constexpr std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    static constexpr std::uint8_t header_type[] = { 'I', 'H', 'D', 'R' };
    if (data.size() < 24 || !std::equal(signature, signature + 8, data.begin())
        || !std::equal(header_type, header_type + 4, data.begin() + 12))
        return std::nullopt;
    return PixelSize { u32_be(data, 16), u32_be(data, 20) };
}

core::Expected<void, std::string> check_pixel_count(PixelSize size)
{
    const auto pixels = core::checked_mul<std::uint64_t>(size.width, size.height);
    if (!pixels || *pixels > max_preview_pixels)
        return core::failure(
            fmt::format("image of {}x{} pixels is larger than 64 megapixels", size.width, size.height));
    return {};
}

core::Expected<PixelSize, std::string> declared_size(core::Bytes data, int* channels)
{
    if (const auto png = png_header_size(data))
        TRY_VOID(check_pixel_count(*png));
    int width = 0;
    int height = 0;
    if (is_webp(data)) {
        if (!WebPGetInfo(data.data(), data.size(), &width, &height))
            return core::failure(std::string("invalid WebP header"));
        *channels = 4;
    } else if (!stbi_info_from_memory(data.data(), as_length(data), &width, &height, channels)) {
        return core::failure(fmt::format("unsupported image format: {}", stbi_failure_reason()));
    }
    if (width <= 0 || height <= 0)
        return core::failure(std::string("image has no pixels"));
    const PixelSize size { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
    TRY_VOID(check_pixel_count(size));
    return size;
}

core::Expected<Picture, std::string> decode_picture(core::Bytes data)
{
    int channels = 0;
    const PixelSize size = TRY(declared_size(data, &channels));
    Picture picture;
    picture.size = size;
    if (is_webp(data)) {
        int width = 0;
        int height = 0;
        picture.pixels = PixelBuffer(WebPDecodeRGBA(data.data(), data.size(), &width, &height), &WebPFree);
        if (!picture.pixels || width != static_cast<int>(size.width) || height != static_cast<int>(size.height))
            return core::failure(std::string("WebP decoding failed"));
        picture.channels = 4;
        return picture;
    }
    // The declared channel count is kept (grey, grey with alpha, RGB, RGBA), so the PNG stays as small as it can.
    if (channels < 1 || channels > 4)
        channels = 4;
    int width = 0;
    int height = 0;
    int ignored = 0;
    picture.pixels = PixelBuffer(
        stbi_load_from_memory(data.data(), as_length(data), &width, &height, &ignored, channels), &free_stb_pixels);
    if (!picture.pixels)
        return core::failure(fmt::format("decoding failed: {}", stbi_failure_reason()));
    if (width != static_cast<int>(size.width) || height != static_cast<int>(size.height))
        return core::failure(std::string("decoded size differs from the declared size"));
    picture.channels = channels;
    return picture;
}

int alpha_channel_of(int channels)
{
    if (channels == 2)
        return 1;
    if (channels == 4)
        return 3;
    return STBIR_ALPHA_CHANNEL_NONE;
}

// Averages blocks of factor × factor pixels (those at the right and bottom edges over the pixels they hold). A large
// picture is first brought this way to at least twice its target size, so the triangle filter after it reads a few
// pixels per output pixel instead of a few hundred; the averaging keeps what a wide triangle would have kept.
Picture box_reduced(const Picture& picture, std::uint32_t factor)
{
    const std::size_t channels = static_cast<std::size_t>(picture.channels);
    const std::uint32_t width = (picture.size.width + factor - 1) / factor;
    const std::uint32_t height = (picture.size.height + factor - 1) / factor;
    Picture reduced;
    reduced.size = { width, height };
    reduced.channels = picture.channels;
    reduced.pixels = own_pixels(std::size_t { width } * height * channels);
    std::vector<std::uint32_t> sums(std::size_t { width } * channels);
    for (std::uint32_t out_y = 0; out_y < height; ++out_y) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::uint32_t first_row = out_y * factor;
        const std::uint32_t rows = std::min(factor, picture.size.height - first_row);
        for (std::uint32_t y = first_row; y < first_row + rows; ++y) {
            const std::uint8_t* pixel = picture.pixels.get() + std::size_t { y } * picture.size.width * channels;
            std::uint32_t x = 0;
            for (std::uint32_t out_x = 0; out_x < width; ++out_x) {
                std::uint32_t* sum = &sums[out_x * channels];
                for (const std::uint32_t block_end = std::min(x + factor, picture.size.width); x < block_end; ++x)
                    for (std::size_t c = 0; c < channels; ++c)
                        sum[c] += *pixel++;
            }
        }
        std::uint8_t* out = reduced.pixels.get() + std::size_t { out_y } * width * channels;
        for (std::uint32_t out_x = 0; out_x < width; ++out_x) {
            const std::uint32_t columns = std::min(factor, picture.size.width - out_x * factor);
            const std::uint32_t count = columns * rows;
            for (std::size_t c = 0; c < channels; ++c)
                out[out_x * channels + c] = static_cast<std::uint8_t>((sums[out_x * channels + c] + count / 2) / count);
        }
    }
    return reduced;
}

// The whole factor by which a picture may be averaged down and still be at least twice its target size.
std::uint32_t box_factor(PixelSize picture, PixelSize target)
{
    return std::min(picture.width / (2 * target.width), picture.height / (2 * target.height));
}

core::Expected<Picture, std::string> fitted(Picture picture)
{
    const PixelSize target = fitted_preview_size(picture.size);
    // A picture that already has its fitted size (480 × 480 among them) is kept as it is.
    if (target == picture.size)
        return picture;
    if (const std::uint32_t factor = box_factor(picture.size, target); factor >= 2)
        picture = box_reduced(picture, factor);
    Picture scaled;
    scaled.size = target;
    scaled.channels = picture.channels;
    scaled.pixels
        = own_pixels(std::size_t { target.width } * target.height * static_cast<std::size_t>(picture.channels));
    const int source_stride = static_cast<int>(picture.size.width) * picture.channels;
    const int target_stride = static_cast<int>(target.width) * picture.channels;
    if (!stbir_resize_uint8_generic(picture.pixels.get(), static_cast<int>(picture.size.width),
            static_cast<int>(picture.size.height), source_stride, scaled.pixels.get(), static_cast<int>(target.width),
            static_cast<int>(target.height), target_stride, picture.channels, alpha_channel_of(picture.channels), 0,
            STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr))
        return core::failure(std::string("resizing failed"));
    return scaled;
}

void append_png_bytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

PixelSize fitted_preview_size(PixelSize picture)
{
    if (picture.width == 0 || picture.height == 0)
        return { 1, 1 };
    const double box = preview_box_pixels;
    const double ratio = std::min(box / picture.width, box / picture.height);
    const auto side = [&](std::uint32_t length) {
        const double scaled = std::round(static_cast<double>(length) * ratio);
        return scaled < 1.0 ? std::uint32_t { 1 } : static_cast<std::uint32_t>(scaled);
    };
    return { side(picture.width), side(picture.height) };
}

RenderResult render_preview_image(core::Bytes data)
{
    Picture decoded = TRY(decode_picture(data));
    const Picture picture = TRY(fitted(std::move(decoded)));
    std::vector<std::uint8_t> png;
    const int stride = static_cast<int>(picture.size.width) * picture.channels;
    if (!stbi_write_png_to_func(&append_png_bytes, &png, static_cast<int>(picture.size.width),
            static_cast<int>(picture.size.height), picture.channels, picture.pixels.get(), stride))
        return core::failure(std::string("PNG encoding failed"));
    return core::base64_encode(png);
}

} // namespace quillmar::commands
