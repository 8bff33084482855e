// The Recycle Bin walk.
#include "ntfs/recycle_bin.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "ntfs/live_view.h"
#include "ntfs/recycle_info.h"
#include "ntfs/scope_path.h"
#include "platform/device_paths.h"
#include "platform/file_handle.h"
#include "platform/folder_listing.h"

namespace quillmar::ntfs {

namespace {

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_info_file_name(std::string_view name)
{
    if (name.size() < 2 || !core::is_valid_utf8(name))
        return false;
    std::string const upper = is_ascii(name) ? core::ascii_to_upper(name) : core::to_upper_full(name);
    return upper.starts_with("$I");
}

// The name after its first two characters (code points: the second may be a letter whose capital is 'I').
std::string_view after_two_characters(std::string_view name)
{
    std::size_t position = 0;
    for (int i = 0; i < 2 && position < name.size(); ++i)
        (void)core::next_code_point(name, position);
    return name.substr(position);
}

core::Result<std::vector<std::uint8_t>> read_info_file(const std::string& path)
{
    platform::FileHandle file = TRY(platform::FileHandle::open_read_only(path));
    std::size_t const size
        = static_cast<std::size_t>(std::min<std::uint64_t>(file.size_bytes(), recycle_info_max_bytes));
    return file.read_vector_at(0, size);
}

// The "$R" partner among the folder's entries: a file or folder of that name, or, since the bin's names were made
// on a system that ignores letter case, of that name in another case. Links are no partners.
const platform::ListedEntry* find_partner(const std::vector<platform::ListedEntry>& siblings, std::string_view name)
{
    auto is_data = [](const platform::ListedEntry& entry) {
        return entry.kind == platform::EntryKind::File || entry.kind == platform::EntryKind::Folder;
    };
    for (const platform::ListedEntry& entry : siblings) {
        if (is_data(entry) && entry.name == name)
            return &entry;
    }
    std::string const folded = fold_name(name);
    for (const platform::ListedEntry& entry : siblings) {
        if (is_data(entry) && fold_name(entry.name) == folded)
            return &entry;
    }
    return nullptr;
}

class BinWalk {
public:
    std::vector<RecycleBinItem> items;

    void folder(const std::string& path, int depth)
    {
        auto entries = platform::list_folder_entries(path);
        if (!entries)
            return;
        // The file system's own order changes from copy to copy; by name, the items come in the same order each run.
        std::sort(entries->begin(), entries->end(),
            [](const platform::ListedEntry& a, const platform::ListedEntry& b) { return a.name < b.name; });
        for (const platform::ListedEntry& entry : *entries) {
            std::string const child = path + "/" + entry.name;
            // Sockets, pipes and devices are left alone: opening a pipe would wait for a writer forever.
            if (entry.kind == platform::EntryKind::File)
                file(path, *entries, entry.name, child);
            else if (entry.kind == platform::EntryKind::Folder && depth + 1 < recycle_bin_walk_depth)
                folder(child, depth + 1);
        }
    }

private:
    void file(const std::string& parent, const std::vector<platform::ListedEntry>& siblings, const std::string& name,
        const std::string& path)
    {
        if (!is_info_file_name(name))
            return;
        const auto bytes = read_info_file(path);
        if (!bytes)
            return;
        auto deleted = decode_recycle_info(*bytes);
        if (!deleted)
            return;
        const platform::ListedEntry* partner = find_partner(siblings, fmt::format("$R{}", after_two_characters(name)));
        if (partner == nullptr)
            return;
        std::string data = parent + "/" + partner->name;
        if (!m_keys.insert(fmt::format("{}|{}", data, *deleted)).second)
            return;
        items.push_back(RecycleBinItem { std::move(data), std::move(*deleted) });
    }

    std::unordered_set<std::string> m_keys;
};

} // namespace

std::vector<RecycleBinItem> recycle_bin_scan(char letter, const platform::DriveTable& table)
{
    const auto root = platform::windows_path_to_native(fmt::format("{}:\\$Recycle.Bin", letter), table);
    if (!root)
        return {};
    const auto entry = platform::describe_entry(*root);
    if (!entry || entry->kind != platform::EntryKind::Folder)
        return {};
    BinWalk walk;
    walk.folder(*root, 0);
    return std::move(walk.items);
}

std::vector<RecycleBinItem> recycle_bin_scan(char letter)
{
    return recycle_bin_scan(letter, *platform::current_drive_table());
}

std::vector<RecycleBinItem> recycle_items_under(const std::vector<RecycleBinItem>& items, std::string_view folder)
{
    std::vector<RecycleBinItem> under;
    for (const RecycleBinItem& item : items) {
        if (path_is_under(item.deleted_path, folder))
            under.push_back(item);
    }
    return under;
}

std::vector<RecycleBinItem> recycle_bin_items(std::string_view scope)
{
    const auto letter = platform::drive_letter_of_path(scope);
    if (!letter)
        return {};
    return recycle_items_under(recycle_bin_scan(*letter), scope);
}

} // namespace quillmar::ntfs
