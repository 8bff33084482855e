// How the device operations report scan progress: the scan pipelines hand in their emitter.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::devices {

/// Sends "scan-progress" for a task: task id, fraction (0..1), message text, persist into the task record.
using ScanProgressSink
    = std::function<void(const std::string& task_id, double fraction, const std::string& message, bool persist)>;

/// "MSG|" + key, then "|" + each parameter, unescaped.
[[nodiscard]] std::string format_msg(std::string_view key, const std::vector<std::string>& parameters);

} // namespace quillmar::devices
