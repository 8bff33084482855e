// Writer of DiskVolume.
#include "foundation/disk_volume.h"

namespace quillmar::foundation {

using core::WhenAbsent;

// Writes one volume as a JSON object in a fixed key order into the caller's writer, so the result
// can stand alone or be an element of an array the caller has opened. Empty optional fields vanish
// together with their keys, while the size and the two flags are written even when 0 or false.
void serialize_disk_volume(core::JsonWriter& out, const DiskVolume& volume)
{
    out.begin_object();
    out.string_field("id", volume.id);
    out.string_field("name", volume.name);
    out.string_field("path", volume.path);
    out.optional_string_field("rawPath", volume.raw_path, WhenAbsent::Omit);
    out.unsigned_field("sizeBytes", volume.size_bytes);
    out.string_field("kind", volume.kind);
    out.optional_string_field("driveLetter", volume.drive_letter, WhenAbsent::Omit);
    out.optional_string_field("filesystem", volume.filesystem, WhenAbsent::Omit);
    out.optional_string_field("driveType", volume.drive_type, WhenAbsent::Omit);
    out.bool_field("isRemovable", volume.is_removable);
    out.optional_string_field("busType", volume.bus_type, WhenAbsent::Omit);
    out.bool_field("isSystem", volume.is_system);
    out.end_object();
}

} // namespace quillmar::foundation
