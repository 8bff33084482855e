// Single-file FAT export.
#include "fat/fat_export.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "fat/fat_geometry.h"
#include "fat/fat_table.h"
#include "foundation/log.h"
#include "ipc/service_exports.h"
#include "ipc/volume_opener.h"
#include "platform/file_system.h"

namespace quillmar::fat {

namespace {

// Copies one file's bytes from a FAT volume, starting at a known cluster, into a sink or a
// destination path. The two outermost functions offer the job to the service first and export
// locally when that gives no report. The local variants open the image or drive and hand its
// reader to export_fat32_from_volume, which picks the clusters and has write_cluster copy them one
// by one. Running out of clusters gives a short report and a warning, while read and sink errors
// end the export.
constexpr std::string_view log_target = "vesko_lib::engine::windows::fat32_deleted";

// Lowers remaining and raises report.bytes_written by the same count, so their sum stays at the
// requested total. Both change only once the sink has taken the data.
core::Result<void> write_cluster(const FatGeometry& geometry, platform::RandomAccessReader& volume,
    std::uint32_t cluster, std::uint64_t& remaining, FatExportReport& report, platform::ByteSink& sink)
{
    const auto bytes = TRY(read_fat_cluster(geometry, volume, cluster));
    // Cuts the last cluster to size: with 4096-byte clusters a 10000-byte request takes 4096, 4096
    // and then 1808 bytes.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), remaining));
    TRY_VOID(sink.write_all(core::Bytes(bytes).first(count)));
    remaining -= count;
    report.bytes_written += count;
    return {};
}

// The clusters from first_cluster on that the volume holds whole.
bool cluster_on_volume(const FatGeometry& geometry, std::uint32_t cluster)
{
    // Must come first, because cluster_offset subtracts 2 and would wrap for clusters 0 and 1.
    if (!geometry.is_valid_cluster(cluster))
        return false;
    // With an unknown size (0) the end cannot be checked here, so the read itself has to find it.
    // A cluster ending exactly at the volume's end still counts.
    return geometry.volume_size == 0
        || geometry.cluster_offset(cluster) + geometry.cluster_size <= geometry.volume_size;
}

// The image file when one is given, else the letter's volume.
core::Result<ipc::OpenedVolume> open_export_volume(char drive_letter, const std::optional<std::string>& image_path)
{
    return image_path ? ipc::open_volume(*image_path) : ipc::open_volume(drive_letter);
}

// The service's export, asked only without an image and while this process is not elevated: the size of the file
// it wrote, or none when it was not asked or failed; its NoSpace error when it found no room at the destination.
core::Result<std::optional<FatExportReport>> exported_by_service(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, const std::string& destination, const std::optional<std::string>& image_path,
    const ipc::ExportRoute& route)
{
    // The request carries a drive letter but no image path, so an image export cannot be put to
    // the service.
    if (image_path)
        return std::nullopt;
    const ipc::ServiceAnswer answer = TRY(
        route.ask_service(ipc::fat32_export_request(drive_letter, first_cluster, byte_count, destination), log_target));
    // None tells the callers to export locally; an error passed on by TRY above ends the export
    // instead.
    if (answer != ipc::ServiceAnswer::Exported)
        return std::nullopt;
    std::error_code error;
    const std::uintmax_t written = std::filesystem::file_size(destination, error);
    return FatExportReport { error ? 0 : static_cast<std::uint64_t>(written), byte_count };
}

} // namespace

core::Result<FatExportReport> export_fat32_from_volume(platform::RandomAccessReader& volume,
    std::uint32_t first_cluster, std::uint64_t byte_count, platform::ByteSink& sink)
{
    FatExportReport report { 0, byte_count };
    // Returns before the volume is touched. The report counts as complete for a byte_count of 0,
    // but not for a low cluster with bytes requested.
    if (first_cluster < first_data_cluster || byte_count == 0)
        return report;
    const FatGeometry geometry = TRY(parse_fat_bpb(volume));
    if (!geometry.is_valid_cluster(first_cluster)) {
        foundation::log_warn(log_target, "FAT export: cluster {} lies outside the volume", first_cluster);
        return report;
    }
    std::uint64_t remaining = byte_count;
    // One entry decides; the whole table is read only when there is a chain to follow.
    const std::uint32_t first_entry = TRY(read_fat_entry(geometry, volume, first_cluster, nullptr));
    if (first_entry == 0) {
        // Deleting a file on FAT frees its chain, so the chain says nothing any more; files are mostly written
        // contiguously, which is the best guess left.
        for (std::uint64_t cluster = first_cluster; remaining > 0; ++cluster) {
            // The counter is 64 bits wide so that it can step past UINT32_MAX instead of wrapping
            // to 0, and this test stops it before the casts would cut it.
            if (cluster > UINT32_MAX || !cluster_on_volume(geometry, static_cast<std::uint32_t>(cluster)))
                break;
            TRY_VOID(write_cluster(geometry, volume, static_cast<std::uint32_t>(cluster), remaining, report, sink));
        }
    } else {
        // A table that fails to load does not end the export: the chain walk then gets a null
        // cache.
        const auto cache = load_fat_table_cache(geometry, volume);
        const auto chain = TRY(follow_fat_chain(geometry, volume, first_cluster, cache ? &*cache : nullptr));
        // The chain may be longer than byte_count needs, so the loop stops at remaining 0; if it
        // is shorter, remaining stays above 0 and the warning below follows.
        for (const std::uint32_t cluster : chain) {
            if (remaining == 0)
                break;
            TRY_VOID(write_cluster(geometry, volume, cluster, remaining, report, sink));
        }
    }
    if (!report.is_complete())
        foundation::log_warn(log_target, "FAT export from cluster {}: only {} of {} bytes found", first_cluster,
            report.bytes_written, report.bytes_requested);
    return report;
}

core::Result<FatExportReport> export_fat32_local_into(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, platform::ByteSink& sink, const std::optional<std::string>& image_path)
{
    const ipc::OpenedVolume volume = TRY(open_export_volume(drive_letter, image_path));
    return export_fat32_from_volume(volume.reader(), first_cluster, byte_count, sink);
}

core::Result<FatExportReport> export_fat32_local(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, const std::string& destination, const std::optional<std::string>& image_path)
{
    // Opened before any folder or output file is made, so a failed open leaves nothing behind at
    // the destination.
    const ipc::OpenedVolume volume = TRY(open_export_volume(drive_letter, image_path));
    const std::filesystem::path parent = std::filesystem::path(destination).parent_path();
    // A bare file name has an empty parent path and needs no folder.
    if (!parent.empty())
        TRY_VOID(platform::create_folders(parent));
    auto output = TRY(platform::OutputFile::create_beside(destination));
    const FatExportReport report = TRY(export_fat32_from_volume(volume.reader(), first_cluster, byte_count, output));
    // A short export is committed too, since it is not an error; a read or write error has
    // returned before this point.
    TRY_VOID(output.commit());
    return report;
}

core::Result<FatExportReport> export_fat32_file(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, const std::string& destination, const std::optional<std::string>& image_path,
    const ipc::ExportRoute& route)
{
    const auto served
        = TRY(exported_by_service(drive_letter, first_cluster, byte_count, destination, image_path, route));
    if (served)
        return *served;
    return export_fat32_local(drive_letter, first_cluster, byte_count, destination, image_path);
}

core::Result<FatExportReport> export_fat32_file_into(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, const std::string& destination, platform::ByteSink& sink,
    const std::optional<std::string>& image_path, const ipc::ExportRoute& route)
{
    const auto served
        = TRY(exported_by_service(drive_letter, first_cluster, byte_count, destination, image_path, route));
    // The sink has received nothing in this case: the service wrote by path, and the report's
    // count is the size of the file at destination.
    if (served)
        return *served;
    return export_fat32_local_into(drive_letter, first_cluster, byte_count, sink, image_path);
}

} // namespace quillmar::fat
