// The tool table and the lookups over it.
#include "foundation/tool_location.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "platform/app_folders.h"
#include "platform/file_system.h"

namespace quillmar::foundation {

namespace fs = std::filesystem;

using ToolPath = std::optional<std::string> ToolConfig::*;

namespace {

// Finds the external tools by combining three sources: configured paths, the tools folder and
// $PATH. One table links each ToolConfig member to its sub-folder and program names, and both the
// untested defaults and the resolved table are built by walking it. locate_tool searches for a
// single program without that table and looks through the tools folder more widely. resolve_icat
// builds on it, trying first what the configured fls path suggests. No result is cached, so the
// functions may be called in any order.
struct ToolRow {
    ToolPath field;
    std::string_view sub_folder;
    std::span<const std::string_view> candidates;
};

} // namespace

// The sub-folder need not match the tool's name: fls lives in "sleuthkit". The spans point at the
// constant arrays of the header, which live as long as the program.
static const std::array<ToolRow, 5> tool_rows { {
    { &ToolConfig::ddrescue, "ddrescue", ddrescue_candidates },
    { &ToolConfig::testdisk, "testdisk", testdisk_candidates },
    { &ToolConfig::photorec, "photorec", photorec_candidates },
    { &ToolConfig::fls, "sleuthkit", fls_candidates },
    { &ToolConfig::foremost, "foremost", foremost_candidates },
} };

// File-system errors count as "does not exist" throughout.
static bool path_exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

static bool is_folder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

static bool is_file(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

static bool is_executable_file(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status))
        return false;
    // One execute bit of the three is enough; whether this particular user may run the file is not
    // tested.
    constexpr fs::perms any_execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (status.permissions() & any_execute) != fs::perms::none;
}

static std::string path_text(const fs::path& path)
{
    return core::utf8_lossy(path.native());
}

// folder joined with the first candidate that passes the test.
static std::optional<fs::path> first_candidate(
    const fs::path& folder, std::span<const std::string_view> candidates, bool (*passes)(const fs::path&) = is_file)
{
    // Candidate order is preference order, and the search ends at the first hit.
    for (const std::string_view candidate : candidates) {
        fs::path path = folder / candidate;
        if (passes(path))
            return path;
    }
    return std::nullopt;
}

fs::path tools_root_dir()
{
    const fs::path beside_program = platform::exe_dir() / "3rd";
    if (is_folder(beside_program))
        return beside_program;
    // No fixed folder of a development machine is tried: there the tools are found on PATH.
    if (const char* bundled = std::getenv("VESKO_BUNDLED_TOOLS");
        bundled != nullptr && core::is_valid_utf8(bundled) && is_folder(bundled))
        return bundled;
    return beside_program;
}

fs::path absolutize_tool_path(std::string_view path)
{
    // Absolute and relative paths part here because a relative one is tied to the program folder,
    // not to the current folder: "3rd/fls/fls" becomes exe_dir()/3rd/fls/fls.
    const fs::path tool(path);
    if (tool.is_absolute())
        return tool;
    return platform::exe_dir() / tool;
}

void probe_tool_candidates(
    std::optional<std::string>& entry, const fs::path& folder, std::span<const std::string_view> candidates)
{
    if (entry && path_exists(*entry))
        return;
    if (const auto found = first_candidate(folder, candidates))
        entry = path_text(*found);
}

// The settings page sends an empty field as the empty text, which would otherwise name the program folder
// itself; it means "not configured".
static bool is_configured(const std::optional<std::string>& configured)
{
    return configured && !configured->empty();
}

void resolve_configured_tool_path(std::optional<std::string>& configured, std::optional<std::string> fallback)
{
    // Only the test uses the absolute form; the stored text stays as the user wrote it, so a
    // relative path remains relative.
    if (is_configured(configured) && path_exists(absolutize_tool_path(*configured)))
        return;
    configured = std::move(fallback);
}

// The absolute folders of $PATH in order; a relative entry (also the empty one, which means the current folder)
// would make the tool depend on where the program was started, so it is skipped.
static std::vector<fs::path> path_folders()
{
    std::vector<fs::path> folders;
    const char* value = std::getenv("PATH");
    if (value == nullptr)
        return folders;
    std::string_view rest = value;
    for (;;) {
        // For "/usr/bin::bin:/opt/x" the entries are "/usr/bin", "", "bin" and "/opt/x", of which
        // the first and last are kept.
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/')
            folders.emplace_back(entry);
        // The last entry has no colon after it. The loop has to end before the next line, since
        // npos + 1 wraps to 0 and would cut nothing off, repeating the same entry forever.
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

// Folders take precedence over candidates: every name is tried in one folder before the next
// folder. Files without an execute bit are passed over, so a later folder can still supply the
// tool.
static std::optional<fs::path> find_on_path(std::span<const std::string_view> candidates)
{
    for (const fs::path& folder : path_folders())
        if (auto found = first_candidate(folder, candidates, is_executable_file))
            return found;
    return std::nullopt;
}

ToolConfig default_tool_config()
{
    const fs::path root = tools_root_dir();
    ToolConfig config;
    // candidates.front() requires each row to have at least one candidate.
    for (const ToolRow& row : tool_rows)
        config.*row.field = path_text(root / row.sub_folder / row.candidates.front());
    return config;
}

ToolConfig build_tool_table(ToolConfig config)
{
    const fs::path root = tools_root_dir();
    for (const ToolRow& row : tool_rows) {
        // Starts empty, so the probe goes straight to the tools folder; $PATH is searched only if
        // that finds nothing.
        std::optional<std::string> probed;
        probe_tool_candidates(probed, root / row.sub_folder, row.candidates);
        if (!probed) {
            if (const auto on_path = find_on_path(row.candidates))
                probed = path_text(*on_path);
        }
        // The fallback is worked out for every row but used only when the configured path is unset
        // or does not exist. With neither, the field ends up empty, which clears a stale path.
        resolve_configured_tool_path(config.*row.field, std::move(probed));
    }
    return config;
}

// The tools folder, then its immediate sub-folders that are real folders, in listing order.
static std::vector<fs::path> tool_search_folders(const fs::path& root)
{
    std::vector<fs::path> folders { root };
    const auto listing = platform::list_folder(root);
    // A root that cannot be listed is still searched itself.
    if (!listing)
        return folders;
    for (const fs::directory_entry& entry : *listing) {
        std::error_code entry_error;
        if (entry.symlink_status(entry_error).type() == fs::file_type::directory)
            folders.push_back(entry.path());
    }
    return folders;
}

std::optional<fs::path> locate_tool(
    const std::optional<std::string>& configured, std::span<const std::string_view> candidates)
{
    // A configured path that no longer exists does not end the lookup; it falls through to the
    // search.
    if (is_configured(configured)) {
        fs::path absolute = absolutize_tool_path(*configured);
        if (path_exists(absolute))
            return absolute;
    }
    for (const fs::path& folder : tool_search_folders(tools_root_dir()))
        if (auto found = first_candidate(folder, candidates))
            return found;
    return find_on_path(candidates);
}

static bool names_icat(const fs::path& path)
{
    // The name is checked as UTF-8 before comparing, and an invalid one counts as no match.
    const std::string name = path.filename().native();
    if (!core::is_valid_utf8(name))
        return false;
    for (const std::string_view candidate : icat_candidates)
        if (core::equals_ascii_insensitive(name, candidate))
            return true;
    return false;
}

AppResult<fs::path> resolve_icat(const ToolConfig& config)
{
    // With fls configured as "/opt/tsk/fls", "/opt/tsk/icat" is tried first. The fls file itself
    // need not exist for this; only icat is tested.
    if (is_configured(config.fls)) {
        const fs::path fls = absolutize_tool_path(*config.fls);
        if (names_icat(fls))
            return fls;
        if (fls.has_parent_path()) {
            if (auto beside = first_candidate(fls.parent_path(), icat_candidates))
                return std::move(*beside);
        }
    }
    // Nothing is passed as configured, because the fls path names a different program and would be
    // returned as if it were icat.
    if (auto found = locate_tool(std::nullopt, icat_candidates))
        return std::move(*found);
    return core::failure(AppError::tool_not_found("Recovery tools not found"));
}

} // namespace quillmar::foundation
