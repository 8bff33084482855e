// Base64 encoding.
#include "core/base64.h"

namespace quillmar::core {

// Encodes in one pass: whole groups of three bytes become four characters each, then one or two
// leftover bytes are padded to a full group.
std::string base64_encode(Bytes bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // The exact final length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The first byte goes on top, then the 24 bits are cut into four 6-bit indexes: 0x4D 0x61
        // 0x6E gives 19, 22, 5, 46, which is "TWFu".
        const std::uint32_t group
            = (std::uint32_t { bytes[i] } << 16) | (std::uint32_t { bytes[i + 1] } << 8) | bytes[i + 2];
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        text.push_back(alphabet[(group >> 6) & 0x3F]);
        text.push_back(alphabet[group & 0x3F]);
    }
    const std::size_t left = bytes.size() - i;
    if (left == 0)
        return text;
    // One byte left gives two characters and "==", two bytes give three characters and "=".
    std::uint32_t group = std::uint32_t { bytes[i] } << 16;
    if (left == 2)
        group |= std::uint32_t { bytes[i + 1] } << 8;
    text.push_back(alphabet[(group >> 18) & 0x3F]);
    text.push_back(alphabet[(group >> 12) & 0x3F]);
    text.push_back(left == 2 ? alphabet[(group >> 6) & 0x3F] : '=');
    text.push_back('=');
    return text;
}

} // namespace quillmar::core
