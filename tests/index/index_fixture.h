// A task store holding one task "task" and small helpers that put folders and files into its index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "index/task_store.h"
#include "index/tree_writer.h"

namespace quillmar::index::testing {

struct FileSpec {
    bool deleted { false };
    std::uint64_t size { 0 };
    std::string_view category { "other" };
    std::optional<std::string_view> name {}; ///< the path's leaf when absent
    std::optional<std::string_view> inode {};
};

class IndexFixture {
public:
    static constexpr std::string_view task_id = "task";

    IndexFixture()
        : store([] { return core::Result<std::string>(std::string(task_id)); })
    {
        EXPECT_TRUE(store.create_task("t", "quick", "volume", "C:"));
    }

    /// The folder at path with the chain above it below the root "Scan Results".
    std::uint32_t folder(std::string_view path)
    {
        TreeWriter writer(store, std::string(task_id));
        const auto id = writer.ensure_parent_dirs(path);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    std::uint32_t file(std::string_view path, FileSpec spec = {})
    {
        const auto [parent, leaf] = split_tree_path(path);
        const std::uint32_t parent_id = folder(parent);
        IndexItem item;
        item.has_parent = true;
        item.parent_id = parent_id;
        item.name = spec.name.value_or(std::string_view(leaf));
        item.path = path;
        item.size = spec.size;
        item.category = spec.category;
        item.deleted = spec.deleted;
        item.inode = spec.inode;
        const auto id = store.upsert_in_task_index(task_id, item);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    /// A deleted folder node at path.
    std::uint32_t deleted_folder(std::string_view path)
    {
        TreeWriter writer(store, std::string(task_id));
        const auto id = writer.add_deleted_folder(path, 0, std::nullopt);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    const TaskIndex& index() const { return **store.find_task_index(task_id); }

    TaskStore store;
};

} // namespace quillmar::index::testing
