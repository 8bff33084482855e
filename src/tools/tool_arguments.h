// What outside tools are handed as operands: the image or device behind a logical device text, in absolute form and
// with its start as a sector offset, and inode addresses. Texts from a damaged image never become options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "ipc/messages.h"

namespace quillmar::tools {

using ipc::SectorOffset;

/// The native image or device a tool reads, and where the volume starts on it.
struct ToolSource {
    std::string native_path; ///< absolute, so it can never be read as an option
    SectorOffset start; ///< the volume's start on native_path (a partition inside a whole-disk image)
    std::optional<std::uint32_t> partition_number; ///< that partition's number on native_path
};

/// The source behind a device text: "\\.\X:" and "\\.\PhysicalDriveN" through the drive table, "X:\..." below the
/// letter's mount folder, anything else a native path. InvalidSource naming the text when the table lacks it, the
/// text is empty, or the volume starts inside a sector.
[[nodiscard]] foundation::AppResult<ToolSource> resolve_tool_source(std::string_view device);

/// Appends the source operand: "-o" and the volume's start plus extra (in sectors) when that is not 0, or always
/// with OffsetOption::Always, then the native path.
enum class OffsetOption { WhenNotZero, Always };
void append_source_arguments(std::vector<std::string>& arguments, const ToolSource& source, SectorOffset extra,
    OffsetOption option = OffsetOption::WhenNotZero);

/// True for a Sleuth Kit address that may stand as an operand: ASCII digits and '-' only, beginning with a digit.
[[nodiscard]] bool is_inode_argument(std::string_view inode);

/// The error of a run refused because its inode text is no address.
[[nodiscard]] foundation::AppError bad_inode_error(std::string_view tool_name, std::string_view inode);

/// True when the trimmed text is a Sleuth Kit address: ASCII digits and '-' with at least one digit ("128-1-3";
/// not "*", "fat:1:2", "exfat:..." or a lone "-").
[[nodiscard]] bool is_tsk_inode(std::string_view text);

/// The file name under which a file found by its address is kept: the trimmed address when it is a Sleuth Kit
/// address (digits and dashes with at least one digit); none for any other text, which callers then skip.
[[nodiscard]] std::optional<std::string> tsk_inode_file_name(std::string_view inode);

} // namespace quillmar::tools
