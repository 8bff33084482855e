// Which part of a partition a carving run reads.
#pragma once

#include <cstdint>

namespace quillmar::tools {

/// Free leaves out the space the partition's file system gives to files, as its own allocation (the FAT, the exFAT
/// bitmap, the NTFS $Bitmap) tells the carving tool, so no live file comes back as a carved one; on a file system
/// the tool does not know it carves everything, as Whole does.
enum class CarveSpace : std::uint8_t { Whole, Free };

} // namespace quillmar::tools
