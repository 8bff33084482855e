// Test pictures through stb_image_write and libwebp.
#include "test_pictures.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/encode.h>

namespace quillmar::testing {

namespace {

// The write callback for stb_image_write, whose context is the output vector. The encoder may
// deliver its output in several pieces, so each is added at the end.
void append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Rows lie close together with no padding. The gradient gives all channels of a pixel the same
// value, its index modulo 251, so pixel 252 has the value 1. Otherwise each pixel is 0x40, 0x41,
// 0x42 and, with four channels, 0x43 as alpha.
std::vector<std::uint8_t> pixels(int width, int height, int channels, bool gradient)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height * channels);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = gradient ? static_cast<std::uint8_t>((i / channels) % 251)
                            : static_cast<std::uint8_t>(0x40 + i % channels);
    return image;
}

// Highest byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

} // namespace

std::vector<std::uint8_t> png_picture(int width, int height, int channels)
{
    std::vector<std::uint8_t> out;
    const auto image = pixels(width, height, channels, false);
    stbi_write_png_to_func(&append, &out, width, height, channels, image.data(), width * channels);
    return out;
}

std::vector<std::uint8_t> png_halves(int width, int height)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < image.size(); i += 3) {
        // i / 3 is the pixel's index and the remainder its column. With an odd width the right
        // half is the wider one: of 5 columns, 2 are red and 3 blue. Green is never set and stays
        // 0.
        const bool left = static_cast<int>((i / 3) % static_cast<std::size_t>(width)) < width / 2;
        image[i] = left ? 255 : 0;
        image[i + 2] = left ? 0 : 255;
    }
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(&append, &out, width, height, 3, image.data(), width * 3);
    return out;
}

std::vector<std::uint8_t> jpeg_picture(int width, int height, int quality)
{
    std::vector<std::uint8_t> out;
    // JPEG has no alpha, hence three channels.
    const auto image = pixels(width, height, 3, true);
    stbi_write_jpg_to_func(&append, &out, width, height, 3, image.data(), quality);
    return out;
}

std::vector<std::uint8_t> webp_picture(int width, int height)
{
    const auto image = pixels(width, height, 4, false);
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(image.data(), width, height, width * 4, &encoded);
    // The encoder allocates its own buffer, so the bytes are copied out before WebPFree gives it
    // back.
    std::vector<std::uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

std::vector<std::uint8_t> gif_picture()
{
    return { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
        0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
        0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B };
}

std::vector<std::uint8_t> png_header_declaring(std::uint32_t width, std::uint32_t height, std::size_t total)
{
    std::vector<std::uint8_t> out { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    // The length of the chunk's data: four bytes each for width and height and the five that
    // follow.
    put_u32_be(out, 13);
    for (const char c : std::string("IHDR"))
        out.push_back(static_cast<std::uint8_t>(c));
    put_u32_be(out, width);
    put_u32_be(out, height);
    for (const std::uint8_t byte : { 8, 2, 0, 0, 0 }) // 8-bit RGB, no interlace
        out.push_back(byte);
    put_u32_be(out, 0); // the CRC is not looked at before the size is refused
    // Signature, header chunk and CRC field take 33 bytes. A smaller total does not shorten them,
    // so the result is then 33 bytes long.
    while (out.size() < total)
        out.push_back(0);
    return out;
}

namespace {

// Collects six bits per character and gives out a byte once eight are there. "Zg==" has the values
// 25 and 32, together 1632 in 12 bits; shifted right by 4 that is 102, the letter f. The four bits
// left over are dropped. Decoding ends at the first character outside the alphabet, which includes
// the padding.
std::vector<std::uint8_t> base64_decoded(const std::string& base64)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : base64) {
        const auto value = alphabet.find(c);
        if (value == std::string::npos)
            break;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(group >> bits));
        }
    }
    return bytes;
}

} // namespace

commands::PixelSize size_of_base64_png(const std::string& base64)
{
    const std::vector<std::uint8_t> bytes = base64_decoded(base64);
    int width = 0;
    int height = 0;
    int channels = 0;
    // stb_image reads other formats as well, so the second signature byte is checked to turn away
    // a JPEG or a GIF. The length test comes first because that byte must exist.
    if (bytes.size() < 8 || bytes[1] != 'P'
        || !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels))
        return {};
    return { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
}

Rgb pixel_of_base64_png(const std::string& base64, int x, int y)
{
    const std::vector<std::uint8_t> bytes = base64_decoded(base64);
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks for three channels whatever the file holds, which is why the offset
    // below can count three bytes per pixel.
    stbi_uc* pixels
        = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 3);
    if (pixels == nullptr || x >= width || y >= height)
        return {};
    const stbi_uc* pixel = pixels + (static_cast<std::size_t>(y) * width + x) * 3;
    const Rgb rgb { pixel[0], pixel[1], pixel[2] };
    stbi_image_free(pixels);
    return rgb;
}

} // namespace quillmar::testing
