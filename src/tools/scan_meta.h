// meta.json: the record a carving run leaves beside its results: the task, the source, the engine, when it ran and
// how many files of each category it carved. Nothing in the program reads it back.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/json_writer.h"
#include "core/result.h"

namespace quillmar::tools {

/// Where the run read from.
struct ScanSourceInfo {
    std::optional<std::string> drive_letter;
    std::string physical_drive; ///< the source path as the caller knows it
    std::optional<std::uint32_t> partition;
    std::optional<std::string> bus_type;
};

/// One carving run.
struct ScanMeta {
    std::string task_id;
    ScanSourceInfo source;
    std::string engine; ///< "photorec"
    std::string start_time; ///< "YYYY-MM-DDTHH:MM:SSZ", when the record was made
    std::optional<std::string> end_time; ///< set when the file is written
    std::uint64_t file_count_raw { 0 };
    std::map<std::string, std::uint64_t> file_count_by_category; ///< written in key order
};

/// A record started at now, with no end time and no counts.
[[nodiscard]] ScanMeta scan_meta_new(std::string task_id, ScanSourceInfo source, std::string engine,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

/// Writes the "source" object as its value: "drive_letter" (null when absent), "physical_drive", "partition"
/// (null when absent) and "bus_type" (left out when absent).
void serialize_scan_source(core::JsonWriter& json, const ScanSourceInfo& source);

/// meta.json's text: two-space indented JSON without a final line feed, the keys in field order,
/// "file_count_by_category" left out when empty.
[[nodiscard]] std::string serialize_scan_meta(const ScanMeta& meta);

/// Sets meta's end time to now and writes meta.json into folder (which must exist), replacing an earlier one; the
/// path is logged. Error: "write meta.json: {}" with the I/O error's text.
[[nodiscard]] core::Expected<void, std::string> write_scan_meta(ScanMeta& meta, const std::filesystem::path& folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace quillmar::tools
