// The text an index node keeps to find an exFAT file's data again: "exfat:[nc:|fat:]cluster[:offset]:size", or
// "exfat:{nc|fat}:cluster:offset:size:valid" for a file that wrote less than its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmar::exfat {

/// The fields of a parsed exFAT source key.
struct ExfatKeyFields {
    std::uint32_t first_cluster { 0 }; ///< 0 for the "exfat:0:" form
    std::uint32_t offset { 0 }; ///< bytes of the first cluster to skip
    std::uint64_t size { 0 }; ///< bytes of data
    bool no_fat_chain { false }; ///< true only for the marker "nc"
    /// Bytes of data the file wrote (its valid data length), below size; absent when the key does not say, or says
    /// size or more: then all of it.
    std::optional<std::uint64_t> valid_size {};

    bool operator==(const ExfatKeyFields&) const = default;
};

/// The fields of an exFAT key, or none when the text is not one (wrong prefix, missing or malformed numbers).
/// Numbers are decimal, one leading "+" allowed. A field after the size of the four-number form is the valid data
/// length; it and anything after it are ignored when they are not a number below the size, as keys written before
/// the valid length was kept never held one.
[[nodiscard]] std::optional<ExfatKeyFields> parse_exfat_source_key(std::string_view text);

} // namespace quillmar::exfat
