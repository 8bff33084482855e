// Resident memory of the benchmark process.
#include "support/resident_memory.h"

#include <fstream>
#include <string>

#include <malloc.h>

namespace quillmar::bench {

double resident_mib(std::string_view key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // stod skips the leading blanks and stops at "kB", so 2048 kB gives 2.0.
        if (line.starts_with(key))
            return std::stod(line.substr(key.size())) / 1024.0;
    }
    return 0.0;
}

double peak_resident_mib()
{
    return resident_mib("VmHWM:");
}

void reset_peak_resident()
{
    ::malloc_trim(0);
    // The temporary stream closes at the end of this statement, so the reset is done before the
    // function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace quillmar::bench
