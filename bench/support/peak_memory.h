// Peak resident memory of the benchmark process, so that each measured run can report its own peak.
#pragma once

namespace quillmar::bench {

/// Hands freed heap back to the system and resets the peak to the memory resident now.
void reset_peak_resident();

/// The peak resident memory since the last reset, in MiB ("VmHWM" of /proc/self/status); 0 when unknown.
[[nodiscard]] double peak_resident_mib();

/// The memory resident now, in MiB ("VmRSS").
[[nodiscard]] double resident_mib();

} // namespace quillmar::bench
