/*
 * Checks Ed25519 signatures through OpenSSL and supplies the public key that the build defines as
 * hex text. The text is decoded on first use and kept, while the check takes its key as a
 * parameter and so works with any other key as well. Failures come back as text for the caller to
 * report.
 */
#include "app/update/signature.h"

#include <memory>

#include <openssl/evp.h>

#ifndef QUILLMAR_UPDATE_PUBLIC_KEY
#error "the build names the update signing key (QUILLMAR_UPDATE_PUBLIC_KEY)"
#endif

namespace quillmar::app {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<Ed25519PublicKey> parse_public_key(std::string_view hex)
{
    Ed25519PublicKey key {};
    // The exact length keeps the indexing below in range, and a prefix such as "0x" or a stray
    // space gets the text refused.
    if (hex.size() != key.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hex_digit(hex[2 * i]);
        const int low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31.
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

const Ed25519PublicKey& update_signing_key()
{
    static const Ed25519PublicKey key = [] {
        auto parsed = parse_public_key(QUILLMAR_UPDATE_PUBLIC_KEY);
        // The key is a build constant; a malformed one fails every check rather than any start.
        return parsed ? *parsed : Ed25519PublicKey {};
    }();
    return key;
}

core::Expected<void, std::string> verify_ed25519(
    const Ed25519PublicKey& key, std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature)
{
    if (signature.size() != 64)
        return core::failure("a signature has 64 bytes, this one " + std::to_string(signature.size()));
    // The deleters free the OpenSSL objects on each return path, early failures included.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> public_key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    if (!public_key)
        return core::failure(std::string("the signing key is not usable"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named, because Ed25519 does its own hashing. OpenSSL offers it only as a
    // one-shot check, so the whole message must be in memory.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1)
        return core::failure(std::string("the signature check could not be set up"));
    // Only 1 means a match; 0 and negative error results are refused alike.
    if (EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) != 1)
        return core::failure(std::string("the signature does not match"));
    return {};
}

} // namespace quillmar::app
