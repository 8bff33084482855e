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
#include "ntfs/deleted_entries.h"
#include "ntfs/live_view.h"
#include "ntfs/mft_scan.h"
#include "ntfs/record_access.h"
#include "ntfs/volume_data.h"
#include "ntfs/volume_device.h"

namespace quillmar::ntfs {

/// A volume opened read-only for one step: its handle, its NTFS data and its $MFT.
struct OpenedVolume {
    std::string device_path;
    VolumeReader reader;
    NtfsVolumeData data;
    std::optional<MftReader> mft;
};

class NtfsScanEnvironment {
public:
    /// Device path of a letter; empty: "\\.\X:" opened through the drive table (and the service when denied).
    std::function<std::string(char letter)> device_path_of;
    /// The monotonic clock of budgets; empty: the steady clock.
    MonotonicClock clock;

    [[nodiscard]] std::string device_path(char letter) const;
    [[nodiscard]] std::chrono::steady_clock::time_point now() const;
    [[nodiscard]] ScanDeadline deadline(
        std::chrono::steady_clock::time_point start, std::chrono::nanoseconds budget) const;

    /// Opens the letter's device read-only.
    [[nodiscard]] core::Result<VolumeReader> open_device(char letter) const;
    /// Opens the letter's volume, reads its NTFS data and its $MFT.
    [[nodiscard]] core::Result<OpenedVolume> open_volume(char letter) const;

    /// The live view of the letter's volume, built on first use and kept for this environment; the open's
    /// error when the volume cannot be read.
    [[nodiscard]] core::Result<std::shared_ptr<const LiveVolumeView>> live_view(char letter) const;

    /// "Does this path still exist" on the letter's volume, building the live view at the first question only (a
    /// scan whose candidates never ask does not read the whole $MFT for it). Safe to call from several threads.
    /// Without a readable volume every path counts as gone.
    [[nodiscard]] LivePathProbe path_probe(char letter) const;

private:
    struct LiveCache {
        std::mutex mutex;
        char letter { 0 };
        std::shared_ptr<const LiveVolumeView> view;
    };
    std::shared_ptr<LiveCache> m_live { std::make_shared<LiveCache>() };
};

/// Reads the NTFS data and the $MFT of an open device.
[[nodiscard]] core::Result<OpenedVolume> read_opened_volume(VolumeReader reader, std::string device_path);

/// The file reference and record number of the folder a drive-letter path names, from the live view of its
/// volume (a drive root from the root's own record). NotFound without a drive letter or when the path does not
/// exist.
[[nodiscard]] core::Result<FolderFileId> query_folder_file_id(
    const NtfsScanEnvironment& environment, std::string_view path);

} // namespace quillmar::ntfs
