// A finished scan task record of the kind an imported scan gives, for tests and benchmarks that fill an index
// without running a scan.
#pragma once

#include <string>

#include "foundation/scan_task.h"

namespace quillmar::testing {

/// A completed quick volume task named name, of source, with a fixed creation time.
[[nodiscard]] foundation::ScanTask completed_task(
    const std::string& id, const std::string& name, const std::string& source);

} // namespace quillmar::testing
