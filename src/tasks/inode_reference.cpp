// Reading inode references.
#include "tasks/inode_reference.h"

#include "core/key_number.h"
#include "tools/tool_arguments.h"

namespace quillmar::tasks {

// Sorts a reference by the first test it passes, filling only that form's fields, and makes
// temporary file names from it. A key its parser refuses falls through to the later tests, so one
// holding '-' can still end as DashedAddress.
InodeReference read_inode_reference(std::string_view text)
{
    InodeReference reference;
    if (const auto fat32 = fat::parse_fat32_source_key(text)) {
        reference.form = InodeForm::Fat32Key;
        reference.fat32 = *fat32;
    } else if (const auto exfat = exfat::parse_exfat_source_key(text)) {
        reference.form = InodeForm::ExfatKey;
        reference.exfat = *exfat;
    } else if (const auto number = core::parse_key_number<std::uint64_t>(text)) {
        reference.form = InodeForm::RecordNumber;
        reference.record_number = *number;
    } else if (text.find('-') != std::string_view::npos) {
        reference.form = InodeForm::DashedAddress;
    } else if (tools::is_tsk_inode(text)) {
        // Text with '-' never gets here, which leaves digits the number parse refused, such as a
        // value beyond 64 bits.
        reference.form = InodeForm::TskAddress;
    }
    return reference;
}

std::string replace_ascii_char(std::string_view text, char from, char to)
{
    std::string replaced(text);
    for (char& c : replaced) {
        if (c == from)
            c = to;
    }
    return replaced;
}

std::string temp_name_part(std::string_view reference)
{
    std::string part = replace_ascii_char(reference, '-', '_');
    for (char& c : part) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and turn into '_'.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\')
            c = '_';
    }
    return part;
}

} // namespace quillmar::tasks
