// The console audit's command line: the debug switch and the folder, and whether that folder is a whole volume.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmar::probe {

/// The folder audited when the command line names none.
constexpr std::string_view default_probe_folder = "E:\\2";

struct ProbeArguments {
    bool debug { false };
    std::string folder { default_probe_folder };
};

/// The arguments after the program name (the first): debug when one of them is exactly "--debug"; the folder is
/// the last one that is empty or does not begin with '-'. Other options are ignored; nothing is an error.
[[nodiscard]] ProbeArguments parse_probe_arguments(const std::vector<std::string>& arguments);

/// True when the normalised path is a drive letter and a colon alone ("E:", "e:\\", "E:/").
[[nodiscard]] bool is_volume_root_path(std::string_view path);

} // namespace quillmar::probe
