// DiskVolume: one entry of the source picker, a volume or a physical disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_writer.h"

namespace quillmar::foundation {

/// The kind of an entry that is no source but a registered drive left out, with the reason as its name.
inline constexpr std::string_view refused_kind = "refused";

struct DiskVolume {
    std::string id;
    std::string name;
    std::string path;
    std::optional<std::string> raw_path; ///< left out when none, as are the other optional fields
    std::uint64_t size_bytes { 0 };
    std::string kind; ///< "volume", "physical", or refused_kind
    std::optional<std::string> drive_letter;
    std::optional<std::string> filesystem;
    std::optional<std::string> drive_type;
    bool is_removable { false };
    std::optional<std::string> bus_type;
    bool is_system { false }; ///< the entry lies on the system disk
};

/// Appends one DiskVolume object.
void serialize_disk_volume(core::JsonWriter& out, const DiskVolume& volume);

} // namespace quillmar::foundation
