// Picture decoding with stb_image and libwebp, resampling with stb_image_resize, PNG encoding with stb_image_write.
#include "commands/preview_image.h"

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

struct Picture {
    PixelSize size;
    int channels { 0 };
    std::vector<std::uint8_t> pixels; ///< rows of width × channels bytes, no padding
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
        std::unique_ptr<std::uint8_t, decltype(&WebPFree)> pixels(
            WebPDecodeRGBA(data.data(), data.size(), &width, &height), &WebPFree);
        if (!pixels || width != static_cast<int>(size.width) || height != static_cast<int>(size.height))
            return core::failure(std::string("WebP decoding failed"));
        picture.channels = 4;
        picture.pixels.assign(pixels.get(), pixels.get() + std::size_t { size.width } * size.height * 4);
        return picture;
    }
    // The declared channel count is kept (grey, grey with alpha, RGB, RGBA), so the PNG stays as small as it can.
    if (channels < 1 || channels > 4)
        channels = 4;
    int width = 0;
    int height = 0;
    int ignored = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(data.data(), as_length(data), &width, &height, &ignored, channels), &stbi_image_free);
    if (!pixels)
        return core::failure(fmt::format("decoding failed: {}", stbi_failure_reason()));
    if (width != static_cast<int>(size.width) || height != static_cast<int>(size.height))
        return core::failure(std::string("decoded size differs from the declared size"));
    picture.channels = channels;
    picture.pixels.assign(
        pixels.get(), pixels.get() + std::size_t { size.width } * size.height * static_cast<std::size_t>(channels));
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

core::Expected<Picture, std::string> fitted(Picture picture)
{
    const PixelSize target = fitted_preview_size(picture.size);
    // A picture that already has its fitted size (480 × 480 among them) is kept as it is.
    if (target == picture.size)
        return picture;
    Picture scaled;
    scaled.size = target;
    scaled.channels = picture.channels;
    scaled.pixels.resize(std::size_t { target.width } * target.height * static_cast<std::size_t>(picture.channels));
    const int source_stride = static_cast<int>(picture.size.width) * picture.channels;
    const int target_stride = static_cast<int>(target.width) * picture.channels;
    if (!stbir_resize_uint8_generic(picture.pixels.data(), static_cast<int>(picture.size.width),
            static_cast<int>(picture.size.height), source_stride, scaled.pixels.data(), static_cast<int>(target.width),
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
            static_cast<int>(picture.size.height), picture.channels, picture.pixels.data(), stride))
        return core::failure(std::string("PNG encoding failed"));
    return core::base64_encode(png);
}

} // namespace quillmar::commands
