// The $LogFile pass's present body: its texts, and nothing found.
#include "ntfs/logfile_pass.h"

namespace quillmar::ntfs {

LogfilePassCounts logfile_pass(
    PhaseContext& context, FrnSet, std::chrono::nanoseconds remaining, bool logfile, bool delayed_retry)
{
    if (remaining <= std::chrono::nanoseconds::zero())
        return {};
    if (logfile)
        context.progress.emit_scan_progress(0.0, "LogFile recent-delete pass");
    if (delayed_retry && remaining > std::chrono::milliseconds(200))
        context.progress.emit_scan_progress(0.0, "Delayed MFT retry");
    return {};
}

} // namespace quillmar::ntfs
