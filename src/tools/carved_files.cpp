// Collecting carved files: each kept file is classified by its name and its first bytes are read for its MIME type;
// files past the cap are counted from the listing alone.
#include "tools/carved_files.h"

#include <fmt/format.h>

#include "core/utf16.h"
#include "foundation/log.h"
#include "index/classification.h"
#include "tools/carve_output.h"

namespace quillmar::tools {

namespace {

constexpr std::string_view log_target = "vesko_lib::engine::orchestrator";

bool is_skipped_name(std::string_view name)
{
    // A name that is not UTF-8 cannot be told apart from carved output, so it is kept.
    return core::is_valid_utf8(name) && is_carving_report_name(name);
}

std::string relative_text(const std::string& path, const std::string& base)
{
    std::string relative = path;
    if (!base.empty() && path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/')
        relative = path.substr(base.size() + 1);
    relative = core::utf8_lossy(relative);
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    return relative;
}

std::string tree_path_of(
    std::optional<std::string_view> drive_prefix, std::string_view category_folder, const std::string& relative)
{
    if (!drive_prefix)
        return fmt::format("/Lost/{}/{}", category_folder, relative);
    std::string_view drive = *drive_prefix;
    while (!drive.empty() && drive.back() == ':')
        drive.remove_suffix(1);
    return fmt::format("/{}:/Lost/{}/{}", drive, category_folder, relative);
}

// The base without a trailing '/', as walked paths are joined to it.
std::string base_text(const std::filesystem::path& base_folder)
{
    std::string base = base_folder.string();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

void collect_below(const std::filesystem::path& folder, const std::string& base,
    std::optional<std::string_view> drive_prefix, CarvedCollection& collection)
{
    walk_output_files(folder, [&](const std::string& path, const platform::ListedEntry& entry) {
        if (is_skipped_name(entry.name))
            return;
        if (collection.files.size() >= carved_file_cap) {
            ++collection.left_out;
            return;
        }
        // The carving tool names each file by the format it found, so the name tells the kind as on every road.
        const index::FileCategory category = index::classify_by_extension(entry.name);
        CarvedFile file;
        file.tree_path = tree_path_of(drive_prefix, index::file_category_label(category), relative_text(path, base));
        file.disk_path = path;
        file.category = std::string(index::file_category_key(category));
        file.mime = index::sniff_mime_type(path);
        file.size = entry.size_bytes;
        collection.files.push_back(std::move(file));
    });
}

void log_left_out(const CarvedCollection& collection, const std::filesystem::path& base_folder)
{
    if (collection.left_out == 0)
        return;
    foundation::log_warn(log_target, "Collected {} carved files below {}; {} more left out", collection.files.size(),
        base_folder.string(), collection.left_out);
}

} // namespace

CarvedCollection collect_carved_files(const std::filesystem::path& folder, std::optional<std::string_view> drive_prefix)
{
    const std::filesystem::path folders[] = { folder };
    return collect_carved_files_below(folder, folders, drive_prefix);
}

CarvedCollection collect_carved_files_below(const std::filesystem::path& base_folder,
    std::span<const std::filesystem::path> result_folders, std::optional<std::string_view> drive_prefix)
{
    CarvedCollection collection;
    const std::string base = base_text(base_folder);
    for (const auto& folder : result_folders)
        collect_below(folder, base, drive_prefix, collection);
    log_left_out(collection, base_folder);
    return collection;
}

} // namespace quillmar::tools
