// Where the external recovery tools are: the tools folder beside the program (or $VESKO_BUNDLED_TOOLS) with one
// sub-folder per tool, the paths configured in config.json, and the folders of $PATH. Every call reads the file
// system and the environment afresh.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/app_error.h"
#include "foundation/tool_config.h"

namespace quillmar::foundation {

/// The program file names each tool may have, in the order they are tried.
inline constexpr std::array<std::string_view, 1> ddrescue_candidates { "ddrescue" };
inline constexpr std::array<std::string_view, 1> testdisk_candidates { "testdisk" };
inline constexpr std::array<std::string_view, 1> photorec_candidates { "photorec" };
inline constexpr std::array<std::string_view, 1> fls_candidates { "fls" };
inline constexpr std::array<std::string_view, 1> foremost_candidates { "foremost" };
/// icat has no field of its own; it is expected beside fls.
inline constexpr std::array<std::string_view, 1> icat_candidates { "icat" };

/// The first that is a folder: exe_dir()/"3rd", then $VESKO_BUNDLED_TOOLS (valid UTF-8 naming a folder);
/// otherwise exe_dir()/"3rd" although it does not exist.
[[nodiscard]] std::filesystem::path tools_root_dir();

/// An absolute path unchanged; any other joined to exe_dir().
[[nodiscard]] std::filesystem::path absolutize_tool_path(std::string_view path);

/// Leaves an entry that names an existing path alone; otherwise sets it to folder joined with the first candidate
/// that is a file there, or leaves it as it was when none is.
void probe_tool_candidates(std::optional<std::string>& entry, const std::filesystem::path& folder,
    std::span<const std::string_view> candidates);

/// Keeps a configured path whose absolute form exists exactly as written; otherwise replaces it by fallback
/// (which may be none). Here and below an empty configured text counts as not configured.
void resolve_configured_tool_path(std::optional<std::string>& configured, std::optional<std::string> fallback);

/// Every field set to the tools folder joined with the tool's sub-folder and first candidate, untested:
/// T/ddrescue/ddrescue, T/testdisk/testdisk, T/photorec/photorec, T/sleuthkit/fls, T/foremost/foremost.
[[nodiscard]] ToolConfig default_tool_config();

/// Each field resolved: a configured path that exists stays as written; otherwise the tool's copy in its
/// sub-folder of the tools folder, else its copy on $PATH, else none.
[[nodiscard]] ToolConfig build_tool_table(ToolConfig config);

/// The configured path's absolute form when it exists; else the first candidate that is a file in the tools
/// folder, then in each of its sub-folders (links skipped, in listing order), then in each absolute folder of
/// $PATH (an executable file); else none.
[[nodiscard]] std::optional<std::filesystem::path> locate_tool(
    const std::optional<std::string>& configured, std::span<const std::string_view> candidates);

/// icat for the configuration: the configured fls path itself when its last component is "icat" (ASCII case
/// ignored, untested), icat beside the configured fls, else locate_tool. ToolNotFound "Recovery tools not found"
/// when there is none.
[[nodiscard]] AppResult<std::filesystem::path> resolve_icat(const ToolConfig& config);

} // namespace quillmar::foundation
