// FAT items to index entries.
#include "scan/fat_entries.h"

namespace quillmar::scan {

// Gives one entry per item in the same order. The item's entry_address is not carried over, so
// index_fat_deleted_from_mirror collects the addresses from the items themselves.
std::vector<index::FatDeletedEntry> fat_deleted_entries(std::span<const fat::FatFoundItem> items)
{
    std::vector<index::FatDeletedEntry> entries;
    entries.reserve(items.size());
    for (const fat::FatFoundItem& item : items) {
        entries.push_back(index::FatDeletedEntry { item.path, item.size, item.first_cluster,
            static_cast<std::uint8_t>(item.orphan ? 1 : 0), static_cast<std::uint8_t>(item.folder ? 1 : 0) });
    }
    return entries;
}

} // namespace quillmar::scan
