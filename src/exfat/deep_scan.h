// The exFAT deep scan: up to fifteen timed passes over one volume's live tree, deleted directories, free clusters,
// directory slack, every byte and cluster, cluster content, FAT chains and the allocation bitmap, within the
// caller's time budget. Runs on the caller's thread and only reads the volume.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "devices/scan_progress.h"
#include "exfat/deep_scan_state.h"
#include "exfat/entries.h"
#include "ipc/volume_opener.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// Told after each pass that ran: its number (1 to 15), how long it took by the scan's clock and the item list as
/// it left it. For tests and benchmarks.
using ExfatPassObserver
    = std::function<void(int pass, std::chrono::nanoseconds took, const std::vector<ExfatFoundItem>& items)>;

/// What the scan takes from its surroundings.
struct ExfatDeepScanEnvironment {
    ipc::VolumeOpener opener; ///< opens the device (through the service when a direct open is denied)
    ExfatClock clock; ///< the monotonic clock of the deadlines; empty means the steady clock
    ExfatPassObserver observer; ///< optional
};

/// A budget of this length or more turns the extended passes on.
constexpr std::chrono::seconds exfat_extended_budget { 90 };

/// The deep scan of the volume of drive_letter (ASCII a..z upper-cased, anything else used as given) below scope
/// (a path such as "X:\Projects\app"). Reports inside 0.82 .. 0.8788. Errors: the open's (access denied included)
/// and the geometry's ("cannot read boot sector", "not an exFAT volume"); nothing later fails the scan.
[[nodiscard]] core::Result<std::vector<ExfatFoundItem>> deep_scan_exfat_volume(char drive_letter,
    std::string_view scope, bool extended, std::chrono::nanoseconds budget, devices::ScanProgressSink& progress,
    const ExfatDeepScanEnvironment& environment = {});

/// The driver: sends "Direct scanning volume {} ...", opens device_path and scans it with root_path as the root of
/// every item path.
[[nodiscard]] core::Result<std::vector<ExfatFoundItem>> exfat_deep_scan_driver(std::string_view device_path,
    std::string_view root_path, std::string_view scope, bool extended, std::chrono::nanoseconds budget,
    devices::ScanProgressSink& progress, const ExfatDeepScanEnvironment& environment = {});

/// The scan of an opened volume, from its geometry on: the passes, the final selection and the summary.
[[nodiscard]] core::Result<std::vector<ExfatFoundItem>> scan_exfat_volume_deep(platform::RandomAccessReader& volume,
    std::string_view root_path, std::string_view scope, bool extended, std::chrono::nanoseconds budget,
    devices::ScanProgressSink& progress, const ExfatClock& clock = {}, const ExfatPassObserver& observer = {});

} // namespace quillmar::exfat
