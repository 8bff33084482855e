// RFC 3339 time stamps in UTC, the form every record of the system stores.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillmar::core {

/// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00": a fraction only when the sub-second part is not zero,
/// with the fewest of 3, 6 or 9 digits that hold it exactly. Seconds count from 1970-01-01 UTC; nanoseconds
/// must be below 10^9.
[[nodiscard]] std::string format_rfc3339_utc(std::int64_t seconds, std::uint32_t nanoseconds);

[[nodiscard]] std::string format_rfc3339_utc(std::chrono::system_clock::time_point time);

/// "YYYY-MM-DDTHH:MM:SSZ": whole seconds (a fraction is cut off) and the letter Z.
[[nodiscard]] std::string format_utc_seconds_z(std::chrono::system_clock::time_point time);

/// The current time in the form of format_rfc3339_utc.
[[nodiscard]] std::string now_rfc3339_utc();

} // namespace quillmar::core
