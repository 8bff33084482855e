// Tool lookups of the scan steps.
#include "scan/scan_tools.h"

#include <array>
#include <string_view>

#include "foundation/tool_location.h"

namespace quillmar::scan {

namespace {

// The Windows names come first: a tools folder copied from there holds them.
constexpr std::array<std::string_view, 2> fls_names { "fls.exe", "fls" };
constexpr std::array<std::string_view, 3> photorec_names { "photorec.exe", "photorec", "photorec_win.exe" };
// The "_win" name leads here but comes last in photorec_names, so the lists follow no common
// pattern; keep each order when editing.
constexpr std::array<std::string_view, 3> testdisk_names { "testdisk_win.exe", "testdisk.exe", "testdisk" };
constexpr std::array<std::string_view, 3> ddrescue_names { "ddrescue.exe", "ddrescue64.exe", "ddrescue" };

} // namespace

std::optional<std::filesystem::path> find_fls(const foundation::ToolConfig& table)
{
    // The configured entry and the fallback names go in together; an empty optional is how a
    // caller learns that no tool was found.
    return foundation::locate_tool(table.fls, fls_names);
}

std::optional<std::filesystem::path> find_icat(const foundation::ToolConfig& table)
{
    // This lookup has its own resolver instead of a name list. Its error is dropped below, so
    // callers see the same empty optional as from the other finders.
    auto icat = foundation::resolve_icat(table);
    if (!icat)
        return std::nullopt;
    return std::move(*icat);
}

std::optional<std::filesystem::path> find_photorec(const foundation::ToolConfig& table)
{
    return foundation::locate_tool(table.photorec, photorec_names);
}

std::optional<std::filesystem::path> find_testdisk(const foundation::ToolConfig& table)
{
    return foundation::locate_tool(table.testdisk, testdisk_names);
}

std::optional<std::filesystem::path> find_ddrescue(const foundation::ToolConfig& table)
{
    return foundation::locate_tool(table.ddrescue, ddrescue_names);
}

} // namespace quillmar::scan
