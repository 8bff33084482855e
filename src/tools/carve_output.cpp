// Measuring carving output: one descriptor-based walk that never follows links, shared by every measure.
#include "tools/carve_output.h"

#include "core/utf16.h"

namespace quillmar::tools {

namespace {

// Walks the folders below a path and derives counts, byte totals and lists of changed files from
// what it finds. walk_output_files starts the recursive walk_folder at depth 0, which hands
// regular files to a visitor and descends into folders. The stats and snapshot functions pass
// visitors that drop report names first, so they agree on which files count. Nothing is kept here
// between calls.
std::string join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

// Returns false once stop answered true.
bool walk_folder(
    const std::string& folder, std::size_t depth, const OutputFileVisitor& visit, const std::function<bool()>& stop)
{
    auto entries = platform::list_folder_entries(folder);
    // True, since false would end the whole walk over one unreadable folder.
    if (!entries)
        return true;
    for (const auto& entry : *entries) {
        if (stop && stop())
            return false;
        const std::string path = join(folder, entry.name);
        if (entry.kind == platform::EntryKind::File) {
            visit(path, entry);
            continue;
        }
        // The top folder has depth 0, so a folder at depth 64 is still listed but folders inside
        // it are passed over. A stopped inner walk returns false through each level.
        if (entry.kind == platform::EntryKind::Folder && depth < carve_walk_max_depth
            && !walk_folder(path, depth + 1, visit, stop))
            return false;
    }
    return true;
}

} // namespace

void walk_output_files(
    const std::filesystem::path& folder, const OutputFileVisitor& visit, const std::function<bool()>& stop)
{
    walk_folder(folder.string(), 0, visit, stop);
}

bool is_carving_report_name(std::string_view name)
{
    const std::string text = core::utf8_lossy(name);
    return text.ends_with(".log") || text == "report.xml";
}

FolderStats output_folder_stats(const std::filesystem::path& folder)
{
    FolderStats stats;
    walk_output_files(folder, [&](const std::string&, const platform::ListedEntry& entry) {
        if (is_carving_report_name(entry.name))
            return;
        ++stats.file_count;
        stats.total_bytes += entry.size_bytes;
    });
    return stats;
}

FolderStats output_folders_stats(std::span<const std::filesystem::path> folders)
{
    FolderStats total;
    for (const auto& folder : folders) {
        const FolderStats stats = output_folder_stats(folder);
        total.file_count += stats.file_count;
        total.total_bytes += stats.total_bytes;
    }
    return total;
}

std::vector<std::string> snapshot_output_files(KnownOutputFiles& known, const std::filesystem::path& folder)
{
    std::vector<std::string> changed;
    walk_output_files(folder, [&](const std::string& path, const platform::ListedEntry& entry) {
        if (is_carving_report_name(entry.name))
            return;
        const auto [place, inserted] = known.try_emplace(path, entry.size_bytes);
        // try_emplace keeps a known path's old size: after 100 bytes, 100 or 80 is not reported
        // and 100 stays, while 150 is reported and stored. A new file is reported even at 0 bytes.
        if (!inserted && entry.size_bytes <= place->second)
            return;
        place->second = entry.size_bytes;
        changed.push_back(path);
    });
    return changed;
}

} // namespace quillmar::tools
