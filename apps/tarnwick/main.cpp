// tarnwick: prints which deleted NTFS entries of one folder can still be found.
#include <iostream>
#include <string>
#include <vector>

#include "probe/probe_scan.h"
#include "probe/report.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv, argv + argc);
    return quillmar::probe::probe_main(arguments, std::cout, quillmar::probe::probe_environment());
}
