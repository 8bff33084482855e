// Small helpers of the exFAT suites: running the reference tools and reading their output.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quillmar::fat::test_tools {

/// The "label: number" lines of the format checker's dump, by label.
std::map<std::string, std::uint64_t> dump_fields(const std::string& dump);

} // namespace quillmar::fat::test_tools
