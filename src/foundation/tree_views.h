// The index nodes as the page receives them: TreeNodeView in tree listings, FolderEntryView in the nested
// folder tree. Written only, never read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_writer.h"

namespace quillmar::foundation {

struct TreeNodeView {
    std::int64_t id { 0 };
    std::string task_id;
    std::optional<std::int64_t> parent_id; ///< none for a node at the top of the tree (written null)
    std::string name;
    std::string tree_path;
    bool is_directory { false };
    std::int64_t size { 0 };
    std::optional<std::string> mime_type; ///< written null when none
    std::string category;
    bool deleted { false };
    std::optional<std::string> recoverable_path; ///< written null when none
    std::optional<std::string> inode; ///< written null when none
    bool has_deleted_children { false };
    std::uint32_t deleted_file_count { 0 };
    std::optional<std::string> recovery_source; ///< left out when none
    std::optional<double> recovery_score; ///< left out when none; a non-finite score is written null
};

/// Move-only, and destroyed without recursion, so that a tree of any depth can be built and dropped.
struct FolderEntryView {
    FolderEntryView() = default;
    FolderEntryView(FolderEntryView&&) noexcept = default;
    FolderEntryView& operator=(FolderEntryView&&) noexcept = default;
    FolderEntryView(const FolderEntryView&) = delete;
    FolderEntryView& operator=(const FolderEntryView&) = delete;
    ~FolderEntryView();

    std::int64_t id { 0 };
    std::string name;
    bool is_directory { false };
    std::int64_t size { 0 };
    bool deleted { false };
    std::optional<std::string> category; ///< left out when none
    bool has_deleted_children { false };
    std::uint32_t deleted_file_count { 0 };
    std::vector<FolderEntryView> children; ///< always written, [] when empty
};

/// Appends one TreeNodeView object.
void serialize_tree_node_view(core::JsonWriter& out, const TreeNodeView& view);

/// Appends one FolderEntryView object with its children. The tree is walked without recursion, so any depth
/// (an imported scan file is outside input) is written without exhausting the stack.
void serialize_folder_entry_view(core::JsonWriter& out, const FolderEntryView& view);

} // namespace quillmar::foundation
