// How a task's mode and source-type texts are read by the scanner.
#pragma once

#include <cstdint>
#include <string_view>

#include "devices/scan_source.h"

namespace quillmar::scan {

/// Quick 0, Deep 1, Carve 2 (run exactly like Deep), Folder 3 (a quick folder scan whatever the source kind).
enum class ScanMode : std::uint8_t { Quick = 0, Deep = 1, Carve = 2, Folder = 3 };

/// "deep", "carve" and "folder" by exact, case-sensitive comparison; any other text is Quick.
[[nodiscard]] ScanMode parse_scan_mode(std::string_view text);

/// The source kinds: "device", "image", "folder" by exact comparison; any other text is a volume.
using SourceKind = devices::ScanSourceKind;
using devices::scan_source_kind_of;

/// How deep a pipeline goes: the quick or the deep/carve road.
enum class ScanDepth { Quick, Deep };

} // namespace quillmar::scan
