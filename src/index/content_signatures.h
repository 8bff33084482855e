// The content-signature table: which MIME type a file's first bytes announce, and which signatures belong to an
// extension. Deterministic byte tests only; text is never guessed at.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"

namespace quillmar::index {

/// Bytes that must appear at a fixed offset from the start of the data.
struct SignaturePart {
    std::uint32_t offset { 0 };
    std::string_view bytes;
};

/// One format: its MIME type, the lower-case extensions it is stored under (blank-separated), the byte parts that
/// must all match, and for formats inside a container (office documents inside zip) a test of the container's
/// contents.
struct ContentSignature {
    std::string_view mime_type;
    std::string_view extensions;
    std::array<SignaturePart, 2> parts;
    std::size_t part_count { 1 };
    bool (*refine)(core::Bytes data) { nullptr };

    std::span<const SignaturePart> used_parts() const { return { parts.data(), part_count }; }
};

/// The table, most specific formats first (a docx before the zip it is made of).
[[nodiscard]] std::span<const ContentSignature> content_signatures();

/// The first format of the table whose parts and container test match data, or none. Data shorter than a part's
/// end never matches it.
[[nodiscard]] const ContentSignature* detect_content_signature(core::Bytes data);

/// The MIME type of detect_content_signature, or none.
[[nodiscard]] std::optional<std::string_view> detect_mime_type(core::Bytes data);

/// The formats stored under an extension (without the dot; compared in ASCII lower case), in table order.
[[nodiscard]] std::vector<const ContentSignature*> signatures_for_extension(std::string_view extension);

/// Whether data begins with the byte parts of one of the extension's formats (container contents are not looked
/// at: a docx starts like a zip). None when the table knows no signature for the extension.
[[nodiscard]] std::optional<bool> starts_with_signature_of(std::string_view extension, core::Bytes data);

} // namespace quillmar::index
