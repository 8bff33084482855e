// RFC 3339 time stamps in UTC.
#include "core/time_format.h"

#include <fmt/format.h>

namespace quillmar::core {

namespace {

// "YYYY-MM-DDTHH:MM:SS" of a count of seconds since 1970-01-01 UTC.
std::string date_and_time_of(std::int64_t seconds)
{
    using namespace std::chrono;
    const sys_seconds time { std::chrono::seconds { seconds } };
    // floor rounds towards the past, so the clock part stays within one day before 1970 too: -1
    // second falls on day -1 and prints 1969-12-31T23:59:59. Truncation would give day 0 and a
    // negative clock.
    const sys_days day = floor<days>(time);
    const year_month_day date { day };
    const hh_mm_ss clock { time - day };
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
        clock.minutes().count(), clock.seconds().count());
}

} // namespace

std::string format_rfc3339_utc(std::int64_t seconds, std::uint32_t nanoseconds)
{
    std::string text = date_and_time_of(seconds);
    // The coarsest unit is tried first, so the shortest exact fraction wins: 500'000'000 gives
    // ".500", 1'500'000 gives ".001500" and 1 gives ".000000001".
    if (nanoseconds % 1'000'000 == 0 && nanoseconds != 0)
        text += fmt::format(".{:03}", nanoseconds / 1'000'000);
    else if (nanoseconds % 1'000 == 0 && nanoseconds != 0)
        text += fmt::format(".{:06}", nanoseconds / 1'000);
    else if (nanoseconds != 0)
        text += fmt::format(".{:09}", nanoseconds);
    text += "+00:00";
    return text;
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    // Floored, a time 0.25 s before 1970 becomes -1 second plus 750'000'000 ns. Truncation would
    // leave a negative fraction, which the unsigned cast below would wrap.
    auto whole_seconds = floor<seconds>(since_epoch);
    const auto fraction = since_epoch - whole_seconds;
    return format_rfc3339_utc(whole_seconds.count(), static_cast<std::uint32_t>(fraction.count()));
}

std::string format_utc_seconds_z(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Floored like the RFC 3339 form, so both name the same second.
    return date_and_time_of(floor<seconds>(time.time_since_epoch()).count()) + "Z";
}

std::string now_rfc3339_utc()
{
    return format_rfc3339_utc(std::chrono::system_clock::now());
}

} // namespace quillmar::core
