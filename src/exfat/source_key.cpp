// Parsing of exFAT source keys.
#include "exfat/source_key.h"

#include "core/key_number.h"

#include <vector>

namespace quillmar::exfat {

// Splits the key text at its colons and tells the forms apart by how many fields follow the
// optional marker: two are cluster and size, while three or more put an offset between them. A
// number that fails to parse rejects the whole key, except for the valid length, which is merely
// left out.
std::optional<ExfatKeyFields> parse_exfat_source_key(std::string_view text)
{
    constexpr std::string_view prefix = "exfat:";
    if (!text.starts_with(prefix))
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(prefix.size());
    while (true) {
        const auto colon = rest.find(':');
        // The piece after the last colon is stored before the loop ends, so there is at least one
        // field and fields[0] can be read even for a bare prefix.
        fields.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    ExfatKeyFields key;
    std::size_t index = 0;
    if (fields[0] == "nc" || fields[0] == "fat") {
        key.no_fat_chain = fields[0] == "nc";
        index = 1;
    }
    if (index >= fields.size())
        return std::nullopt;
    const auto cluster = core::parse_key_number<std::uint32_t>(fields[index++]);
    if (!cluster || index >= fields.size())
        return std::nullopt;
    key.first_cluster = *cluster;
    if (index + 1 < fields.size()) {
        const auto offset = core::parse_key_number<std::uint32_t>(fields[index]);
        const auto size = core::parse_key_number<std::uint64_t>(fields[index + 1]);
        if (!offset || !size)
            return std::nullopt;
        key.offset = *offset;
        key.size = *size;
        if (index + 2 < fields.size()) {
            const auto valid = core::parse_key_number<std::uint64_t>(fields[index + 2]);
            // For exfat:nc:5:0:100:60 the valid size is 60; with 100 in the last place it stays
            // absent and the key still parses.
            if (valid && *valid < key.size)
                key.valid_size = *valid;
        }
        return key;
    }
    const auto size = core::parse_key_number<std::uint64_t>(fields[index]);
    if (!size)
        return std::nullopt;
    key.size = *size;
    return key;
}

} // namespace quillmar::exfat
