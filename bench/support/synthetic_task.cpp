// The synthetic task's folder tree and files.
#include "support/synthetic_task.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "index/classification.h"
#include "index/tree_writer.h"

namespace quillmar::bench {

// SplitMix64: a fast, well-mixed generator whose output depends only on its input.
static std::uint64_t mix(std::uint64_t value)
{
    // The addition keeps input 0 from giving 0. Every step can be undone modulo 2^64, so different
    // inputs always give different outputs.
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

constexpr std::array<std::string_view, 40> folder_words
    = { "Documents", "Pictures", "Projects", "Downloads", "Music", "Videos", "Desktop", "AppData", "Local", "Roaming",
          "Microsoft", "Windows", "Temp", "Cache", "backup", "src", "include", "assets", "images", "reports",
          "invoices", "2019", "2020", "2021", "2022", "2023", "Holiday", "Family", "clients", "archive", "drafts",
          "final", "node_modules", "packages", "build", "Release", "config", "data", "logs", "Screenshots" };

constexpr std::array<std::string_view, 24> file_words = { "IMG", "DSC", "report", "invoice", "photo", "notes", "scan",
    "budget", "presentation", "meeting_minutes", "index", "main", "readme", "setup", "video", "track", "thumbnail",
    "contract", "letter", "summary", "data", "export", "backup", "draft" };

// "jpg" stands here twice, which gives it 2 of 20 picks, a tenth of the files.
constexpr std::array<std::string_view, 20> extensions = { "jpg", "jpg", "png", "docx", "pdf", "txt", "xlsx", "mp4",
    "mp3", "zip", "js", "cpp", "h", "json", "html", "dll", "log", "tmp", "mov", "cr2" };

// These become the first folders of a task, and every later folder descends from one of them.
constexpr std::array<std::string_view, 6> top_folders
    = { "Users", "Program Files", "Windows", "ProgramData", "Projects", "Data" };

SyntheticTask::SyntheticTask(SyntheticTaskShape shape)
    : m_shape(shape)
{
    m_folders.reserve(shape.folder_count);
    for (std::uint32_t i = 0; i < shape.folder_count; ++i) {
        // The added constant keeps the folders' inputs apart from those of make_file, which uses
        // the plain file index, for tasks of fewer than 0xF0000000 files.
        const std::uint64_t random = mix(shape.seed ^ (0xF0000000ULL + i));
        if (i < top_folders.size()) {
            m_folders.push_back(fmt::format("/{}/{}", shape.drive, top_folders[i]));
            continue;
        }
        // A parent among the recent folders gives chains of depth 4 to 10 with the bushiness of real trees.
        const std::uint32_t window = std::min<std::uint32_t>(i, 64);
        // Picks one of the last window folders: folder 6 gets a parent from 0 to 5, folder 100 one
        // from 36 to 99. The parent is always an earlier folder, so its path is already known.
        const std::uint32_t parent = i - 1 - static_cast<std::uint32_t>(random % window);
        std::string path = m_folders[parent];
        // A parent ten levels deep is exchanged for a top folder, so no folder path has more than
        // ten parts.
        if (std::count(path.begin(), path.end(), '/') > 9)
            path = m_folders[random % top_folders.size()];
        const std::string_view word = folder_words[(random >> 8) % folder_words.size()];
        // The index at the end keeps folder paths unique even when the same word is drawn twice
        // under one parent.
        path += fmt::format("/{}_{}", word, i);
        m_folders.push_back(std::move(path));
    }
}

void SyntheticTask::make_file(std::uint64_t index, std::string& name, SyntheticFile& file) const
{
    const std::uint64_t random = mix(m_shape.seed ^ index);
    // Spreads the files evenly in rising folder order. With 1,000,000 files and 20,000 folders,
    // files 0 to 49 fall into folder 0 and file 50 begins folder 1.
    const std::size_t folder = static_cast<std::size_t>(index * m_folders.size() / m_shape.file_count);
    file.folder = m_folders[folder];
    const std::string_view extension = extensions[random % extensions.size()];
    const std::string_view word = file_words[(random >> 8) % file_words.size()];
    // The caller's buffer is used again for each file, which is why the name view of the previous
    // file ends here.
    name.clear();
    fmt::format_to(std::back_inserter(name), "{}_{}.{}", word, (random >> 16) % 100000, extension);
    file.name = name;
    file.extension = extension;
    file.size = (random >> 24) % (64ULL << 20);
    // Compares the top 24 random bits with the fraction of 2^24: for 0.3, values up to 5,033,164
    // of 16,777,216 count as deleted.
    file.deleted = static_cast<double>((random >> 40) & 0xFFFFFF) < m_shape.deleted_fraction * 0x1000000;
    // Sequence number 1 in the top 16 bits and record numbers in steps of 7 from 40 on (40, 47,
    // 54), so no two files share a reference.
    file.frn = 0x0001000000000000ULL + index * 7 + 40;
}

foundation::AppResult<WriteSummary> write_synthetic_task(
    index::TaskStore& store, const std::string& task_id, const SyntheticTask& task)
{
    constexpr std::uint64_t slice = 500;
    WriteSummary summary;
    std::optional<index::TreeWriter> writer;
    std::uint64_t position = 0;
    std::string path;
    std::string inode;
    std::optional<foundation::AppError> failure;
    task.for_each_file([&](const SyntheticFile& file) {
        // for_each_file cannot be stopped, so after the first error the remaining files are
        // generated but skipped.
        if (failure)
            return;
        if (position++ % slice == 0) {
            writer.emplace(store, task_id);
            if (auto root = writer->tree_root_node(index::scan_results_root_name); !root) {
                failure = root.error();
                return;
            }
        }
        path.clear();
        if (file.deleted) {
            // "/C/Users/x" becomes the short form "/Deleted/C/Users/x", which lands under /C:/Deleted.
            path += "/Deleted";
            path += file.folder;
            path += '/';
            path += file.name;
            inode.clear();
            fmt::format_to(std::back_inserter(inode), "{}", file.frn);
            auto id = writer->add_deleted_file(path, std::nullopt, std::nullopt, file.size, inode, std::nullopt);
            if (!id)
                failure = id.error();
            ++summary.deleted_files;
            return;
        }
        // The parent folders have to exist before the file is stored, because the item refers to
        // its parent by id.
        auto parent = writer->ensure_parent_dirs(file.folder);
        if (!parent) {
            failure = parent.error();
            return;
        }
        path += file.folder;
        path += '/';
        path += file.name;
        index::IndexItem item;
        item.has_parent = true;
        item.parent_id = *parent;
        item.name = file.name;
        item.path = path;
        item.size = file.size;
        item.category = index::category_of_name(file.name);
        auto id = store.upsert_in_task_index(task_id, item);
        if (!id)
            failure = id.error();
        // Counted even if this insert failed; that does no harm, as the summary is returned only
        // when there was no failure.
        ++summary.live_files;
    });
    if (failure)
        return core::failure(std::move(*failure));
    return summary;
}

} // namespace quillmar::bench
