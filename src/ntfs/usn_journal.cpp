// The system texts of the journal controls' errors.
#include "ntfs/usn_journal.h"

#include <fmt/format.h>

namespace quillmar::ntfs {

std::string journal_status_text(std::uint32_t code)
{
    switch (code) {
    case journal_status::access_denied:
        return "Access is denied.";
    case journal_status::handle_eof:
        return "Reached the end of the file.";
    case journal_status::invalid_parameter:
        return "The parameter is incorrect.";
    case journal_status::io_device:
        return "The request could not be performed because of an I/O device error.";
    case journal_status::journal_not_active:
        return "The volume change journal is not active.";
    // Other numbers keep their value in the text: 1000 gives "System error 1000.".
    default:
        return fmt::format("System error {}.", code);
    }
}

// Keeps the number beside its text, because callers branch on the number (read_usn_journal on
// handle_eof and invalid_parameter) while the text ends up in the outcome's error lines.
JournalError journal_error(std::uint32_t code)
{
    return JournalError { code, journal_status_text(code) };
}

} // namespace quillmar::ntfs
