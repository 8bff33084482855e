// The module path the task manager, the scan threads and the recovery jobs log under.
#pragma once

#include <string_view>

namespace quillmar::tasks {

inline constexpr std::string_view tasks_log_target = "vesko_lib::service::tasks";

} // namespace quillmar::tasks
