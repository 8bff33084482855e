// Looking at other processes from a test: whether one a test started (or had started) still runs.
#pragma once

namespace quillmar::testing {

/// True while the process runs; false when it is gone or only a zombie, which no longer runs anything.
[[nodiscard]] bool process_is_running(int pid);

} // namespace quillmar::testing
