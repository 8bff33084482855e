// Running the reference tools for the exFAT suites.
#include "test_tools.h"

#include <array>
#include <cstdio>
#include <sstream>

namespace quillmar::exfat::test_tools {

std::map<std::string, std::uint64_t> dump_fields(const std::string& dump)
{
    std::map<std::string, std::uint64_t> fields;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
            continue;
        fields[line.substr(0, colon)] = std::stoull(value);
    }
    return fields;
}

} // namespace quillmar::exfat::test_tools
