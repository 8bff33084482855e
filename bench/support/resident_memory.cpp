#include "support/resident_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <malloc.h>

namespace quillmar::bench {

void reset_peak_resident()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_resident_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

} // namespace quillmar::bench
