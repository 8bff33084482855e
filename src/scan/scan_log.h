// The module path the scan pipelines log under.
#pragma once

#include <string_view>

namespace quillmar::scan {

inline constexpr std::string_view scan_log_target = "vesko_lib::service::scanner";

} // namespace quillmar::scan
