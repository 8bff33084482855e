// Fat32SourceKey writing and parsing.
#include "fat/fat_source_key.h"

#include "core/key_number.h"
#include "index/batch_writers.h"

namespace quillmar::fat {

// Turns a cluster and size into the index's text key and back; writing is left to the index
// module, while parsing gives a result only if both numbers can be read.
std::string format_fat32_source_key(std::uint32_t first_cluster, std::uint64_t size)
{
    return index::fat32_source_key(first_cluster, size);
}

std::optional<Fat32KeyFields> parse_fat32_source_key(std::string_view key)
{
    constexpr std::string_view key_prefix = "fat32:";
    if (key.size() <= 5 || !key.starts_with(key_prefix))
        return std::nullopt;
    const std::string_view rest = key.substr(key_prefix.size());
    // The key fat32:5:1024 leaves 5:1024, which splits at index 1 into cluster 5 and size 1024.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto cluster = core::parse_key_number<std::uint32_t>(rest.substr(0, colon));
    const auto size = core::parse_key_number<std::uint64_t>(rest.substr(colon + 1));
    if (!cluster || !size)
        return std::nullopt;
    return Fat32KeyFields { *cluster, *size };
}

} // namespace quillmar::fat
