// A found picture made into the preview pane's image: decoded (PNG, JPEG, GIF, WebP), scaled to fit 480 × 480 with
// a triangle filter, and sent as PNG in Base64. Picture headers are outside input, so the declared size is checked
// before anything is decoded.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_reader.h"
#include "core/result.h"

namespace quillmar::commands {

/// The side of the square a preview image is scaled to fit.
constexpr std::uint32_t preview_box_pixels = 480;

/// Pictures larger than this are refused before they are decoded.
constexpr std::uint64_t max_preview_pixels = 64'000'000;

struct PixelSize {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(const PixelSize&) const = default;
};

/// The size a picture takes in the 480 × 480 box with its aspect kept: each side times min(480 / width, 480 /
/// height), rounded half away from zero, at least 1 (smaller pictures are enlarged).
[[nodiscard]] PixelSize fitted_preview_size(PixelSize picture);

/// The picture in data as a Base64 PNG of its fitted size (a 480 × 480 picture is not resampled). Errors are the
/// codec's texts: an unknown format, a picture above 64 megapixels (refused before decoding), a failed decode or
/// encode.
[[nodiscard]] core::Expected<std::string, std::string> render_preview_image(core::Bytes data);

} // namespace quillmar::commands
