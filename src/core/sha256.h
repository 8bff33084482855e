// SHA-256 over bytes fed in pieces, and its lower-case hexadecimal form, computed by OpenSSL's libcrypto.
#pragma once

#include "core/byte_reader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace quillmar::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// Incremental SHA-256: update() any number of times, then finish() once. After finish() the object starts over
/// as if new. Not copyable (it owns a digest context).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(Bytes bytes);
    [[nodiscard]] Sha256Digest finish();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    void reset();

    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
};

/// The digest as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string to_hex(const Sha256Digest& digest);

/// SHA-256 of bytes, as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(Bytes bytes);

} // namespace quillmar::core
