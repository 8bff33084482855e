// The live view built from the raw $MFT.
#include "ntfs/live_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "ntfs/file_record.h"
#include "ntfs/record_names.h"

namespace quillmar::ntfs {

namespace {

constexpr std::uint64_t records_per_read = 4096;
constexpr std::uint64_t live_root_frn = 5;
constexpr std::uint32_t attribute_type_standard_information = 0x10;
constexpr std::uint32_t file_attribute_reparse_point = 0x400;
constexpr std::uint32_t attribute_type_reparse_point = 0xC0;
constexpr std::uint32_t reparse_tag_name_surrogate = 0x20000000;

// $STANDARD_INFORMATION holds the file attributes (u32) here; a $REPARSE_POINT value starts with its tag (u32).
constexpr std::size_t standard_information_file_attributes = 0x20;
constexpr std::size_t reparse_point_tag = 0x00;

// A link is a reparse point whose tag has the name-surrogate bit: the flag in $STANDARD_INFORMATION says there
// is one, the resident $REPARSE_POINT value starts with the tag.
bool is_name_surrogate(core::Bytes record)
{
    const auto info = resident_attr_value(record, attribute_type_standard_information);
    if (!info)
        return false;
    const auto attributes = core::read_u32_le(*info, standard_information_file_attributes);
    if (!attributes || (*attributes & file_attribute_reparse_point) == 0)
        return false;
    const auto reparse = resident_attr_value(record, attribute_type_reparse_point);
    if (!reparse)
        return false;
    const auto tag = core::read_u32_le(*reparse, reparse_point_tag);
    return tag && (*tag & reparse_tag_name_surrogate) != 0;
}

} // namespace

std::string fold_name(std::string_view name)
{
    const bool ascii
        = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return core::ascii_to_lower(name);
    return core::to_lower_full(name);
}

std::shared_ptr<const LiveVolumeView> LiveVolumeView::build(const MftReader& mft, char letter)
{
    auto view = std::make_shared<LiveVolumeView>();
    view->m_letter = core::ascii_upper(letter);
    std::uint64_t const total = mft.record_count();
    std::uint32_t const size = mft.record_size();
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t first = 0; first < total; first += records_per_read) {
        std::uint64_t const count = std::min(records_per_read, total - first);
        buffer.resize(static_cast<std::size_t>(count) * size);
        if (!mft.read_records_into(first, count, buffer))
            continue;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::span<std::uint8_t> record(buffer.data() + i * size, size);
            if (!has_file_signature(record) || (record_flags(record) & record_flag_in_use) == 0)
                continue;
            apply_fixup(record);
            auto names = read_file_name_attrs(record);
            if (names.empty())
                continue;
            std::uint64_t const n = first + i;
            const bool directory = (record_flags(record) & record_flag_directory) != 0;
            view->m_records[n]
                = LiveRecord { record_sequence_number(record), directory, directory && is_name_surrogate(record) };
            for (FileNamePair& pair : names) {
                // The root lists itself as its own parent.
                if (n == live_root_frn && pair.parent == n)
                    continue;
                view->m_by_folded_name.emplace(lookup_key(frn_of(pair.parent), fold_name(pair.name)), n);
                view->m_children[frn_of(pair.parent)].emplace_back(std::move(pair.name), n);
            }
        }
    }
    return view;
}

std::string LiveVolumeView::lookup_key(std::uint64_t directory, std::string_view folded_name)
{
    std::string key(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
        key[i] = static_cast<char>(directory >> (8 * i));
    key.append(folded_name);
    return key;
}

std::optional<std::uint64_t> LiveVolumeView::child_named(std::uint64_t directory, std::string_view name) const
{
    const auto found = m_by_folded_name.find(lookup_key(directory, fold_name(name)));
    if (found == m_by_folded_name.end())
        return std::nullopt;
    return found->second;
}

core::Result<FolderFileId> LiveVolumeView::resolve(std::string_view path) const
{
    const auto letter = core::drive_letter_of(core::trim_white_space(path));
    if (!letter || *letter != m_letter)
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: not on volume {}:", path, m_letter));
    const auto components = core::path_components(core::trim_white_space(path));
    std::uint64_t current = live_root_frn;
    for (std::size_t i = 1; i < components.size(); ++i) {
        const auto record = m_records.find(current);
        if (record == m_records.end() || !record->second.is_directory)
            return core::fail(core::ErrorCode::NotFound, fmt::format("{}: path not found", path));
        const auto child = child_named(current, components[i]);
        if (!child)
            return core::fail(core::ErrorCode::NotFound, fmt::format("{}: path not found", path));
        current = *child;
    }
    const auto record = m_records.find(current);
    if (record == m_records.end())
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: path not found", path));
    return FolderFileId { current | (std::uint64_t { record->second.sequence } << 48), current };
}

core::Result<std::vector<LiveChild>> LiveVolumeView::list(std::uint64_t directory_frn) const
{
    const auto record = m_records.find(directory_frn);
    if (record == m_records.end() || !record->second.is_directory)
        return core::fail(core::ErrorCode::NotFound, fmt::format("record {} is not a live directory", directory_frn));
    std::vector<LiveChild> listing;
    const auto children = m_children.find(directory_frn);
    if (children == m_children.end())
        return listing;
    for (const auto& [name, child] : children->second) {
        const auto child_record = m_records.find(child);
        if (child_record == m_records.end())
            continue;
        listing.push_back({ name, child, child_record->second.is_directory, child_record->second.is_link });
    }
    return listing;
}

} // namespace quillmar::ntfs
