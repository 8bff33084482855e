// A volume listing split into folder layers and written layer by layer.
#include "scan/exfat_listing_layers.h"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "index/task_store.h"
#include "scan/scan_events.h"
#include "tools/fls_parser.h"

namespace quillmar::scan {

namespace {

using foundation::AppResult;
using namespace std::chrono_literals;

// The folders of a listing as a tree, each child list in the order the listing first reached the child.
class ListedFolderTree {
public:
    ListedFolderTree()
    {
        m_folders.emplace_back();
        m_by_path.emplace("", 0);
    }

    void add(tools::FlsEntry entry, std::string_view parent)
    {
        m_folders[folder(parent)].entries.push_back(std::move(entry));
    }

    // Breadth first from the root, skipping folders without entries of their own.
    std::vector<FlsListedFolder> take_level_by_level()
    {
        std::vector<FlsListedFolder> ordered;
        std::deque<std::size_t> queue { 0 };
        while (!queue.empty()) {
            Folder& folder = m_folders[queue.front()];
            queue.pop_front();
            queue.insert(queue.end(), folder.children.begin(), folder.children.end());
            if (!folder.entries.empty())
                ordered.push_back({ std::move(folder.path), std::move(folder.entries) });
        }
        return ordered;
    }

private:
    struct Folder {
        std::string path;
        std::vector<std::size_t> children;
        std::vector<tools::FlsEntry> entries;
    };

    // The folder at path, made with every folder above it that the tree does not hold yet. Recurses once per
    // segment; callers keep paths within the depth bound.
    std::size_t folder(std::string_view path)
    {
        if (const auto found = m_by_path.find(path); found != m_by_path.end())
            return found->second;
        const auto slash = path.rfind('/');
        const std::size_t parent = folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
        const std::size_t id = m_folders.size();
        m_folders.push_back({ std::string(path), {}, {} });
        m_folders[parent].children.push_back(id);
        m_by_path.emplace(std::string(path), id);
        return id;
    }

    std::vector<Folder> m_folders;
    index::TextMap<std::size_t> m_by_path;
};

std::size_t segment_count(std::string_view path)
{
    return path.empty() ? 0 : static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

} // namespace

std::vector<FlsListedFolder> split_fls_listing(
    std::vector<tools::FlsEntry> entries, std::size_t deepest, std::size_t& dropped)
{
    dropped = 0;
    ListedFolderTree tree;
    for (tools::FlsEntry& entry : entries) {
        const std::string path = tools::normalize_fls_path(entry.path.empty() ? entry.name : entry.path);
        const auto slash = path.rfind('/');
        const std::string_view parent
            = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
        if (segment_count(parent) > deepest) {
            ++dropped;
            continue;
        }
        tree.add(std::move(entry), parent);
    }
    return tree.take_level_by_level();
}

AppResult<std::uint64_t> import_fls_layers(ScanContext& context, const std::string& task_id,
    const FlsLayerImportPlan& plan, std::vector<FlsListedFolder> folders, FlsFolderCache& cache)
{
    std::uint64_t written = 0;
    const double count = static_cast<double>(std::max<std::size_t>(folders.size(), 1));
    for (std::size_t done = 0; done < folders.size(); ++done) {
        // The pause is waited out between layers; a cancel ends the layers (not the scan: its summaries follow).
        while (context.control.is_paused(task_id) && !context.control.is_cancelled(task_id))
            context.clock.sleep_for(200ms);
        if (context.control.is_cancelled(task_id))
            break;
        FlsLayerRequest layer;
        layer.drive_letter = plan.drive_letter;
        layer.folder_path = std::move(folders[done].path);
        layer.under_deleted_root = plan.under_deleted_root;
        const FlsLayerResult imported
            = TRY(import_listed_folder(context, task_id, layer, std::move(folders[done].entries), cache));
        written += imported.imported;
        emit_scan_progress(
            context, task_id, plan.band.map(static_cast<double>(done + 1) / count), "Enumerating directories...");
    }
    emit_scan_progress(context, task_id, plan.band.hi,
        fmt::format("Directory enumeration completed ({} items)", written), Persist::Yes);
    return written;
}

} // namespace quillmar::scan
