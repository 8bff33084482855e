// Result folders are found by name in the working folder's own listing; links are never taken for them.
#include "tools/carve_results.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/key_number.h"
#include "platform/folder_listing.h"

namespace quillmar::tools {

namespace {

// The sort key: 0 for the output folder itself, n + 1 for "name.n"; none for any other name.
std::optional<std::uint64_t> result_number(std::string_view name, std::string_view output_name)
{
    if (name == output_name)
        return 0;
    // The + 2 demands a character after the dot, so digits is never empty when front() is called:
    // for "out", the name "out." is refused and "out.1" goes on.
    if (!name.starts_with(output_name) || name.size() < output_name.size() + 2 || name[output_name.size()] != '.')
        return std::nullopt;
    const std::string_view digits = name.substr(output_name.size() + 1);
    if (digits.front() == '+')
        return std::nullopt;
    const auto number = core::parse_key_number<std::uint64_t>(digits);
    // The largest number is refused because adding 1 would wrap it to 0, the key of the output
    // folder itself.
    if (!number || *number == UINT64_MAX)
        return std::nullopt;
    return *number + 1;
}

} // namespace

std::vector<std::filesystem::path> photorec_result_dirs(
    const std::filesystem::path& task_folder, std::string_view output_name)
{
    auto entries = platform::list_folder_entries(task_folder.string());
    // With an empty output name, a folder called ".1" would pass as a result.
    if (!entries || output_name.empty())
        return {};
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const auto& entry : *entries) {
        if (entry.kind != platform::EntryKind::Folder)
            continue;
        if (const auto number = result_number(entry.name, output_name))
            found.emplace_back(*number, entry.name);
    }
    // Pairs compare by number before name, so "out.2" comes before "out.10", which plain name
    // order would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> folders;
    folders.reserve(found.size());
    for (const auto& [number, name] : found)
        folders.push_back(task_folder / name);
    return folders;
}

CarveResults CarveResults::since_now(std::filesystem::path task_folder, std::string output_name)
{
    // Call this before the carving tool starts: a folder it has already made would be noted as
    // earlier and left out.
    std::vector<std::string> earlier;
    for (const auto& folder : photorec_result_dirs(task_folder, output_name))
        earlier.push_back(folder.filename().string());
    return CarveResults(std::move(task_folder), std::move(output_name), std::move(earlier));
}

std::vector<std::filesystem::path> CarveResults::folders() const
{
    // Lists afresh at each call, so folders made between two calls show up in the second. Only
    // names are compared: an earlier folder stays out even when new files land in it.
    std::vector<std::filesystem::path> made = photorec_result_dirs(m_task_folder, m_output_name);
    std::erase_if(made, [&](const std::filesystem::path& folder) {
        return std::find(m_earlier_names.begin(), m_earlier_names.end(), folder.filename().string())
            != m_earlier_names.end();
    });
    return made;
}

} // namespace quillmar::tools
