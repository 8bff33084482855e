// The routes table: one row per road that is built.
#include "scan/scan_routes.h"

#include <fmt/format.h>

#include "exfat/deep_scan.h"
#include "fat/fat_scan.h"
#include "ntfs/deleted_scans.h"
#include "ntfs/recycle_bin.h"
#include "scan/deep_content_search.h"
#include "scan/exfat_volume_pipeline.h"
#include "scan/fat_volume_pipeline.h"
#include "scan/fls_layer.h"
#include "scan/folder_scan.h"
#include "scan/image_scans.h"
#include "scan/ntfs_volume_pipeline.h"
#include "scan/physical_disk_recovery.h"
#include "scan/volume_pipeline.h"

namespace quillmar::scan {

// Fills the table of callables a scan works through, and picks its rows by source kind or file
// system. Functions that fit a row's type are assigned directly; the others are wrapped in lambdas
// that capture nothing, so the table can be copied freely. Both pickers return references into the
// caller's table, which must therefore outlive them. A row left unset comes back as an empty
// std::function, which throws std::bad_function_call when called.
ScanRoutes default_scan_routes()
{
    ScanRoutes routes;
    routes.volume = scan_volume_source;
    routes.folder = scan_folder_source;
    routes.image = scan_image_source;
    routes.device = scan_device_source;
    routes.ntfs_volume = scan_ntfs_volume;
    routes.fat_volume = scan_fat32_volume;
    routes.exfat_volume = scan_exfat_with_fls;
    routes.unrecognised_volume = scan_unrecognised_volume;
    routes.deep_content_search = deep_content_search;
    routes.ntfs_volume_scan
        = [](ntfs::NtfsScanSender sender, std::string root, std::chrono::nanoseconds time_limit, bool deep) {
              // Sender and path arrive by value and are moved on, so the worker keeps no reference
              // to the caller's data if it is abandoned.
              ntfs::run_volume_scan_thread(std::move(sender), std::move(root), time_limit, deep);
          };
    routes.ntfs_folder_scan
        = [](ntfs::NtfsScanSender sender, std::string folder, std::chrono::nanoseconds time_limit, bool deep) {
              ntfs::run_folder_scan_thread(std::move(sender), std::move(folder), time_limit, deep);
          };
    routes.fat_folder_scan = fat::scan_fat_volume_band;
    routes.fat_volume_scan
        = [](char letter, const std::optional<std::string>& image_path, const fat::FatScanOptions& options,
              devices::ProgressBand band, devices::ScanProgressSink& progress) {
              // An image path wins over the drive; the letter is still passed along with it.
              if (image_path)
                  return fat::scan_fat_image(*image_path, letter, options, band, progress);
              return fat::scan_fat_deleted(letter, options, band, progress);
          };
    routes.exfat_deep_scan = [](char letter, std::string_view folder, bool extended, std::chrono::nanoseconds budget,
                                 devices::ScanProgressSink& progress) {
        return exfat::deep_scan_exfat_volume(letter, folder, extended, budget, progress);
    };
    routes.recycle_bin_scan = [](char letter) { return ntfs::recycle_bin_scan(letter); };
    routes.fls_layer_import = import_fls_layer;
    // The export_route member is not assigned above and keeps its default-constructed value.
    return routes;
}

const SourcePipeline& source_pipeline(const ScanRoutes& routes, SourceKind kind)
{
    switch (kind) {
    case SourceKind::Volume:
        return routes.volume;
    case SourceKind::Device:
        return routes.device;
    case SourceKind::Image:
        return routes.image;
    case SourceKind::Folder:
        return routes.folder;
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new kind lacks a case.
    return routes.volume;
}

const VolumePipeline& volume_pipeline(const ScanRoutes& routes, devices::FsKind kind)
{
    switch (kind) {
    case devices::FsKind::Ntfs:
        return routes.ntfs_volume;
    case devices::FsKind::Fat32:
    case devices::FsKind::Fat:
        return routes.fat_volume;
    case devices::FsKind::Exfat:
        return routes.exfat_volume;
    case devices::FsKind::Unknown:
        return routes.unrecognised_volume;
    }
    // A value outside the enumerators is treated like Unknown, so a road is still returned.
    return routes.unrecognised_volume;
}

foundation::AppError route_unavailable(std::string_view what)
{
    return foundation::AppError::other(fmt::format("{} is not available", what));
}

} // namespace quillmar::scan
