// meta.json through the one JSON writer.
#include "tools/scan_meta.h"

#include <fmt/format.h>

#include "core/time_format.h"
#include "foundation/log.h"
#include "platform/output_file.h"

namespace quillmar::tools {

namespace {

constexpr std::string_view log_target = "vesko_lib::engine::orchestrator";

} // namespace

// The end time stays absent until write_scan_meta sets it; the caller fills in the counts in
// between.
ScanMeta scan_meta_new(
    std::string task_id, ScanSourceInfo source, std::string engine, std::chrono::system_clock::time_point now)
{
    ScanMeta meta;
    meta.task_id = std::move(task_id);
    meta.source = std::move(source);
    meta.engine = std::move(engine);
    meta.start_time = core::format_utc_seconds_z(now);
    return meta;
}

// Writes only the value, so within an object the caller must have written the key first, as
// serialize_scan_meta does.
void serialize_scan_source(core::JsonWriter& json, const ScanSourceInfo& source)
{
    json.begin_object();
    json.optional_string_field("drive_letter", source.drive_letter, core::WhenAbsent::WriteNull);
    json.string_field("physical_drive", source.physical_drive);
    // Widened to 64 bits signed, where every 32-bit partition number fits without turning
    // negative: 4,294,967,295 stays as it is.
    const auto partition
        = source.partition ? std::optional<std::int64_t>(*source.partition) : std::optional<std::int64_t>();
    json.optional_integer_field("partition", partition, core::WhenAbsent::WriteNull);
    json.optional_string_field("bus_type", source.bus_type, core::WhenAbsent::Omit);
    json.end_object();
}

// The writer is given text to write into, so text is complete only after the last end_object().
std::string serialize_scan_meta(const ScanMeta& meta)
{
    std::string text;
    core::JsonWriter json(text, core::JsonWriter::Style::Indented);
    json.begin_object();
    json.string_field("task_id", meta.task_id);
    json.key("source");
    serialize_scan_source(json, meta.source);
    json.string_field("engine", meta.engine);
    json.string_field("start_time", meta.start_time);
    json.optional_string_field("end_time", meta.end_time, core::WhenAbsent::WriteNull);
    json.unsigned_field("file_count_raw", meta.file_count_raw);
    // The key and its object are skipped together, because a key without a value would break the
    // JSON.
    if (!meta.file_count_by_category.empty()) {
        json.key("file_count_by_category");
        json.begin_object();
        for (const auto& [category, count] : meta.file_count_by_category)
            json.unsigned_field(category, count);
        json.end_object();
    }
    json.end_object();
    return text;
}

core::Expected<void, std::string> write_scan_meta(
    ScanMeta& meta, const std::filesystem::path& folder, std::chrono::system_clock::time_point now)
{
    // Has to come before serialize_scan_meta, or the file would carry a null end time. The
    // caller's meta keeps this time even when the write fails, and a repeated call overwrites it.
    meta.end_time = core::format_utc_seconds_z(now);
    const std::filesystem::path path = folder / "meta.json";
    // The whole text is built before the file is touched; a failure is returned to the caller and
    // not logged here.
    if (auto written = platform::replace_file_contents(path, serialize_scan_meta(meta)); !written)
        return core::failure(fmt::format("write meta.json: {}", written.error().message));
    foundation::log_debug(log_target, "Wrote meta.json: {}", path.string());
    return {};
}

} // namespace quillmar::tools
