// The audit's scan environment and folder scan.
#include "probe/probe_scan.h"

#include <filesystem>
#include <thread>
#include <variant>

#include "core/channel.h"
#include "core/unicode.h"
#include "devices/scan_source.h"
#include "ipc/volume_opener.h"
#include "ntfs/deleted_scans.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "probe/progress_lines.h"
#include "probe/usn_texts.h"

namespace quillmar::probe {

// Runs the engine's folder scan for the audit on a thread of its own while the calling thread
// prints the progress. probe_scan_folder puts the folder into drive-letter form through
// probe_scan_path, then reads the channel until it closes and returns the result it received, or
// the preset failure output. The function here overwrites only the opener and three wording
// fields; the rest of base passes through.
ntfs::NtfsScanEnvironment probe_environment(ntfs::NtfsScanEnvironment base)
{
    base.opener = ipc::VolumeOpener::direct_only();
    base.wording.logfile_pass = std::string(probe_logfile_label);
    base.wording.delayed_retry = std::string(probe_retry_label);
    base.wording.usn_outcome = probe_usn_texts;
    return base;
}

std::optional<char> probe_drive_letter(std::string_view folder)
{
    return devices::drive_letter_of_path_canonical(folder);
}

std::string probe_scan_path(std::string_view folder)
{
    // Text that already has a drive letter is returned before the file system is touched, so the
    // folder need not exist.
    if (platform::drive_letter_of_path(folder))
        return std::string(folder);
    // With the error_code overload a missing folder does not throw. Trimming serves this lookup
    // only: each fallback returns the text as typed, outer spaces included.
    std::error_code error;
    const auto canonical = std::filesystem::canonical(std::string(core::trim_white_space(folder)), error);
    if (error)
        return std::string(folder);
    const auto table = platform::current_drive_table();
    return platform::native_to_windows_path(canonical.string(), *table).value_or(std::string(folder));
}

ntfs::FolderScanOutput probe_scan_folder(
    const std::string& folder, std::ostream& out, const ntfs::NtfsScanEnvironment& environment)
{
    auto [sender, receiver] = core::make_channel<ntfs::NtfsScanMessage>();
    std::thread scan(ntfs::run_folder_scan_thread, std::move(sender), probe_scan_path(folder),
        std::chrono::nanoseconds(probe_scan_budget), false, environment);
    // The scan thread sends its progress, then its one result, and closes the channel; a scan that failed with an
    // exception closes it without a result.
    ntfs::FolderScanOutput output { {}, "Scan failed", std::nullopt };
    while (auto message = receiver.receive()) {
        if (const auto* progress = std::get_if<ntfs::NtfsProgress>(&*message))
            print_progress_line(out, progress->step, progress->total, progress->text);
        else if (auto* result = std::get_if<ntfs::FolderScanOutput>(&*message))
            output = std::move(*result);
    }
    // Needed even though the channel is closed: destroying a std::thread that is still joinable
    // ends the process.
    scan.join();
    return output;
}

} // namespace quillmar::probe
