#include "support/processes.h"

#include <fstream>
#include <string>

namespace quillmar::testing {

bool process_is_running(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // pid (comm) state ...; comm may hold blanks and parentheses, so the state follows the last ')'.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace quillmar::testing
