// A synthetic scan result of realistic shape (folder tree, name and path lengths, deleted share), generated on the
// fly from a seed, and its writing into a task store through the tree writer the way the batch writers do it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "index/task_store.h"

namespace quillmar::bench {

struct SyntheticTaskShape {
    std::uint64_t file_count { 1'000'000 };
    std::uint32_t folder_count { 20'000 };
    double deleted_fraction { 0.3 };
    std::uint64_t seed { 20240102 };
    char drive { 'C' };
};

/// One generated file. The views stay valid until the next file is generated.
struct SyntheticFile {
    std::string_view folder; ///< the live folder's tree path, "/C/Users/..." (no trailing '/')
    std::string_view name;
    std::string_view extension;
    std::uint64_t size { 0 };
    bool deleted { false };
    std::uint64_t frn { 0 }; ///< file reference number, the inode of deleted files
};

class SyntheticTask {
public:
    explicit SyntheticTask(SyntheticTaskShape shape);

    const SyntheticTaskShape& shape() const { return m_shape; }
    /// Live folder tree paths; a folder's parent comes before it.
    const std::vector<std::string>& folders() const { return m_folders; }

    /// Calls visit(const SyntheticFile&) for every file, folder by folder, the same sequence on every call.
    template <typename Visit> void for_each_file(Visit&& visit) const
    {
        SyntheticFile file;
        std::string name;
        for (std::uint64_t i = 0; i < m_shape.file_count; ++i) {
            make_file(i, name, file);
            visit(file);
        }
    }

private:
    void make_file(std::uint64_t index, std::string& name, SyntheticFile& file) const;

    SyntheticTaskShape m_shape;
    std::vector<std::string> m_folders;
};

/// What writing a task produced.
struct WriteSummary {
    std::uint64_t live_files { 0 };
    std::uint64_t deleted_files { 0 };
};

/// Writes every file of the task into the store's task task_id: slices of 500 files, each with a new TreeWriter
/// (as the batch writers do); deleted files through add_deleted_file at "/Deleted/{drive}{folder}/{name}" with
/// their FRN as inode, live files through ensure_parent_dirs and upsert_in_task_index at their live path. The first
/// error ends the write.
[[nodiscard]] foundation::AppResult<WriteSummary> write_synthetic_task(
    index::TaskStore& store, const std::string& task_id, const SyntheticTask& task);

} // namespace quillmar::bench
