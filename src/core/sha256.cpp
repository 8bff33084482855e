// SHA-256 through libcrypto's EVP interface.
#include "core/sha256.h"

#include <cassert>
#include <new>

#include <openssl/evp.h>

namespace quillmar::core {

// Hashes bytes through one libcrypto digest context that the object owns and frees. The
// constructor initialises the context, update() feeds it, and finish() takes the digest out and
// initialises it again for the next message. A moved-from object holds no context, so it may only
// be assigned to or destroyed.
void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        throw std::bad_alloc();
    reset();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::reset()
{
    // Initialising a SHA-256 context only fails when the digest is missing from libcrypto or memory runs out.
    if (EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

void Sha256::update(Bytes bytes)
{
    // An empty view may carry a null data pointer, and hashing no bytes changes nothing, so
    // libcrypto is not called.
    if (bytes.empty())
        return;
    const int updated = EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size());
    assert(updated == 1 && "SHA-256 update of an initialised context cannot fail");
    (void)updated;
}

Sha256Digest Sha256::finish()
{
    Sha256Digest digest {};
    unsigned int length = 0;
    const int finished = EVP_DigestFinal_ex(m_context.get(), digest.data(), &length);
    assert(finished == 1 && length == digest.size() && "SHA-256 final of an initialised context cannot fail");
    (void)finished;
    // A finalised context accepts no more data until it is initialised again.
    reset();
    return digest;
}

std::string to_hex(const Sha256Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // High nibble first: 0xA7 gives "a7".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string sha256_hex(Bytes bytes)
{
    Sha256 hasher;
    hasher.update(bytes);
    return to_hex(hasher.finish());
}

} // namespace quillmar::core
