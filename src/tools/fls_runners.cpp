// fls runs through the tool runner; the streamed listings live in fls_stream.cpp.
#include "tools/fls_runners.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "foundation/tool_location.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "tools/fls_runners_internal.h"
#include "tools/tool_arguments.h"

namespace quillmar::tools {

namespace {

core::Bytes as_bytes(std::string_view text)
{
    return core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

core::Result<void> replace_file(const std::filesystem::path& path, std::string_view content)
{
    if (path.has_parent_path())
        TRY_VOID(platform::create_folders(path.parent_path()));
    auto file = TRY(platform::OutputFile::create_beside(path.string()));
    TRY_VOID(file.write_all(as_bytes(content)));
    return file.commit();
}

// The deleted names of a whole volume from one recursive run (600 s; a non-zero exit is an error), its output
// decoded with U+FFFD for bad bytes.
AppResult<std::string> fls_volume_listing(
    const std::filesystem::path& fls_path, std::vector<std::string> arguments, std::string_view device)
{
    const ExternalTool tool = TRY(external_tool_at("fls", fls_path));
    TRY_VOID(append_fls_source(arguments, device));
    const ToolOutput output = TRY(run_tool_checked(tool, arguments, fls_volume_listing_limit));
    return core::utf8_lossy(output.standard_output);
}

// Gives the names of a whole-source listing the sizes and times of the body form, taken by address. The names stay
// the listing's: on NTFS the body form lists every file-name attribute and data stream as a name of its own. When
// this run fails, the names stand without sizes.
void apply_full_listing_sizes(const ExternalTool& tool, std::string_view source, std::vector<FlsEntry>& entries)
{
    // "/" is the mount point fls writes before every path.
    std::vector<std::string> arguments { "-r", "-m", "/" };
    if (!append_fls_source(arguments, source))
        return;
    const auto output = run_tool_checked(tool, arguments, fls_full_listing_limit);
    if (!output)
        return;
    apply_fls_body_times(entries, parse_fls_body_times(core::utf8_lossy(output->standard_output)));
}

} // namespace

std::optional<std::string> fls_inode_operand(const std::optional<std::string>& inode)
{
    if (!inode || inode->empty() || *inode == "0")
        return std::nullopt;
    return *inode;
}

AppResult<void> append_fls_source(std::vector<std::string>& arguments, std::string_view device)
{
    const ToolSource source = TRY(resolve_tool_source(device));
    append_source_arguments(arguments, source, SectorOffset {});
    return {};
}

AppResult<void> append_fls_inode(std::vector<std::string>& arguments, const std::optional<std::string>& inode)
{
    const auto operand = fls_inode_operand(inode);
    if (!operand)
        return {};
    if (!is_inode_argument(*operand))
        return core::failure(bad_inode_error("fls", *operand));
    arguments.push_back(*operand);
    return {};
}

AppResult<std::vector<FlsEntry>> fls_full_listing(
    const std::filesystem::path& fls_path, std::string_view source, const std::filesystem::path& log_path)
{
    const ExternalTool tool = TRY(external_tool_at("fls", fls_path));
    std::vector<std::string> arguments { "-r", "-p" };
    TRY_VOID(append_fls_source(arguments, source));
    const ToolOutput output = TRY(run_tool_checked(tool, arguments, fls_full_listing_limit));
    const std::string text = core::utf8_lossy(output.standard_output);
    if (auto written = replace_file(log_path, text); !written)
        return core::failure(AppError::io(written.error()));
    std::vector<FlsEntry> entries = parse_fls_output(text, "");
    apply_full_listing_sizes(tool, source, entries);
    return entries;
}

AppResult<std::vector<FlsEntry>> run_fls_full_listing(
    const std::optional<std::string>& configured_fls, std::string_view source, const std::filesystem::path& log_path)
{
    const auto located = foundation::locate_tool(configured_fls, foundation::fls_candidates);
    if (!located)
        return core::failure(AppError::tool_not_found("fls (The Sleuth Kit) — run scripts/download-tools.ps1"));
    return fls_full_listing(*located, source, log_path);
}

AppResult<std::vector<FlsEntry>> fls_list_fat(const std::filesystem::path& fls_path, std::string_view device)
{
    // The body form carries each name's size and times, which the imports keep; "/" is the mount point fls writes
    // before every path.
    const std::string text = TRY(fls_volume_listing(fls_path, { "-f", "fat", "-r", "-d", "-m", "/" }, device));
    return parse_fls_body_output(text);
}

AppResult<std::vector<FlsEntry>> fls_list_ntfs(const std::filesystem::path& fls_path, std::string_view device)
{
    // Not the body form: on NTFS it lists every file-name attribute and data stream as a name of its own.
    const std::string text = TRY(fls_volume_listing(fls_path, { "-f", "ntfs", "-r", "-p", "-d" }, device));
    return parse_fls_output(text, "");
}

void fls_exfat_modified_times(const std::filesystem::path& fls_path, std::string_view device,
    const std::optional<std::string>& inode, ToolTimeLimit limit, std::vector<FlsEntry>& entries)
{
    if (entries.empty())
        return;
    const auto tool = external_tool_at("fls", fls_path);
    if (!tool)
        return;
    // fls reads the word after -m as the prefix of the names it prints; "-d" here is that prefix.
    std::vector<std::string> arguments { "-f", "exfat", "-m", "-d" };
    if (!append_fls_source(arguments, normalize_volume_device_path(device)) || !append_fls_inode(arguments, inode))
        return;
    const auto output = run_tool(*tool, arguments, std::min(limit, fls_modified_times_limit));
    if (!output)
        return;
    apply_fls_body_times(entries, parse_fls_body_times(core::utf8_lossy(output->standard_output)));
}

AppResult<std::pair<std::string, std::string>> fls_resolve_dir_path(
    const std::filesystem::path& fls_path, std::string_view device, std::string_view folder_path, ToolTimeLimit limit)
{
    std::vector<std::string> segments;
    for (const auto segment : core::path_components(folder_path)) {
        if (segment.empty() || segment == "." || segment == "..")
            continue;
        segments.emplace_back(segment);
    }
    if (segments.empty())
        return core::failure(AppError::other("fls: 空目录路径"));

    std::optional<std::string> inode;
    std::string current;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        // A folder with deleted files inside is often a live one, so every entry is listed, not only the deleted.
        const FlsListing listing = TRY(fls_list_exfat_dir(fls_path, device, inode, false, limit, std::nullopt,
            current.empty() ? std::nullopt : std::optional<std::string>(current)));
        const FlsEntry* found = find_fls_child(listing.entries, segment);
        if (found == nullptr) {
            // In a listing fls did not finish, the folder may lie in the part it never printed.
            std::string text = fmt::format("fls: 未找到路径段 «{}»（已列出 {} 项）", segment, listing.entries.size());
            if (listing.end == FlsListingEnd::Cut)
                text += fmt::format(": {}", listing.cut_reason);
            return core::failure(AppError::other(std::move(text)));
        }
        const bool last = i + 1 == segments.size();
        if (!found->is_dir)
            return core::failure(AppError::other(
                last ? fmt::format("fls: «{}» 不是目录", segment) : fmt::format("fls: 路径段 «{}» 不是目录", segment)));
        current = current.empty() ? segment : current + "/" + segment;
        if (last)
            return std::pair { found->inode, current };
        inode = found->inode;
    }
    return core::failure(AppError::other("fls: 空目录路径"));
}

std::string fls_exfat_command_text(std::string_view device, const std::optional<std::string>& inode, bool deleted_only)
{
    std::string text = "fls -f exfat";
    if (deleted_only)
        text += " -d";
    text += " -p " + normalize_volume_device_path(device);
    if (const auto operand = fls_inode_operand(inode))
        text += " " + *operand;
    return text;
}

std::string fls_exfat_volume_command_text(std::string_view device)
{
    return "fls -f exfat -r -d -m / " + normalize_volume_device_path(device);
}

std::string normalize_rel_path(std::string_view text)
{
    std::string path(text);
    std::replace(path.begin(), path.end(), '\\', '/');
    path.erase(0, std::min(path.find_first_not_of('/'), path.size()));
    std::transform(path.begin(), path.end(), path.begin(), core::ascii_lower);
    return path;
}

} // namespace quillmar::tools
