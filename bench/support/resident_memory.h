// The process's resident memory as the kernel counts it, for benchmarks that report their peak.
#pragma once

namespace quillmar::bench {

/// Hands freed heap back and resets the peak, so that the work after it can be measured on its own.
void reset_peak_resident();

/// Peak resident memory since the last reset, in MiB ("VmHWM" of /proc/self/status).
[[nodiscard]] double peak_resident_mib();

} // namespace quillmar::bench
