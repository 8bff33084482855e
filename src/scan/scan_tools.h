// The outside tools the scan steps run, found the way the steps look for them: the tool table (the saved settings
// resolved, foundation::effective_tool_config), then the names each tool may go by.
#pragma once

#include <filesystem>
#include <optional>

#include "foundation/tool_config.h"

namespace quillmar::scan {

/// fls by the table's entry, else as "fls.exe" or "fls"; none when there is none.
[[nodiscard]] std::optional<std::filesystem::path> find_fls(const foundation::ToolConfig& table);

/// icat beside the table's fls, else wherever it is found; none when there is none.
[[nodiscard]] std::optional<std::filesystem::path> find_icat(const foundation::ToolConfig& table);

/// PhotoRec by the table's entry, else as "photorec.exe", "photorec" or "photorec_win.exe"; none when there is none.
[[nodiscard]] std::optional<std::filesystem::path> find_photorec(const foundation::ToolConfig& table);

/// TestDisk by the table's entry, else as "testdisk_win.exe", "testdisk.exe" or "testdisk"; none when there is none.
[[nodiscard]] std::optional<std::filesystem::path> find_testdisk(const foundation::ToolConfig& table);

/// ddrescue by the table's entry, else as "ddrescue.exe", "ddrescue64.exe" or "ddrescue"; none when there is none.
[[nodiscard]] std::optional<std::filesystem::path> find_ddrescue(const foundation::ToolConfig& table);

} // namespace quillmar::scan
