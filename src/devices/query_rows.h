// The rows that the volume, disk and system-partition queries answer, and the strict reader of their JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::devices {

/// One row of the volume query. Every field may be absent.
struct PsVolume {
    std::optional<std::string> drive_letter; ///< key "DriveLetter"
    std::optional<std::string> file_system_label; ///< "FileSystemLabel"
    std::optional<std::string> file_system; ///< "FileSystem"
    std::optional<std::uint64_t> size; ///< "Size", bytes
    std::optional<std::string> drive_type; ///< "DriveType"
};

/// One row of the physical-disk query.
struct PsDisk {
    std::optional<std::string> device_id; ///< "DeviceID", "\\.\PHYSICALDRIVE" and the number
    std::optional<std::string> friendly_name; ///< "FriendlyName"
    std::optional<std::uint64_t> size; ///< "Size", bytes (0 when unknown)
    std::optional<std::string> bus_type; ///< "BusType"
};

/// One row of the system-disk partition query.
struct PartInfo {
    std::optional<std::string> drive_letter; ///< "DriveLetter"
    std::optional<bool> is_boot; ///< "IsBoot"
    std::optional<bool> is_system; ///< "IsSystem"
    std::optional<std::uint64_t> disk_number; ///< "DiskNumber"
    std::optional<std::string> type; ///< "Type"
};

/// The rows of an answer: one object, or an array of objects, in order. Keys match exactly; unknown keys are
/// skipped; null or a missing key leaves a field absent. Any fault (bad syntax, trailing text, a value of the
/// wrong type, a negative or fractional number, a key twice in one object) gives an empty list. Never fails.
template <typename Row> [[nodiscard]] std::vector<Row> parse_ps_rows(std::string_view answer);

template <> [[nodiscard]] std::vector<PsVolume> parse_ps_rows<PsVolume>(std::string_view answer);
template <> [[nodiscard]] std::vector<PsDisk> parse_ps_rows<PsDisk>(std::string_view answer);
template <> [[nodiscard]] std::vector<PartInfo> parse_ps_rows<PartInfo>(std::string_view answer);

} // namespace quillmar::devices
