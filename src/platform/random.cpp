// Random UUIDs from the kernel's random bytes.
#include "platform/random.h"

namespace quillmar::platform {

// Stamps the version and variant bits into 16 bytes and writes them as hex, high nibble first; the
// random variant passes on a failure to get bytes before any text is made.
std::string uuid_v4_text(std::array<std::uint8_t, 16> random_bytes)
{
    random_bytes[6] = static_cast<std::uint8_t>((random_bytes[6] & 0x0f) | 0x40);
    random_bytes[8] = static_cast<std::uint8_t>((random_bytes[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < random_bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[random_bytes[i] >> 4];
        text += digits[random_bytes[i] & 0x0f];
    }
    return text;
}

core::Result<std::string> random_uuid_v4()
{
    std::array<std::uint8_t, 16> bytes {};
    TRY_VOID(fill_random_bytes(bytes));
    return uuid_v4_text(bytes);
}

} // namespace quillmar::platform
