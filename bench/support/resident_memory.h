// The benchmarks' memory figures: resident memory of this process from /proc/self/status.
#pragma once

#include <string_view>

namespace quillmar::bench {

/// A "VmHWM:" (peak) or "VmRSS:" (current) line of /proc/self/status, in MiB; 0 when it cannot be read.
[[nodiscard]] double resident_mib(std::string_view key);

/// The peak resident memory since the last reset_peak_resident(), in MiB.
[[nodiscard]] double peak_resident_mib();

/// Hands freed heap back to the system, then resets the peak (writing 5 to clear_refs), so each measured run's own
/// peak can be told.
void reset_peak_resident();

} // namespace quillmar::bench
