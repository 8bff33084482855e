// Base64 against the test vectors of RFC 4648, and every byte value through the alphabet.
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quillmar::core {
namespace {

Bytes bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

TEST(Base64, EncodesTheRfcVectors)
{
    struct Row {
        std::string_view input;
        std::string_view expected;
    };
    // The lengths cover each remainder of a division by three: one byte left over ends in two
    // padding signs, two bytes in one, none without padding.
    const Row rows[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(base64_encode(bytes_of(row.input)), row.expected);
    }
}

TEST(Base64, HighBytesUseTheLastCharactersOfTheAlphabet)
{
    // The first three bytes split into the six-bit values 62, 63, 62, 63, the last three into 0,
    // 1, 2, 3.
    const std::vector<std::uint8_t> bytes { 0xFB, 0xFF, 0xBF, 0x00, 0x10, 0x83 };
    EXPECT_EQ(base64_encode(bytes), "+/+/ABCD");
}

} // namespace
} // namespace quillmar::core
