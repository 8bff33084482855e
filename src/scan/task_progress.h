// The one progress interface implemented over a scan's context: engines and walks report through it to their
// task's "scan-progress" event.
#pragma once

#include <string>
#include <string_view>

#include "devices/scan_progress.h"
#include "scan/scan_events.h"

namespace quillmar::scan {

/// Sends each report as the task's "scan-progress" (see emit_scan_progress: never backwards, nothing while paused
/// or cancelled, reworded), recorded in the task when made with Persist::Yes.
class TaskProgress final : public devices::ScanProgressSink {
public:
    TaskProgress(ScanContext& context, std::string task_id, Persist persist = Persist::No)
        : m_context(context)
        , m_task_id(std::move(task_id))
        , m_persist(persist)
    {
    }

    void emit_scan_progress(double fraction, std::string_view message) override
    {
        scan::emit_scan_progress(m_context, m_task_id, fraction, message, m_persist);
    }

private:
    ScanContext& m_context;
    std::string m_task_id;
    Persist m_persist;
};

} // namespace quillmar::scan
