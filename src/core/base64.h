// Base64 text of bytes (RFC 4648, standard alphabet, "=" padding), as images travel to the page in data URLs.
#pragma once

#include <string>

#include "core/byte_reader.h"

namespace quillmar::core {

/// The Base64 text of bytes: four characters for every three bytes, the last group padded with "="; empty for no
/// bytes.
[[nodiscard]] std::string base64_encode(Bytes bytes);

} // namespace quillmar::core
