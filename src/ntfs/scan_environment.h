// What one NTFS scan takes from its surroundings: where a drive letter's volume is, which clock measures its
// budget, and the live view of the volume, built once per scan and shared by every step that needs it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "ipc/opened_volume.h"
#include "ipc/volume_opener.h"
#include "ntfs/deleted_entries.h"
#include "ntfs/live_view.h"
#include "ntfs/mft_scan.h"
#include "ntfs/record_access.h"
#include "ntfs/scan_wording.h"
#include "ntfs/volume_data.h"

namespace quillmar::ntfs {

/// A volume opened once for a scan: the opened device, the letter the scan names it by, its NTFS data and its
/// $MFT (which reads through the opened device).
struct NtfsVolume {
    ipc::OpenedVolume opened;
    char letter { 0 }; ///< upper-case
    NtfsVolumeData data;
    std::optional<MftReader> mft;
};

class NtfsScanEnvironment {
public:
    /// A device text or image path standing for a letter (tests point letters at images); empty: the letter itself
    /// through the drive table.
    std::function<std::string(char letter)> device_path_of;
    /// The monotonic clock of budgets; empty: the steady clock.
    MonotonicClock clock;
    /// Waits that decide behaviour (the delayed record retry's pauses); empty: the thread sleeps.
    std::function<void(std::chrono::nanoseconds)> sleep;
    /// How devices are opened: the program's opener (the service when the direct open is denied) unless another is
    /// given.
    ipc::VolumeOpener opener;
    /// The hardware threads the paged phase may use; empty: what the system reports.
    std::function<unsigned()> available_parallelism;
    /// The texts the scan words for its caller.
    ScanWording wording;

    [[nodiscard]] std::chrono::steady_clock::time_point now() const;
    [[nodiscard]] ScanDeadline deadline(
        std::chrono::steady_clock::time_point start, std::chrono::nanoseconds budget) const;

    /// Opens the letter's device read-only with the opener.
    [[nodiscard]] core::Result<ipc::OpenedVolume> open_device(char letter) const;
    /// Opens the letter's volume, reads its NTFS data and its $MFT.
    [[nodiscard]] core::Result<NtfsVolume> open_volume(char letter) const;

    /// The live view of the volume, built on first use and kept for this environment and the volume's letter.
    [[nodiscard]] std::shared_ptr<const LiveVolumeView> live_view(const NtfsVolume& volume) const;

    /// "Does this path still exist" on the volume, building the live view at the first question only (a scan whose
    /// candidates never ask does not read the whole $MFT for it). Safe to call from several threads. The volume
    /// must outlive the probe.
    [[nodiscard]] LivePathProbe path_probe(const NtfsVolume& volume) const;

private:
    struct LiveCache {
        std::mutex mutex;
        char letter { 0 };
        std::shared_ptr<const LiveVolumeView> view;
    };
    std::shared_ptr<LiveCache> m_live { std::make_shared<LiveCache>() };
};

/// Reads the NTFS data and the $MFT of an opened device that the scan names by letter.
[[nodiscard]] core::Result<NtfsVolume> read_ntfs_volume(ipc::OpenedVolume opened, char letter);

/// The file reference and record number of the folder a drive-letter path names, from the live view of the volume
/// (a drive root from the root's own record). NotFound without a drive letter or when the path does not exist.
[[nodiscard]] core::Result<FolderFileId> query_folder_file_id(
    const NtfsScanEnvironment& environment, const NtfsVolume& volume, std::string_view path);

/// The same on the volume of the path's letter, opened for the query.
[[nodiscard]] core::Result<FolderFileId> query_folder_file_id(
    const NtfsScanEnvironment& environment, std::string_view path);

} // namespace quillmar::ntfs
