// Partition discovery: the query runs on a worker thread the caller stops waiting for at the limit, and its answer
// is read with the field scanners.
#include "tools/partition_discovery.h"

#include <thread>

#include <fmt/format.h>

#include "core/channel.h"
#include "core/debug_text.h"
#include "core/unicode.h"
#include "core/utf16.h"
#include "devices/partition_query.h"
#include "foundation/log.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "tools/json_field_scan.h"

namespace quillmar::tools {

namespace {

constexpr std::string_view log_target = "vesko_lib::engine::orchestrator";

// A text field as the record keeps it: trimmed, and absent when empty or the fixed text "null".
std::optional<std::string_view> present_text(std::string_view object, std::string_view key)
{
    const auto value = json_string_field(object, key);
    if (!value)
        return std::nullopt;
    const std::string_view trimmed = core::trim_white_space(*value);
    if (trimmed.empty() || trimmed == "null")
        return std::nullopt;
    return trimmed;
}

using QueryAnswer = core::Result<std::string>;

// The query's answer within the limit, else why there is none.
QueryAnswer ask_with_limit(std::uint32_t disk_number, std::chrono::milliseconds limit, PartitionQuery query)
{
    auto [sender, receiver] = core::make_channel<QueryAnswer>(1);
    try {
        std::thread(
            [disk_number](PartitionQuery work, core::Sender<QueryAnswer> out) {
                // A query that throws ends without an answer; dropping the sender tells the waiting side so.
                try {
                    out.send(work(disk_number));
                } catch (...) {
                }
            },
            std::move(query), std::move(sender))
            .detach();
    } catch (const std::system_error& error) {
        return core::fail(core::ErrorCode::Io, fmt::format("cannot start the query: {}", error.what()));
    }
    core::ReceiveStatus status {};
    auto answer = receiver.receive_for(limit, status);
    if (answer)
        return std::move(*answer);
    if (status == core::ReceiveStatus::TimedOut)
        return core::fail(core::ErrorCode::TimedOut, fmt::format("no answer within {} ms", limit.count()));
    return core::fail(core::ErrorCode::Io, "the query ended without an answer");
}

} // namespace

std::string letter_debug(const std::optional<char>& letter)
{
    return letter ? fmt::format("Some('{}')", *letter) : "None";
}

std::string fs_type_debug(const std::optional<std::string>& fs_type)
{
    return fs_type ? fmt::format("Some({})", core::debug_quoted(*fs_type)) : "None";
}

std::string partition_info_debug(const PartitionInfo& partition)
{
    return fmt::format("PartitionInfo {{ number: {}, letter: {}, fs_type: {}, size_bytes: {} }}", partition.number,
        letter_debug(partition.letter), fs_type_debug(partition.fs_type), partition.size_bytes);
}

std::string partition_list_debug(const std::vector<PartitionInfo>& partitions)
{
    std::string text = "[";
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += partition_info_debug(partitions[i]);
    }
    text += ']';
    return text;
}

std::optional<std::uint32_t> parse_physical_drive_number(std::string_view text)
{
    // The one reader of device texts allows blanks around the path; a target handed to PhotoRec has none.
    if (core::trim_white_space(text).size() != text.size())
        return std::nullopt;
    return platform::disk_number_of_device_path(text);
}

std::vector<PartitionInfo> parse_partition_answer(std::string_view answer)
{
    std::vector<PartitionInfo> partitions;
    for (const std::string_view object : split_json_objects(answer)) {
        const auto number = json_number_field(object, "PartitionNumber");
        if (!number)
            continue;
        PartitionInfo partition;
        // Only the low 32 bits name a partition; a number that is 0 there names none.
        partition.number = static_cast<std::uint32_t>(*number & UINT32_MAX);
        if (partition.number == 0)
            continue;
        if (const auto letter = present_text(object, "DriveLetter"))
            partition.letter = letter->front();
        if (const auto fs_type = present_text(object, "FileSystem"))
            partition.fs_type = std::string(*fs_type);
        partition.size_bytes = json_number_field(object, "Size").value_or(0);
        partitions.push_back(std::move(partition));
    }
    return partitions;
}

std::vector<PartitionInfo> discover_partitions(std::uint32_t disk_number)
{
    return discover_partitions_with(disk_number, partition_discovery_limit, [](std::uint32_t disk) {
        const auto table = platform::current_drive_table();
        return devices::query_disk_partitions(*table, disk);
    });
}

std::vector<PartitionInfo> discover_partitions_with(
    std::uint32_t disk_number, std::chrono::milliseconds limit, PartitionQuery query)
{
    auto answer = ask_with_limit(disk_number, limit, std::move(query));
    if (!answer) {
        foundation::log_warn(log_target, "Partition discovery failed: {}", answer.error().message);
        return {};
    }
    const std::string text(core::trim_white_space(core::utf8_lossy(*answer)));
    foundation::log_debug(log_target, "Disk {} partition JSON: {}", disk_number, text);
    std::vector<PartitionInfo> partitions = parse_partition_answer(text);
    foundation::log_info(
        log_target, "Discovered {} partitions: {}", partitions.size(), partition_list_debug(partitions));
    return partitions;
}

} // namespace quillmar::tools
