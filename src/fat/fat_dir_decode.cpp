// Directory-entry decoding.
#include "fat/fat_dir_decode.h"

#include <algorithm>
#include <array>

#include "fat/fat_names.h"

namespace quillmar::fat {

namespace {

constexpr std::uint8_t deleted_mark = 0xE5;
// 0x05 stands for a first name byte of 0xE5; this scan counts it as deleted like 0xE5 itself.
constexpr std::uint8_t deleted_mark_kanji = 0x05;
// Together these bits are 0x0F, the same value as attribute_long_name, so long-name parts must be
// recognised before this mask is applied or they would be skipped as well.
constexpr std::uint8_t skipped_attributes
    = attribute_read_only | attribute_hidden | attribute_system | attribute_volume_label;

bool is_all_zero(core::Bytes entry)
{
    return std::all_of(entry.begin(), entry.end(), [](std::uint8_t byte) { return byte == 0; });
}

// Expects a full entry, as it reads up to byte 10 without checking the size.
bool is_deleted_short_entry(core::Bytes entry)
{
    if (entry[0] == deleted_mark || entry[0] == deleted_mark_kanji)
        return true;
    if (entry[0] != 0x00)
        return false;
    // A zero first byte normally ends a directory; names behind it that are neither zero nor erased flash are
    // the remains of deleted entries.
    return std::any_of(
        entry.begin() + 1, entry.begin() + 11, [](std::uint8_t byte) { return byte != 0x00 && byte != 0xFF; });
}

std::string deleted_short_name(core::Bytes entry)
{
    // Works on a copy, because the mark is replaced before decoding and the directory buffer must
    // stay as it was read.
    std::array<std::uint8_t, 11> name {};
    std::copy_n(entry.begin(), name.size(), name.begin());
    if (name[0] == deleted_mark || name[0] == deleted_mark_kanji)
        name[0] = '#';
    return decode_short_name(name);
}

} // namespace

std::vector<FatDirEntry> decode_fat_dir_entries(core::Bytes entries)
{
    std::vector<FatDirEntry> decoded;
    std::vector<core::Bytes> long_parts;
    // offset grows only after a full entry was left, so the subtraction cannot wrap. A buffer of
    // 100 bytes gives entries at 0, 32 and 64.
    for (std::size_t offset = 0; entries.size() - offset >= dir_entry_bytes; offset += dir_entry_bytes) {
        const core::Bytes entry = entries.subspan(offset, dir_entry_bytes);
        if (is_all_zero(entry))
            continue;
        const std::uint8_t attributes = entry[11];
        if (attributes == attribute_long_name) {
            long_parts.push_back(entry);
            continue;
        }

        const bool deleted = is_deleted_short_entry(entry);
        std::string name;
        if (!long_parts.empty()) {
            // Long-name parts are stored last part first, ahead of their short entry, so they are
            // reversed into reading order.
            std::reverse(long_parts.begin(), long_parts.end());
            name = decode_long_name(long_parts);
            if (name.empty() && deleted)
                name = deleted_short_name(entry);
        } else {
            name = deleted ? deleted_short_name(entry) : decode_short_name(entry.subspan(0, 11));
        }
        // Must happen before the skip below; otherwise the parts of a left-out entry would name
        // the next one.
        long_parts.clear();

        // Sanitising can change the name, so usability is judged on the result.
        name = sanitize_fat_name(name);
        if (is_unusable_name(name) || (attributes & skipped_attributes) != 0)
            continue;

        FatDirEntry out;
        out.name = std::move(name);
        out.attributes = attributes;
        // A high word of 1 and a low word of 5 give cluster 0x10005, or 65541.
        out.first_cluster = static_cast<std::uint32_t>(core::load_le(entry.data() + 20, 2) << 16)
            | static_cast<std::uint32_t>(core::load_le(entry.data() + 26, 2));
        out.size = static_cast<std::uint32_t>(core::load_le(entry.data() + 28, 4));
        out.deleted = deleted;
        out.offset_bytes = offset;
        decoded.push_back(std::move(out));
    }
    return decoded;
}

} // namespace quillmar::fat
