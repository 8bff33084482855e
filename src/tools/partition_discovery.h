// The partitions PhotoRec is run over when carving a whole physical drive: the drive's number from its device path,
// and the drive's partitions from the system's partition query.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillmar::tools {

/// One partition of a disk.
struct PartitionInfo {
    std::uint32_t number { 0 }; ///< never 0 in a discovered list
    std::optional<char> letter;
    std::optional<std::string> fs_type;
    std::uint64_t size_bytes { 0 }; ///< 0 when the query gave none

    bool operator==(const PartitionInfo&) const = default;
};

/// A partition's letter as log lines show it: Some('E'), or None.
[[nodiscard]] std::string letter_debug(const std::optional<char>& letter);

/// A partition's file system as log lines show it: Some("NTFS") (quoted as core::debug_quoted does), or None.
[[nodiscard]] std::string fs_type_debug(const std::optional<std::string>& fs_type);

/// PartitionInfo { number: 2, letter: Some('E'), fs_type: None, size_bytes: 1048576 }.
[[nodiscard]] std::string partition_info_debug(const PartitionInfo& partition);

/// The records in square brackets, ", " between them: [] for none.
[[nodiscard]] std::string partition_list_debug(const std::vector<PartitionInfo>& partitions);

/// The disk number of "\\.\PhysicalDrive{n}" (the prefix in any letter case): n is an optional '+' and decimal
/// digits up to 4,294,967,295 with nothing around them (no blanks); none for any other text.
[[nodiscard]] std::optional<std::uint32_t> parse_physical_drive_number(std::string_view text);

/// The records of a partition query's answer (a JSON object or array of objects), in order: objects without a
/// non-zero PartitionNumber (its low 32 bits) are skipped; a DriveLetter or FileSystem that is missing, empty,
/// null or not a string is absent (the letter is the value's first character); a missing Size is 0.
[[nodiscard]] std::vector<PartitionInfo> parse_partition_answer(std::string_view answer);

/// How long partition discovery waits for the system's answer.
inline constexpr std::chrono::milliseconds partition_discovery_limit { 15'000 };

/// Answers the partition query of one disk (the JSON text), or why it cannot.
using PartitionQuery = std::function<core::Result<std::string>(std::uint32_t disk_number)>;

/// The disk's partitions in the order the system lists them, from the partition query of the current drive table.
/// Never fails: a query that fails or gives no answer within partition_discovery_limit is logged and gives an
/// empty list.
[[nodiscard]] std::vector<PartitionInfo> discover_partitions(std::uint32_t disk_number);

/// discover_partitions with another query and limit (tests hold the query back to reach the limit). The query
/// runs on a worker thread that owns what it uses, so it may outlive this call and end on its own.
[[nodiscard]] std::vector<PartitionInfo> discover_partitions_with(
    std::uint32_t disk_number, std::chrono::milliseconds limit, PartitionQuery query);

} // namespace quillmar::tools
