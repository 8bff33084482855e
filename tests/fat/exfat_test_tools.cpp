// Running the reference tools for the exFAT suites.
#include "exfat_test_tools.h"

#include <array>
#include <cstdio>
#include <sstream>

namespace quillmar::fat::test_tools {

// Collects the standard output of a shell command. A pipe that can't be opened gives the same
// empty string as a silent command, and the exit status is dropped.
std::string run(const std::string& command)
{
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 4096> buffer {};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        out += buffer.data();
    ::pclose(pipe);
    return out;
}

// Splits at the first colon, so "Size: 12" gives fields["Size"] = 12. A repeated label keeps its
// last number.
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
        // With nothing but blanks the search gives npos, which erases the whole value for the
        // empty check below.
        value.erase(0, value.find_first_not_of(" \t"));
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
            continue;
        fields[line.substr(0, colon)] = std::stoull(value);
    }
    return fields;
}

} // namespace quillmar::fat::test_tools
