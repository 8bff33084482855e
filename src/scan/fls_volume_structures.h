// The names of a whole fls listing that are the volume's own structures and no file of the user's: what fls makes
// up for them, and NTFS's metadata files. No scan of a letter lists them, so no listing import does.
#pragma once

#include "tools/fls_parser.h"

namespace quillmar::scan {

/// True for a name fls makes up (is_made_up_fls_name) and for an NTFS metadata file or folder: an entry under an
/// NTFS address ("{record}-{type}-{id}", digits joined by '-') whose record is one of the 16 the format keeps for
/// its own files ($MFT to $Extend), or one below the root folder "$Extend" ($ObjId, $Quota, $UsnJrnl ...). FAT and
/// exFAT addresses are plain numbers, so their files are never taken for NTFS's.
[[nodiscard]] bool is_volume_structure_entry(const tools::FlsEntry& entry);

} // namespace quillmar::scan
