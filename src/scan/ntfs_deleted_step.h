// The step that finds a whole NTFS volume's deleted files with the engine on a worker thread, keeps the page
// informed while it waits, and adds what the engine found to the task's index.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "foundation/app_error.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

struct NtfsDeletedOutcome {
    std::uint64_t indexed { 0 }; ///< entries added to the index
    std::string closing_text; ///< "Permanently deleted: ..."
};

/// Runs the context's NTFS volume scan on a worker and relays its texts; every 350 ms without one it sends the
/// elapsed time. Fractions run 0.02..0.18 over the time limit (at least 1 s). Past the hard deadline (the limit
/// plus 60 s quick, 300 s deep) a quick step leaves the worker running on its own and goes on without its result;
/// a deep one keeps waiting. A cancel request is seen on every pass and ends the step with Cancelled, leaving the
/// worker the same way. The engine's entries go into the index under the drive's virtual roots ("/Deleted",
/// "/Lost Path") when virtual_roots is set. Only an index error, Cancelled, or a missing engine route fail the step;
/// every engine outcome ends in success. A worker that cannot be started throws ScanFault.
[[nodiscard]] foundation::AppResult<NtfsDeletedOutcome> scan_ntfs_deleted_step(ScanContext& context,
    const std::string& task_id, const std::string& root, std::chrono::nanoseconds time_limit, bool deep,
    bool virtual_roots);

} // namespace quillmar::scan
