// The routes table: one row per road that is built.
#include "scan/scan_routes.h"

#include <fmt/format.h>

#include "ntfs/deleted_scans.h"
#include "scan/ntfs_volume_pipeline.h"
#include "scan/volume_pipeline.h"

namespace quillmar::scan {

ScanRoutes default_scan_routes()
{
    ScanRoutes routes;
    routes.volume = scan_volume_source;
    routes.ntfs_volume = scan_ntfs_volume;
    routes.unrecognised_volume = scan_unrecognised_volume;
    routes.ntfs_volume_scan
        = [](ntfs::NtfsScanSender sender, std::string root, std::chrono::nanoseconds time_limit, bool deep) {
              ntfs::run_volume_scan_thread(std::move(sender), std::move(root), time_limit, deep);
          };
    // Roads still to come: device, image and folder sources, the FAT and exFAT volume roads, the carving step,
    // the fls layer import and the Recycle Bin reader. Until their rows are here, a scan that needs one ends with
    // route_unavailable, and the Recycle Bin step finds the bin empty.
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
    return routes.unrecognised_volume;
}

foundation::AppError route_unavailable(std::string_view what)
{
    return foundation::AppError::other(fmt::format("{} is not available", what));
}

} // namespace quillmar::scan
