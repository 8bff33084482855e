// The inode reference of a found file: the text by which it remembers where its data lies on the volume, read in
// the fixed order of its forms, and the temporary file names the exports of each form write to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exfat/source_key.h"
#include "fat/fat_source_key.h"

namespace quillmar::tasks {

enum class InodeForm {
    Fat32Key, ///< "fat32:{cluster}:{size}"
    ExfatKey, ///< "exfat:[nc:|fat:]{cluster}[:{second}]:{size}", or "...:{second}:{size}:{valid size}"
    RecordNumber, ///< an optional '+' and decimal digits fitting 64 bits: an NTFS record or a Sleuth Kit inode
    DashedAddress, ///< any other text holding '-' (a Sleuth Kit address such as 128-128-1)
    TskAddress, ///< any other text that trims to digits and '-' with a digit
    Unusable, ///< "*", an empty text, a malformed key ...
};

struct InodeReference {
    InodeForm form { InodeForm::Unusable };
    fat::Fat32KeyFields fat32; ///< Fat32Key
    exfat::ExfatKeyFields exfat; ///< ExfatKey
    std::uint64_t record_number { 0 }; ///< RecordNumber
};

/// The first form, in the order above, that the text has.
[[nodiscard]] InodeReference read_inode_reference(std::string_view text);

/// A copy of text with every byte equal to from replaced by to.
[[nodiscard]] std::string replace_ascii_char(std::string_view text, char from, char to);

/// The reference as part of a temporary file name: '-' becomes '_' and, so the name stays one file of the export
/// folder whatever the text holds, '/', '\', NUL and control characters become '_' too.
[[nodiscard]] std::string temp_name_part(std::string_view reference);

} // namespace quillmar::tasks
