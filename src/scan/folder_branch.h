// What the file-system branches of the folder scan share: the folder they work on, and the small steps the folder
// scan hands each of them (the fls entries that lie below the folder, a tree writer under the store's lock).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "foundation/app_error.h"
#include "index/tree_writer.h"
#include "scan/scan_context.h"
#include "scan/store_access.h"
#include "tools/fls_parser.h"

namespace quillmar::scan {

/// One folder scan as a branch sees it.
struct FolderBranch {
    const std::string& task_id;
    std::string folder; ///< the drive form "X:\..." of the scanned folder
    char letter { 'C' }; ///< the folder's drive, upper-case
    bool deep { false };
    /// The folder limit: the engines' budget (NTFS, exFAT) and the number the time-limit texts show.
    std::chrono::seconds limit { 45 };
};

/// 120 s deep, 45 s quick.
[[nodiscard]] std::chrono::seconds folder_time_limit(bool deep);

/// The entry as a path on the branch's drive ("E:\Users/a.txt") when it is a file that lay below the folder; none
/// for folders and entries elsewhere.
[[nodiscard]] std::optional<std::string> fls_file_below(const FolderBranch& branch, const tools::FlsEntry& entry);

/// Takes the store's write lock (waiting; a poisoned lock throws ScanFault), makes a tree writer for the task,
/// makes sure its root "Scan Results" exists and hands the writer to add; add's result, or the root's error.
template <typename Add>
auto add_to_tree(ScanContext& context, const std::string& task_id, Add&& add)
    -> decltype(add(std::declval<index::TreeWriter&>()))
{
    auto guard = lock_store_for_scan(context.store);
    index::TreeWriter writer = index::new_tree_writer(*guard, task_id);
    TRY(writer.tree_root_node(index::scan_results_root_name));
    return add(writer);
}

} // namespace quillmar::scan
