// The folder scan's driver: drive-root shortcut, prepare, existing files, Recycle Bin and the branch by file system.
#include "scan/folder_scan.h"

#include <optional>
#include <string_view>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "devices/fs_kind.h"
#include "devices/live_files.h"
#include "devices/scan_source.h"
#include "devices/volume_list.h"
#include "foundation/log.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/process_info.h"
#include "scan/exfat_folder_branch.h"
#include "scan/fat_folder_branch.h"
#include "scan/folder_branch.h"
#include "scan/folder_carving.h"
#include "scan/live_file_step.h"
#include "scan/ntfs_folder_branch.h"
#include "scan/recycle_bin_step.h"
#include "scan/scan_events.h"
#include "scan/scan_log.h"
#include "scan/volume_pipeline.h"

namespace quillmar::scan {

namespace {

using foundation::AppResult;

// The two bands leave 0.40 to 0.45 free, and the Recycle Bin text is sent at exactly 0.45. What
// lies above 0.78 is left to the file system branches and to the closing text at 0.90, so widening
// a band means checking those fractions too.
constexpr devices::ProgressBand live_files_band { 0.05, 0.40 };
constexpr devices::ProgressBand recycle_bin_band { 0.45, 0.78 };

// The folder as the texts, scopes and tree paths of the scan take it: trimmed, "X:\..." with the letter upper-cased
// as the engines spell the paths they find, and a native path inside a mounted volume in that form too (the walks
// translate it back).
std::string drive_form(std::string_view given)
{
    // Trimming has to come first, since a leading blank would push the letter away from index 0,
    // where the code below looks for it.
    std::string folder(core::trim_white_space(given));
    // The drive table is consulted only for a text without a drive letter. A native path that the
    // table cannot translate stays as it was given.
    if (!devices::drive_letter_of_path(folder)) {
        const auto table = platform::current_drive_table();
        if (auto windows = platform::native_to_windows_path(folder, *table))
            folder = std::move(*windows);
    }
    // The size test keeps an empty or one-character text from being indexed. Example: " d:\Photos
    // " is trimmed to "d:\Photos" and becomes "D:\Photos".
    if (folder.size() >= 2 && folder[1] == ':')
        folder[0] = core::ascii_upper(folder[0]);
    return folder;
}

// The volume plan a drive root is scanned under instead, or none when it is scanned as a folder.
std::optional<ScanPhasePlan> drive_root_plan(char letter, bool deep)
{
    // The cases name the kinds one by one without a default, so a compiler that warns about
    // unhandled enumerators points here when a new kind is added.
    switch (devices::detect_fs_kind(letter)) {
    case devices::FsKind::Exfat:
        return deep ? plan_exfat_deep() : plan_exfat_quick();
    case devices::FsKind::Fat32:
    case devices::FsKind::Fat:
        // A FAT volume on a drive of another type gets no plan, so its root goes through the
        // folder steps and ends in the FAT branch.
        if (devices::drive_type_name(letter) != "Removable")
            return std::nullopt;
        return deep ? plan_removable_fat_deep() : plan_removable_fat_quick();
    case devices::FsKind::Ntfs:
    case devices::FsKind::Unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

AppResult<void> scan_folder(ScanContext& context, const std::string& task_id, const std::string& given, bool deep)
{
    const std::string folder = drive_form(given);
    // Only a root can leave here, and it then takes none of the steps below: scan_volume's result
    // is the result of the whole call. A root without a plan carries on like an ordinary folder.
    if (const auto root = devices::folder_drive_root(folder)) {
        if (auto plan = drive_root_plan(*root, deep))
            return scan_volume(context, task_id, devices::volume_device_path(std::string(1, *root)), std::move(*plan));
    }
    TRY_VOID(devices::check_folder_listable(folder));
    if (!deep)
        TRY_VOID(check_quick_scan_can_read(folder));
    auto send = [&](double fraction, const std::string& text) {
        emit_scan_progress(context, task_id, fraction, text, Persist::Yes);
    };

    send(0.01,
        format_phase_message(ScanPhase::Prepare, folder,
            deep ? "Find permanently deleted files and Recycle Bin" : "Find deleted items in this folder"));
    // This branch only writes the log line. The scan goes on with the same folder.
    if (const auto unmounted = devices::unmounted_letter_of(folder)) {
        foundation::log_info(scan_log_target,
            "{} has no existing files to list: {}: has no mount folder; its volume is scanned all the same", folder,
            *unmounted);
    }
    TRY_VOID(index_live_files(context, task_id, devices::enumerate_folder_files(folder), live_files_band));
    if (!platform::process_is_elevated())
        send(0.06, devices::format_msg("tipAdminRecovery"));
    send(0.45, format_phase_message(ScanPhase::Recycle, folder, ""));
    // The count is handed on to the NTFS branch alone; the FAT and exFAT branches are called
    // without it.
    const std::uint64_t recycled = TRY(scan_recycle_bin_step(context, task_id, folder, false, deep, recycle_bin_band));

    // fallback_to_deep_scan asks for the letter with the same function, so a folder without one
    // passes over this block, gets the text at 0.90, and even a deep scan then ends in success
    // with nothing carved.
    if (const auto letter = devices::drive_letter_of_path_canonical(folder)) {
        const FolderBranch branch { task_id, folder, *letter, deep, folder_time_limit(deep) };
        switch (devices::detect_fs_kind(*letter)) {
        case devices::FsKind::Ntfs:
            return scan_ntfs_folder(context, branch, recycled);
        case devices::FsKind::Fat32:
        case devices::FsKind::Fat:
            return scan_fat_folder(context, branch);
        case devices::FsKind::Exfat:
            return scan_exfat_folder(context, branch);
        // Leaves the switch for the closing steps below, which a folder without a drive letter
        // reaches as well. The other cases return the result of their branch.
        case devices::FsKind::Unknown:
            break;
        }
    }
    send(0.90, devices::format_msg("fsNotRecognized"));
    if (deep)
        return fallback_to_deep_scan(context, task_id, folder);
    return {};
}

AppResult<void> scan_folder_source(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth)
{
    return scan_folder(context, task_id, source, depth == ScanDepth::Deep);
}

} // namespace quillmar::scan
