// What the index and the layers below the scan pipelines need of scan progress: the "MSG|" text builder and the
// sink through which they report a task's progress. The scan pipelines implement the sink.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillmar::index {

/// "MSG|" and the key, then '|' and each parameter in order, unescaped: ("buildingIndex", {"500", "1200"}) gives
/// MSG|buildingIndex|500|1200; no parameters give MSG| and the key alone.
[[nodiscard]] std::string format_msg(std::string_view key, std::span<const std::string> parameters = {});

/// Receives progress reports of one scan. The implementation sends "scan-progress" {taskId, progress, message}
/// unless the task is paused or cancelled, clamps the fraction to 0..1 and never sends less than it sent before
/// for the task; with persist set it also records the task as running with that progress and message when the
/// store's write lock is free at once. It reports no failure.
class ScanProgressSink {
public:
    virtual ~ScanProgressSink() = default;
    virtual void emit_scan_progress(std::string_view task_id, double progress, std::string_view message, bool persist)
        = 0;
};

} // namespace quillmar::index
