/*
 * Reads this process's memory figures from /proc/self/status and resets the kernel's peak counter,
 * so a run is measured by a reset before it and a peak reading after it.
 */
#include "support/peak_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <malloc.h>

namespace quillmar::bench {

namespace {

double status_mib(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // strtod skips the blanks and stops at the unit: "2048 kB" gives 2.0.
        if (line.starts_with(field))
            return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
    }
    return 0;
}

} // namespace

void reset_peak_resident()
{
    ::malloc_trim(0);
    // Writing 5 to clear_refs resets the peak resident size of the process.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_resident_mib()
{
    return status_mib("VmHWM:");
}

double resident_mib()
{
    return status_mib("VmRSS:");
}

} // namespace quillmar::bench
