// The volume pipeline: one whole volume, named by a drive letter, scanned under a phase plan by the road of its
// file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devices/fs_kind.h"
#include "devices/physical_source.h"
#include "devices/scan_source.h"
#include "foundation/app_error.h"
#include "scan/phase_plan.h"
#include "scan/scan_context.h"
#include "tools/carve_space.h"

namespace quillmar::scan {

/// Finds the file system of the source's drive and hands the volume and the plan to its road: NTFS, FAT12/16/32,
/// exFAT (under the exFAT plan of the plan's depth unless the plan's bands all end below 0.5, a partition's share
/// of a disk scan) or an unrecognised one. InvalidSource "Cannot recognize volume path: {source}" and what to do
/// instead for a source without a drive letter (nothing sent); otherwise the road's result.
[[nodiscard]] foundation::AppResult<void> scan_volume(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanPhasePlan plan);

/// The volume road of run_scan: scan_volume under the quick or the deep volume plan; a quick scan only after
/// check_quick_scan_can_read, which fails it at once, nothing sent.
[[nodiscard]] foundation::AppResult<void> scan_volume_source(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth);

/// Refuses a quick scan of a source that could find nothing in it: a path on a letter without a mount folder whose
/// volume holds none of NTFS, FAT and exFAT, with InvalidSource "{root} holds no file system this program reads: "
/// and what it holds (devices/foreign_volume.h). The text names none of those file systems, since the rewording of
/// status texts would replace such a name. Success for any other source.
[[nodiscard]] foundation::AppResult<void> check_quick_scan_can_read(const std::string& source);

/// A volume whose file system is none of NTFS, FAT and exFAT: at most its existing files and carving.
[[nodiscard]] foundation::AppResult<void> scan_unrecognised_volume(ScanContext& context, const std::string& task_id,
    const std::string& source, const devices::VolumeSource& volume, const ScanPhasePlan& plan);

/// The output folder of the volume and folder scans' carving, below the task's working folder.
inline constexpr std::string_view carve_output_name = "01_raw_photorec";

/// What carving a volume of this file system reads: its free space for NTFS, FAT and exFAT, all of it otherwise.
[[nodiscard]] tools::CarveSpace carve_space_of(devices::FsKind kind);

/// Carving of a volume or folder scan: the context's carving step over the space of the source's volume into
/// carve_output_name within the band and limit, importing what it carves. Other "deep content search is not
/// available" without a carving route.
[[nodiscard]] foundation::AppResult<void> carve_volume(ScanContext& context, const std::string& task_id,
    const devices::PhysicalSource& source, tools::CarveSpace space, devices::ProgressBand band,
    std::optional<std::chrono::nanoseconds> time_limit);

} // namespace quillmar::scan
