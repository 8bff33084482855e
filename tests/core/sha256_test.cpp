/*
 * Compares SHA-256 digests with known values and then checks that the way the input is cut up
 * makes no difference. The one-shot sha256_hex serves as the reference for the incremental path of
 * update and finish.
 */
#include "core/sha256.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

// Passes on the text's own storage as pointer and length, so the text must outlive the result.
Bytes as_bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// Lengths around the padding edges: 55 bytes fit one block with the length, 56 and 64 need a second one.
TEST(Sha256, KnownDigests)
{
    struct Row {
        const char* name;
        std::string input;
        const char* digest;
    };
    // Padding adds one marker byte and an eight-byte length: 55 + 1 + 8 is exactly 64, whereas 56
    // + 1 + 8 is 65 and spills over.
    const Row rows[] = {
        { "empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { "55 bytes", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { "56 bytes", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
        { "64 bytes", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { "a million", std::string(1'000'000, 'a'),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sha256_hex(as_bytes(row.input)), row.digest);
    }
}

TEST(Sha256, PiecesGiveTheSameDigestAsOneUpdate)
{
    std::vector<std::uint8_t> data(1000);
    // The bytes repeat after 256 steps, so neighbouring 64-byte blocks differ and a swapped or
    // doubled block would change the digest.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::string whole = sha256_hex(data);
    // 63, 64 and 65 lie around the block size; 999 leaves a last piece of one byte, which the min
    // below cuts to fit.
    for (const std::size_t piece : { 1u, 3u, 63u, 64u, 65u, 999u }) {
        SCOPED_TRACE(piece);
        Sha256 hasher;
        for (std::size_t offset = 0; offset < data.size(); offset += piece)
            hasher.update(Bytes(data).subspan(offset, std::min(piece, data.size() - offset)));
        EXPECT_EQ(to_hex(hasher.finish()), whole);
        // Having finished once, the hasher must give the digest of empty input.
        EXPECT_EQ(to_hex(hasher.finish()), sha256_hex({})) << "finish starts over";
    }
}

} // namespace
} // namespace quillmar::core
