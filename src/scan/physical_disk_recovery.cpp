// The physical-disk road.
#include "scan/physical_disk_recovery.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "devices/disk_extent.h"
#include "devices/disk_letters.h"
#include "devices/fs_kind.h"
#include "devices/physical_source.h"
#include "devices/scan_source.h"
#include "devices/volume_list.h"
#include "foundation/tool_config_file.h"
#include "index/fingerprint.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "scan/ddrescue_step.h"
#include "scan/index_counters.h"
#include "scan/pause_gate.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "scan/scan_tools.h"
#include "scan/volume_pipeline.h"
#include "tools/testdisk_runner.h"

namespace quillmar::scan {

namespace {

using foundation::AppError;
using foundation::AppResult;
using namespace std::chrono_literals;

// Recovers files from a whole disk by scanning the volumes that have drive letters first and
// carving the raw device only when the index is still empty. DiskRecovery::run resolves the source
// to a device and settles whether the system disk may be touched; that answer, the letters and the
// finds per letter steer the later steps. Scanning fills the counts that carving reads to skip or
// shorten a letter, so it has to run first. Results gather in the task's index, whose counters
// decide between the next step, the whole device and the end.
constexpr auto disk_number_wait = 2s;
// The test is strict: a volume with exactly 5 percent free is still carved.
constexpr double low_free_space = 0.05;
constexpr std::uint64_t enough_found_on_letter = 50;

std::string letters_text(const std::vector<char>& letters)
{
    std::string text;
    for (const char letter : letters) {
        if (!text.empty())
            text += ", ";
        text += fmt::format("{}:", letter);
    }
    return text;
}

// The share of the letter's volume that is free, from its mount folder; none when it has none or cannot be asked.
std::optional<double> free_share(char letter)
{
    const auto table = platform::current_drive_table();
    const platform::DriveEntry* drive = table ? table->find_letter(core::ascii_upper(letter)) : nullptr;
    if (drive == nullptr || !drive->mount_folder)
        return std::nullopt;
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(*drive->mount_folder, error);
    // A capacity of zero is treated as unknown, which also keeps the division below from dividing
    // by zero.
    if (error || space.capacity == 0)
        return std::nullopt;
    return static_cast<double>(space.free) / static_cast<double>(space.capacity);
}

// Lines that name a partition with a file system the program reads.
std::size_t testdisk_partition_count(const std::filesystem::path& log)
{
    // A log that cannot be opened yields no lines and therefore a count of 0.
    std::ifstream in(log, std::ios::binary);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Both words must stand on the same line: "Partition" with "NTFS" counts once, "NTFS"
        // alone does not count.
        if (line.find("Partition") != std::string::npos
            && (line.find("NTFS") != std::string::npos || line.find("FAT32") != std::string::npos
                || line.find("exFAT") != std::string::npos))
            ++count;
    }
    return count;
}

// Serves a single run() call: run fills the device, the permission and the letters in that order,
// and the private steps rely on them being set.
class DiskRecovery {
public:
    DiskRecovery(ScanContext& context, const std::string& task_id, const std::string& source, bool deep)
        : m_context(context)
        , m_task_id(task_id)
        , m_source(source)
        , m_deep(deep)
    {
    }

    // Every way out passes through one of three ends: success with something in the index,
    // whole_device when the disk may be read raw, or protected_summary when it may not. Errors
    // from the steps, Cancelled among them, return at once and keep what was indexed.
    AppResult<void> run()
    {
        m_device = device_path();
        const bool allow_system = m_context.control.allow_system(m_task_id);
        const auto number = devices::disk_number_of_device_path(m_device);
        // Only the system disk asks for permission; on any other disk m_allowed keeps its initial
        // true. The number is tested first so that an unknown disk is not matched with an unknown
        // system disk.
        if (number && number == devices::system_disk_number()) {
            send(0.02, devices::format_msg("sysDiskDetected"));
            m_allowed = allow_system;
        }
        send(0.02, devices::format_msg("detectingPartitions"));
        if (!number)
            return m_allowed ? whole_device() : protected_summary();
        send(0.03, devices::format_msg("queryingPartitions", { std::to_string(*number) }));
        m_letters = devices::drive_letters_of_disk(*number);
        // Must come before the test for an empty list, since dropping the protected letters can
        // leave nothing to scan.
        if (!m_allowed)
            drop_protected_letters(*number);
        if (m_letters.empty()) {
            send(0.04, devices::format_msg("noScannablePart"));
            return m_allowed ? whole_device() : protected_summary();
        }

        TRY_VOID(scan_letters());
        if (m_deep)
            analyse_partitions();
        const IndexCounters found = TRY(read_index_counters(m_context.store, m_task_id));
        // A deep run carves whenever it is allowed to, a quick one only when scanning the letters
        // left neither files nor deleted entries in the index.
        const bool carve_letters = m_allowed && (m_deep || (found.files == 0 && found.deleted == 0));
        if (carve_letters)
            TRY_VOID(carve_letters_in_turn());
        // Imaging comes after carving and does not steer the road: no result of it is looked at
        // here.
        if (m_deep) {
            send(0.87, devices::format_msg("checkingBadSectors"));
            make_ddrescue_image(m_context, m_task_id, m_device);
        }
        // Read again because carving may have added files since the first reading.
        const IndexCounters total = TRY(read_index_counters(m_context.store, m_task_id));
        send(0.96,
            devices::format_msg("fusionComplete", { std::to_string(total.files), std::to_string(total.deleted) }));
        // Either kind of find is enough to finish; the raw device is the last resort for an index
        // that is still empty.
        if (total.files != 0 || total.deleted != 0)
            return {};
        return m_allowed ? whole_device() : protected_summary();
    }

private:
    void send(double fraction, const std::string& text)
    {
        emit_scan_progress(m_context, m_task_id, fraction, text, Persist::Yes);
    }

    // A drive text stands for its disk; the disk's number is asked for at most 2 s.
    std::string device_path() const
    {
        const std::string_view trimmed = core::trim_white_space(m_source);
        const auto letter = devices::drive_letter_of_path(trimmed);
        // Only a bare drive such as "E:" or "E:\" is turned into its disk; a longer path and a
        // device path go back just as they were given.
        if (!letter || !(trimmed.ends_with(":") || trimmed.ends_with(":\\")))
            return m_source;
        const auto extent = devices::identify_drive_fs(*letter, disk_number_wait);
        if (extent)
            return fmt::format("\\\\.\\PhysicalDrive{}", extent->disk_number);
        // Used when the disk number does not arrive in time or cannot be had; run then works with
        // whatever path this gives.
        return devices::resolve_physical_source(*letter, false).path;
    }

    // Called only for the system disk without permission. With letters C and D and "C:" protected,
    // D stays in m_letters and C is reported as skipped.
    void drop_protected_letters(std::uint32_t number)
    {
        const std::vector<std::string> protected_letters = devices::system_disk_letters();
        const auto is_protected = [&](char letter) {
            const char upper = core::ascii_upper(letter);
            // Only the first character of each protected text is compared, in upper case, so "c:"
            // protects the letter C; the empty test guards front().
            return std::any_of(protected_letters.begin(), protected_letters.end(),
                [&](const std::string& text) { return !text.empty() && core::ascii_upper(text.front()) == upper; });
        };
        std::erase_if(m_letters, is_protected);
        std::vector<char> skipped;
        // The disk is asked for its letters again because m_letters has already lost the ones to
        // report.
        for (const char letter : devices::drive_letters_of_disk(number)) {
            if (std::find(m_letters.begin(), m_letters.end(), letter) == m_letters.end())
                skipped.push_back(letter);
        }
        if (!skipped.empty())
            send(0.03, devices::format_msg("skippedSystemPart", { letters_text(skipped) }));
    }

    // Scans the letters one after another on the partition plan and notes how many deleted entries
    // each one added, which carve_letters_in_turn uses later. The first failing volume ends the
    // road.
    AppResult<void> scan_letters()
    {
        const std::size_t n = m_letters.size();
        send(0.04,
            format_phase_message(ScanPhase::Prepare, m_source,
                devices::format_msg("foundPartitions", { letters_text(m_letters), m_deep ? "deep" : "quick" })));
        for (std::size_t i = 0; i < n; ++i) {
            const char letter = m_letters[i];
            TRY_VOID(pause_gate(m_context, m_task_id));
            // The letters share the stretch from 0.05 to 0.30: with two letters they are announced
            // at 0.05 and 0.175.
            send(0.05 + 0.25 * static_cast<double>(i) / static_cast<double>(n),
                devices::format_msg(
                    "volumeScan", { std::string(1, letter), std::to_string(i + 1), std::to_string(n) }));
            const std::uint64_t before = index_counters_or_zero(m_context.store, m_task_id).deleted;
            TRY_VOID(scan_volume(m_context, m_task_id, fmt::format("{}:\\", letter), plan_disk_partition(m_deep)));
            const std::uint64_t after = index_counters_or_zero(m_context.store, m_task_id).deleted;
            // The counter covers the whole task, so the difference belongs to this letter. The
            // comparison keeps a smaller second reading from wrapping around in unsigned
            // arithmetic.
            m_found_on[letter] = after > before ? after - before : 0;
        }
        return {};
    }

    // TestDisk reads the disk itself (never the drive text), so it is handed the device path.
    void analyse_partitions()
    {
        send(0.32, devices::format_msg("analyzingPartitions"));
        const auto testdisk = find_testdisk(foundation::effective_tool_config());
        if (!testdisk) {
            send(0.31, "TestDisk not found, skipping partition analysis");
            return;
        }
        const auto folder = task_work_folder(m_task_id);
        if (!folder || !platform::create_folders(folder->string()))
            return;
        send(0.31, "Running TestDisk partition analysis...");
        // Handed to the runner so that a cancel can be noticed while TestDisk is working, when no
        // pause gate is run.
        const tools::CancelCheck cancel = [&] { return m_context.control.is_cancelled(m_task_id); };
        const auto log = tools::run_testdisk(*testdisk, m_device, *folder, cancel);
        if (!log) {
            send(0.34, devices::format_msg("testdiskSkipped", { foundation::fmt_app_error(log.error()) }));
            return;
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(*log, error))
            return;
        send(0.34, fmt::format("TestDisk found {} partition(s) for analysis", testdisk_partition_count(*log)));
    }

    // Carves the letters in order, passing over those that already gave enough or have little free
    // space, and stops altogether once the task holds enough files. It needs at least one letter,
    // which run has made certain.
    AppResult<void> carve_letters_in_turn()
    {
        std::optional<index::FingerprintSet> fingerprints;
        {
            // The lock lives only in this block: pause_gate below must be called without it, and
            // carving would otherwise run under it. A failed reading gives an empty set instead of
            // ending the carve.
            auto guard = lock_store_for_scan(m_context.store);
            auto made = index::fingerprint_set(*guard, m_task_id);
            fingerprints = made ? std::move(*made) : index::FingerprintSet {};
        }
        const std::size_t n = m_letters.size();
        // Carving fills 0.35 to 0.85 in equal parts: two letters get 0.35 to 0.60 and 0.60 to
        // 0.85.
        const double share = 0.5 / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const char letter = m_letters[i];
            const double at = 0.35 + static_cast<double>(i) * share;
            TRY_VOID(pause_gate(m_context, m_task_id));
            // The lookup is guarded because operator[] would insert a zero for a letter that is
            // not in the map.
            const std::uint64_t found = m_found_on.contains(letter) ? m_found_on[letter] : 0;
            if (found >= enough_found_on_letter) {
                send(at,
                    devices::format_msg("volumeSkippedSufficient", { std::string(1, letter), std::to_string(found) }));
                continue;
            }
            // A deep run carves even a nearly full volume. In a quick run an unknown share does
            // not skip the letter either.
            if (!m_deep) {
                const auto free = free_share(letter);
                if (free && *free < low_free_space) {
                    // Rounded for the text only: a share of 0.046 is skipped and shown as 5.
                    const long percent = std::lround(*free * 100.0);
                    send(at,
                        devices::format_msg(
                            "volumeSkippedLowFreeSpace", { std::string(1, letter), std::to_string(percent) }));
                    continue;
                }
            }
            const std::uint64_t files = index_counters_or_zero(m_context.store, m_task_id).files;
            // This counts files of the whole task, not of the letter, so it breaks out of the loop
            // where the tests above only move on to the next letter.
            if (files >= (m_deep ? 500u : 100u)) {
                send(at, devices::format_msg("earlyTermSufficient", { std::to_string(files) }));
                break;
            }
            CarveRequest request;
            request.source = devices::resolve_physical_source(letter, m_context.control.allow_system(m_task_id));
            send(at,
                devices::format_msg(
                    "deepRecoveryLetter", { std::string(1, letter), std::to_string(i + 1), std::to_string(n) }));
            const std::chrono::seconds limit = m_deep ? 3600s : 420s;
            // A letter that already gave 1 to 49 deleted entries gets a shorter run: 1440 of 3600
            // seconds when deep, 210 of 420 when quick. The factor makes a floating-point
            // duration, hence the cast back to whole seconds.
            request.time_limit
                = found > 0 ? std::chrono::duration_cast<std::chrono::seconds>(limit * (m_deep ? 0.4 : 0.5)) : limit;
            // The letter in the name gives each volume an output of its own within the task.
            request.output_name = fmt::format("01_raw_photorec_{}", letter);
            request.band = { at, at + share };
            request.import_results = true;
            // The set was read once before the loop, so each request is given the same one.
            request.fingerprints = fingerprints;
            request.drive_prefix = fmt::format("{}:", letter);
            request.space = carve_space_of(devices::detect_fs_kind(letter));
            TRY_VOID(carve(request));
        }
        return {};
    }

    AppResult<void> carve(const CarveRequest& request)
    {
        // The route is a callable that may be unset; calling it then would throw instead of
        // returning an error.
        if (!m_context.routes.deep_content_search)
            return core::failure(route_unavailable("deep content search"));
        return m_context.routes.deep_content_search(m_context, m_task_id, request);
    }

    // Carves the device itself, without a drive prefix or fingerprints. Used when the disk has no
    // letter to scan or when scanning the letters found nothing.
    AppResult<void> whole_device()
    {
        const std::filesystem::path folder = TRY(task_work_folder(m_task_id));
        if (auto made = platform::create_folders(folder); !made)
            return core::failure(AppError::io(made.error()));
        send(0.05, format_phase_message(ScanPhase::Prepare, m_device, devices::format_msg("physicalDiskRecovery")));
        send(0.08, devices::format_msg(m_deep ? "directBlockRecovery" : "scanningPhysicalDisk"));
        const IndexCounters before = TRY(read_index_counters(m_context.store, m_task_id));
        // Deleted entries already in the index make this carve unnecessary; the check on files
        // below is made in either case.
        if (before.deleted == 0) {
            send(0.12, format_phase_message(ScanPhase::Carve, m_device, ""));
            CarveRequest request;
            request.source = { m_device, std::nullopt };
            request.output_name = "01_raw_photorec";
            request.band = { 0.15, 0.90 };
            request.time_limit = m_deep ? 3600s : 420s;
            request.import_results = true;
            TRY_VOID(carve(request));
        }
        const IndexCounters after = TRY(read_index_counters(m_context.store, m_task_id));
        // Having no files in the index at this point is reported as an error with advice, not as
        // an empty success.
        if (after.files == 0)
            return core::failure(AppError::tool_not_found("No recoverable files found; if partition has no drive "
                                                          "letter use TestDisk to find partitions, or configure "
                                                          "photorec"));
        return {};
    }

    // Ends a protected system disk as a success even with nothing found; only a failed reading of
    // the counters gives an error.
    AppResult<void> protected_summary()
    {
        const IndexCounters found = TRY(read_index_counters(m_context.store, m_task_id));
        if (found.files > 0 || found.deleted > 0)
            send(0.96,
                devices::format_msg("sysDiskComplete", { std::to_string(found.files), std::to_string(found.deleted) }));
        else
            send(0.96, devices::format_msg("sysDiskCompleteNone"));
        return {};
    }

    ScanContext& m_context;
    // The task id and the source are references to the caller's strings, so the object must not
    // outlive the call that made it.
    const std::string& m_task_id;
    const std::string& m_source;
    bool m_deep;
    std::string m_device;
    bool m_allowed { true };
    std::vector<char> m_letters;
    std::map<char, std::uint64_t> m_found_on;
};

} // namespace

ScanPhasePlan plan_disk_partition(bool deep)
{
    // All bands lie between 0.05 and 0.30, because the disk road uses the rest of the bar for its
    // own steps. Deep puts Mft before the Recycle Bin, quick puts it after.
    ScanPhasePlan plan;
    if (deep)
        plan.bands = { { 0.05, 0.08, ScanPhase::Prepare }, { 0.08, 0.26, ScanPhase::Mft },
            { 0.26, 0.30, ScanPhase::Recycle } };
    else
        plan.bands = { { 0.05, 0.08, ScanPhase::Prepare }, { 0.08, 0.14, ScanPhase::Recycle },
            { 0.14, 0.30, ScanPhase::Mft } };
    plan.mft_time_limit = deep ? std::chrono::seconds(1800) : std::chrono::seconds(45);
    plan.deep_mode = deep;
    plan.virtual_roots = true;
    plan.live_files = false;
    plan.recycle_whole_drive = true;
    // The volume scan must not carve here: carve_letters_in_turn does that later, once the finds
    // of all letters are known.
    plan.carve = false;
    return plan;
}

AppResult<void> recover_physical_disk(
    ScanContext& context, const std::string& task_id, const std::string& source, bool deep)
{
    // The temporary lives until run returns, which keeps its references to the arguments valid.
    return DiskRecovery(context, task_id, source, deep).run();
}

AppResult<void> scan_device_source(
    ScanContext& context, const std::string& task_id, const std::string& source, ScanDepth depth)
{
    // Any depth other than Deep runs as a quick recovery.
    return recover_physical_disk(context, task_id, source, depth == ScanDepth::Deep);
}

} // namespace quillmar::scan
