// The texts an NTFS scan words for whoever shows them: the change-journal outcome line and the announcements of
// the two late stages. The desktop program shows the engine's English texts; the console audit words its own.
#pragma once

#include <functional>
#include <string>

namespace quillmar::ntfs {

struct UsnOutcome;

struct ScanWording {
    /// The announcement of the $LogFile recent-delete stage.
    std::string logfile_pass { "LogFile recent-delete pass" };
    /// The announcement of the delayed record retry.
    std::string delayed_retry { "Delayed MFT retry" };
    /// The change-journal outcome line; empty: usn_outcome_text.
    std::function<std::string(const UsnOutcome&)> usn_outcome {};
};

} // namespace quillmar::ntfs
