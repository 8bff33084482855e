// Where a scan hands its work on: the pipelines by source kind and by file system, the carving step, and the
// engine entry points the steps run. One table, filled in scan_routes.cpp: a pipeline that lands is one row there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "devices/fs_kind.h"
#include "devices/physical_source.h"
#include "devices/scan_progress.h"
#include "devices/scan_source.h"
#include "exfat/entries.h"
#include "fat/fat_dir_entries.h"
#include "fat/fat_scan.h"
#include "foundation/app_error.h"
#include "index/fingerprint.h"
#include "ipc/export_route.h"
#include "ntfs/scan_messages.h"
#include "scan/fls_layer.h"
#include "scan/phase_plan.h"
#include "scan/recycle_bin_source.h"
#include "scan/scan_mode.h"
#include "tools/carve_space.h"

namespace quillmar::scan {

struct ScanContext;

/// A source road of run_scan: the task, its source text and how deep to go. Errors end the task (Cancelled as
/// "cancelled"); results already indexed stay.
using SourcePipeline = std::function<foundation::AppResult<void>(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth)>;

/// A file-system road of scan_volume: the task, the source text as given, the volume it names and the plan.
using VolumePipeline = std::function<foundation::AppResult<void>(ScanContext& context, const std::string& task_id,
    const std::string& source, const devices::VolumeSource& volume, const ScanPhasePlan& plan)>;

/// What the carving step is asked to do.
struct CarveRequest {
    devices::PhysicalSource source;
    /// The output folder below the task's working folder ("01_raw_photorec").
    std::string output_name;
    devices::ProgressBand band;
    /// none: no limit.
    std::optional<std::chrono::nanoseconds> time_limit;
    /// Carved files are indexed by the step itself (else the caller imports them).
    bool import_results { true };
    /// Content keys already indexed; files with such a key are not imported.
    std::optional<index::FingerprintSet> fingerprints;
    /// A drive ("E" or "E:") below which carved files appear in the tree.
    std::optional<std::string> drive_prefix;
    /// Free where the source is one volume of a known file system, so that live files are not carved; the raw
    /// device and unknown file systems are carved whole.
    tools::CarveSpace space { tools::CarveSpace::Whole };
};

/// The carving step: every outcome but a missing task index ends in success with a progress text.
using CarvePipeline = std::function<foundation::AppResult<void>(
    ScanContext& context, const std::string& task_id, const CarveRequest& request)>;

/// One of the NTFS engine's deleted scans (of a whole volume, or of one folder) as a worker body: scans below the
/// path within the time limit, sends its progress texts and then at most one result through the sender, and
/// returns. It runs on a worker thread and may be abandoned, so it must own all it uses; whatever it throws is
/// caught and logged by the step.
using NtfsDeletedScan = std::function<void(
    ntfs::NtfsScanSender sender, std::string path, std::chrono::nanoseconds time_limit, bool deep)>;

/// The FAT engine's deleted entries of one folder on the volume of a drive letter, reported inside 0.82..0.88.
/// Errors: the engine's (AccessDenied when the volume cannot be opened).
using FatFolderScan = std::function<core::Result<std::vector<fat::FatFoundItem>>(
    char letter, std::string_view folder, const fat::FatScanOptions& options, devices::ScanProgressSink& progress)>;

/// The FAT engine's deleted entries of a whole volume: of the image file when one is given, else of the volume of
/// the drive letter (its root "X:\"), reported inside the band. Errors: the engine's (AccessDenied when the volume
/// cannot be opened).
using FatVolumeScan = std::function<core::Result<std::vector<fat::FatFoundItem>>(char letter,
    const std::optional<std::string>& image_path, const fat::FatScanOptions& options, devices::ProgressBand band,
    devices::ScanProgressSink& progress)>;

/// The exFAT deep scan of the volume of a drive letter for what lay below folder, within the budget (extended
/// passes when asked), reported inside 0.82..0.88. Errors: the engine's (AccessDenied when the volume cannot be
/// opened).
using ExfatDeepScan = std::function<core::Result<std::vector<exfat::ExfatFoundItem>>(char letter,
    std::string_view folder, bool extended, std::chrono::nanoseconds budget, devices::ScanProgressSink& progress)>;

struct ScanRoutes {
    /// run_scan's roads by source kind.
    SourcePipeline volume; ///< scan_volume under the quick or the deep volume plan
    SourcePipeline device; ///< the physical-disk recovery
    SourcePipeline image; ///< quick: the image scan with PhotoRec; deep: the deep image route
    SourcePipeline folder; ///< the folder scan; also every task of mode "folder"

    /// scan_volume's roads by file system.
    VolumePipeline ntfs_volume; ///< live files or the deep deleted-entry scan, Recycle Bin, quick scan, carving
    VolumePipeline fat_volume; ///< FAT12/16/32 volumes
    VolumePipeline exfat_volume; ///< exFAT through fls
    VolumePipeline unrecognised_volume; ///< existing files and carving

    /// The deep content search every carving goes through.
    CarvePipeline deep_content_search;

    /// The engines the steps run.
    NtfsDeletedScan ntfs_volume_scan;
    NtfsDeletedScan ntfs_folder_scan;
    FatFolderScan fat_folder_scan;
    FatVolumeScan fat_volume_scan;
    ExfatDeepScan exfat_deep_scan;
    RecycleBinScan recycle_bin_scan;

    /// How files a step exports by their address (icat) reach the disk: through the service while not elevated.
    ipc::ExportRoute export_route;

    /// One exFAT folder listed with fls into the index: the exFAT road's walk and the folder priming of recovery.
    FlsLayerImport fls_layer_import;
};

/// The routes of the program: every road that is built.
[[nodiscard]] ScanRoutes default_scan_routes();

/// The road of a source kind, and of a file system (FAT12/16 shares FAT32's).
[[nodiscard]] const SourcePipeline& source_pipeline(const ScanRoutes& routes, SourceKind kind);
[[nodiscard]] const VolumePipeline& volume_pipeline(const ScanRoutes& routes, devices::FsKind kind);

/// The error of a road that is not built: Other "{what} is not available".
[[nodiscard]] foundation::AppError route_unavailable(std::string_view what);

} // namespace quillmar::scan
