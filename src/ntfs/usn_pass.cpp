// Outcome texts of the change-journal pass, and its present empty body.
#include "ntfs/usn_pass.h"

#include <fmt/format.h>

#include "core/windows_path.h"

namespace quillmar::ntfs {

core::Result<UsnOutcome> query_usn_deletions(const std::string&, std::uint64_t, std::uint64_t, const FrnSet*,
    const DirectoryMap*, bool, const NtfsScanEnvironment&)
{
    return UsnOutcome {};
}

std::string usn_outcome_text(const UsnOutcome& outcome)
{
    std::uint64_t const found = outcome.enum_count + outcome.journal_count;
    if (found != 0)
        return fmt::format("USN found {} deletion records", found);
    const std::optional<std::string> error = outcome.enum_error ? outcome.enum_error : outcome.journal_error;
    if (!error)
        return outcome.first_usn && outcome.next_usn ? "USN no deletion records yet; continuing"
                                                     : "USN no deletion records";
    std::string const lower = core::ascii_to_lower(*error);
    const bool denied = lower.find("access") != std::string::npos || lower.find("denied") != std::string::npos
        || error->find("\u62d2\u7edd") != std::string::npos || error->find("\u6743\u9650") != std::string::npos;
    return denied ? "USN log failed: Access denied" : "USN enumeration failed";
}

} // namespace quillmar::ntfs
