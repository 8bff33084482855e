// Telling the volume's own structures in an fls listing.
#include "scan/fls_volume_structures.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/key_number.h"
#include "scan/fls_orphans.h"
#include "tools/tool_arguments.h"

namespace quillmar::scan {

namespace {

// NTFS keeps records 0 to 15 for its metadata files; the first file of the user's has record 16 or above.
constexpr std::uint64_t first_user_record = 16;
constexpr std::string_view metadata_folder = "$Extend";

// The record of an NTFS address ("128-128-1" gives 128): digits and '-' only, beginning with the record's digits,
// with at least one '-'. None for an address of another file system ("128") or a text that is no address.
std::optional<std::uint64_t> ntfs_record_of(std::string_view address)
{
    const std::size_t dash = address.find('-');
    if (dash == std::string_view::npos || !tools::is_inode_argument(address))
        return std::nullopt;
    return core::parse_key_number<std::uint64_t>(address.substr(0, dash));
}

} // namespace

bool is_volume_structure_entry(const tools::FlsEntry& entry)
{
    if (is_made_up_fls_name(entry.name))
        return true;
    const auto record = ntfs_record_of(entry.inode);
    if (!record)
        return false;
    if (*record < first_user_record)
        return true;
    const std::string path = tools::normalize_fls_path(entry.path.empty() ? entry.name : entry.path);
    return path.starts_with(metadata_folder)
        && (path.size() == metadata_folder.size() || path[metadata_folder.size()] == '/');
}

} // namespace quillmar::scan
