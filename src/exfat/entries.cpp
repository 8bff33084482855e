// Entry-set records, the file-name entry decoder, the item gate and the plausibility tests.
#include "exfat/entries.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "exfat/tree_paths.h"

namespace quillmar::exfat {

namespace {

// Turns decoded entry sets into found items and decides which are worth keeping. add_exfat_item is
// the gate: it checks a set against live data, builds its name and path, applies the scope and
// drops repeats. It knows only the live sets and paths recorded so far, so live entries have to be
// added before the candidates they should suppress. The plausibility tests serve the gate in
// strict mode and combine into exfat_item_plausible for finished items, while
// drop_shadowed_exfat_items compares the items of a whole list.
constexpr std::uint64_t max_plausible_size = 0x10000000;
constexpr std::size_t strict_item_limit = 16383;

// Counts neighbouring pairs, not runs: a\b\b\b gives 2.
std::size_t adjacent_repeats(const std::vector<std::string_view>& parts)
{
    std::size_t repeats = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].size() == parts[i + 1].size() && core::equals_ascii_insensitive(parts[i], parts[i + 1]))
            ++repeats;
    }
    return repeats;
}

std::string strip_trailing_separators(std::string_view text)
{
    while (!text.empty() && text.back() == '\\')
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::string_view exfat_status_text(ExfatItemStatus status)
{
    switch (status) {
    case ExfatItemStatus::Del:
        return "del";
    case ExfatItemStatus::Broken:
        return "broken";
    case ExfatItemStatus::Lost:
        return "lost";
    case ExfatItemStatus::Coil:
        return "coil";
    }
    return "del";
}

ExfatNamePart decode_exfat_name_entry(core::Bytes entry)
{
    ExfatNamePart part;
    if (entry.size() < 32)
        return part;
    std::uint8_t const type = entry[0];
    std::uint8_t const code = type & 0x7F;
    // These are 0x85, 0xC0 and 0xC1 with the in-use bit 0x80 cleared, so 0x41 is deleted and 0xC1
    // is not. A first unit stored as E5 00 marks the entry deleted whatever its type.
    const bool marked_by_type = (code == 0x05 || code == 0x40 || code == 0x41) && (type & 0x80) == 0;
    part.deleted = marked_by_type || (entry[2] == 0xE5 && entry[3] == 0x00);
    std::u16string units;
    // The name part holds up to 15 units, at offsets 2 to 30.
    for (std::size_t at = 2; at + 1 < 32; at += 2) {
        const auto unit = static_cast<char16_t>(core::load_le(entry.data() + at, 2));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    // Only leading markers go: 00E5 0061 0062 yields "ab", and a part made of markers alone
    // becomes empty.
    std::size_t skip = 0;
    while (skip < units.size() && (units[skip] == 0x0005 || units[skip] == 0x00E5))
        ++skip;
    part.name = core::utf16_to_utf8(std::u16string_view(units).substr(skip));
    return part;
}

bool ExfatFoundItems::is_live_path(std::string_view path) const
{
    // Must fold case exactly as add_live_path does, or live paths would go unrecognised.
    return !live_paths.empty() && live_paths.contains(core::ascii_to_upper(path));
}

void ExfatFoundItems::add_live_path(std::string_view path)
{
    live_paths.insert(core::ascii_to_upper(path));
}

bool exfat_is_former_set(const ExfatLiveSets& live, std::uint32_t first_cluster, std::uint64_t size, bool is_dir)
{
    const auto found = live.find(first_cluster);
    if (found == live.end())
        return false;
    // Size decides only between two files. With a live file of 4096 bytes at cluster 50, a deleted
    // one there of 4096 bytes is its former set and one of 9000 bytes is not.
    return found->second.is_dir || is_dir || found->second.size == size;
}

void add_exfat_item(const ExfatEntrySet& set, std::string_view parent_path, std::optional<std::string_view> scope,
    ExfatItemStatus status, ExfatFoundItems& found, const ExfatGeometry* geometry, bool strict,
    ExfatExclusion exclusion, ExfatItemOrigin origin)
{
    if (origin == ExfatItemOrigin::Residue && found.is_live_cluster(set.first_cluster))
        return;
    if (status == ExfatItemStatus::Del && !set.is_live()
        && found.is_former_set(set.first_cluster, set.size, set.is_dir))
        return;
    if (strict) {
        if (geometry == nullptr || status != ExfatItemStatus::Del || set.is_live() || !exfat_name_is_plausible(set.name)
            || !exfat_cluster_is_valid(*geometry, set.first_cluster))
            return;
        if (!set.is_dir && !exfat_size_is_plausible(*geometry, set.size))
            return;
        // The list can reach 16384 items before strict additions stop.
        if (found.items.size() > strict_item_limit)
            return;
        if (exclusion.active && set.is_dir && set.first_cluster == exclusion.cluster)
            return;
    } else if (set.is_dir && status != ExfatItemStatus::Del) {
        return;
    }

    std::string name = set.name;
    if (name.empty()) {
        // A nameless set at cluster 7 becomes Deleted_00000007 when stale, or exfat_lost_00000007
        // as a live set with status Lost. exfat_name_is_plausible refuses both prefixes, so a
        // made-up name cannot pass for a real one.
        name = set.stale ? fmt::format("Deleted_{:08}", std::max<std::uint32_t>(set.first_cluster, 2))
                         : fmt::format("exfat_{}_{:08}", exfat_status_text(status), set.first_cluster);
    }
    // Only the path uses this component; item.name keeps the decoded text.
    const auto component = core::safe_path_component(name);
    if (!component)
        return;
    std::string path = core::path_join(parent_path, *component);
    if (scope && !exfat_name_in_scope(path, *scope))
        return;
    if (origin == ExfatItemOrigin::Residue && found.is_live_path(path))
        return;
    // With neither cluster nor size there is no data to point at, so such a file is kept only as a
    // deleted entry.
    if (!strict && status != ExfatItemStatus::Del && set.first_cluster == 0 && set.size == 0 && !set.is_dir)
        return;
    // The same path with another cluster, size or status is a separate item.
    std::string key = fmt::format("{}|{}|{}|{}", path, set.first_cluster, set.size, exfat_status_text(status));
    if (!found.keys.insert(std::move(key)).second)
        return;

    ExfatFoundItem item;
    item.path = std::move(path);
    item.name = std::move(name);
    item.size = set.size;
    item.first_cluster = set.first_cluster;
    item.no_fat_chain = set.no_fat_chain;
    item.valid_size = set.valid_size;
    item.is_dir = set.is_dir;
    item.status = status;
    // Tests the set's own name, because the local one may be made up by now.
    item.named = !set.name.empty() && status != ExfatItemStatus::Lost;
    item.nameless = !item.named;
    found.items.push_back(std::move(item));
}

bool exfat_name_in_scope(std::string_view path, std::string_view scope)
{
    std::string const wanted = core::to_upper_full(strip_trailing_separators(scope));
    std::string const full = core::to_upper_full(strip_trailing_separators(core::utf8_lossy(path)));
    if (full == wanted)
        return true;
    // The separator test keeps D:\Docs\a out of the scope D:\Doc.
    return full.size() > wanted.size() && full.compare(0, wanted.size(), wanted) == 0 && full[wanted.size()] == '\\';
}

bool exfat_name_is_plausible(std::string_view name)
{
    std::string_view const trimmed = core::trim_white_space(name);
    // The limit counts UTF-8 bytes: 86 characters of three bytes each make 258 and are refused.
    if (trimmed.empty() || trimmed.size() > 255)
        return false;
    for (std::string_view const prefix : { "STREAM_", "exfat_", "Deleted_", "CARVE_" }) {
        if (trimmed.starts_with(prefix))
            return false;
    }
    for (const char c : trimmed) {
        if (c == '\0' || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\'
            || c == '|')
            return false;
    }
    return true;
}

bool exfat_path_is_plausible(std::string_view path)
{
    const auto parts = exfat_path_components(path);
    return parts.size() < 23 && adjacent_repeats(parts) < 2;
}

bool exfat_path_repeats_name(std::string_view path)
{
    std::string_view const name = core::path_file_name(path);
    const auto parent = core::path_parent(path);
    if (name.empty() || !parent)
        return false;
    std::string_view const parent_name = core::path_file_name(*parent);
    if (parent_name.empty() || !core::is_valid_utf8(name) || !core::is_valid_utf8(parent_name))
        return false;
    if (core::equals_ascii_insensitive(name, parent_name))
        return true;
    // One repeat anywhere is enough here, whereas exfat_path_is_plausible tolerates one.
    return adjacent_repeats(exfat_path_components(path)) > 0;
}

bool exfat_size_is_plausible(const ExfatGeometry& geometry, std::uint64_t size)
{
    if (size < 1 || size > max_plausible_size)
        return false;
    // From 2^52 on, the product below would wrap: 4096 * 2^52 is 2^64. Clusters of 4096 bytes
    // allow 16 MiB; from 65536 bytes up, the 256 MiB limit decides.
    if (geometry.cluster_size >= (std::uint64_t { 1 } << 52))
        return true;
    return size <= 4096 * geometry.cluster_size;
}

bool exfat_item_extent_plausible(const ExfatGeometry& geometry, const ExfatFoundItem& item)
{
    if (!exfat_cluster_is_valid(geometry, item.first_cluster))
        return false;
    if (exfat_path_components(item.path).size() > 48 || !exfat_path_is_plausible(item.path))
        return false;
    return item.is_dir || exfat_size_is_plausible(geometry, item.size);
}

bool exfat_item_plausible(const ExfatGeometry& geometry, const ExfatFoundItem& item)
{
    if (item.status != ExfatItemStatus::Del || !item.named || item.nameless || !exfat_name_is_plausible(item.name))
        return false;
    return exfat_item_extent_plausible(geometry, item);
}

void drop_shadowed_exfat_items(std::vector<ExfatFoundItem>& items, std::string_view scope_path)
{
    // Filled in a pass of its own, because a deeper copy may come before the direct one in the
    // list. Cluster and name must both match, so unrelated files that share a name survive.
    std::unordered_set<std::string> direct;
    const auto pair_key = [](const ExfatFoundItem& item) {
        return fmt::format("{}|{}", item.first_cluster, core::ascii_to_upper(item.name));
    };
    for (const ExfatFoundItem& item : items) {
        const auto parent = core::path_parent(item.path);
        if (!item.is_dir && parent && exfat_paths_equal(*parent, scope_path))
            direct.insert(pair_key(item));
    }
    std::erase_if(items, [&](const ExfatFoundItem& item) {
        if (item.is_dir)
            return exfat_path_repeats_name(item.path);
        auto const parent = core::path_parent(item.path);
        return parent && !exfat_paths_equal(*parent, scope_path) && direct.contains(pair_key(item));
    });
}

} // namespace quillmar::exfat
