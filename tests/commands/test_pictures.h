// Small pictures made in memory for the preview tests, and the size of a Base64 PNG the preview answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/preview_image.h"

namespace quillmar::testing {

/// A PNG of one colour with that many channels (3: RGB, 4: RGBA).
[[nodiscard]] std::vector<std::uint8_t> png_picture(int width, int height, int channels = 3);
/// A PNG whose left half is red and right half blue.
[[nodiscard]] std::vector<std::uint8_t> png_halves(int width, int height);
/// A JPEG of a colour gradient.
[[nodiscard]] std::vector<std::uint8_t> jpeg_picture(int width, int height, int quality = 90);
/// A lossless WebP of one colour with alpha.
[[nodiscard]] std::vector<std::uint8_t> webp_picture(int width, int height);
/// A 1 × 1 GIF.
[[nodiscard]] std::vector<std::uint8_t> gif_picture();
/// A PNG signature and header chunk declaring width × height, padded with an ancillary chunk to total bytes.
[[nodiscard]] std::vector<std::uint8_t> png_header_declaring(
    std::uint32_t width, std::uint32_t height, std::size_t total);
/// The size of the PNG whose Base64 text the preview answered; 0 × 0 when it is none.
[[nodiscard]] commands::PixelSize size_of_base64_png(const std::string& base64);

/// The RGB pixel at x, y of the PNG whose Base64 text the preview answered.
struct Rgb {
    std::uint8_t red { 0 };
    std::uint8_t green { 0 };
    std::uint8_t blue { 0 };
    bool operator==(const Rgb&) const = default;
};
[[nodiscard]] Rgb pixel_of_base64_png(const std::string& base64, int x, int y);

} // namespace quillmar::testing
