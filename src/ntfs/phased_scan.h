// The records every piece of the phased $MFT scan shares: options and their presets, the directory scope, the
// statistics and result, the scan threads' progress sink, and the audit line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/scan_progress.h"
#include "ntfs/deleted_entry.h"
#include "ntfs/frn.h"
#include "ntfs/mft_scan.h"
#include "ntfs/ordered_frn_set.h"
#include "ntfs/scan_messages.h"

namespace quillmar::ntfs {

/// Switches and sizes of one phased scan.
struct MftScanOptions {
    std::uint64_t max_expand_radius { 0 }; ///< upper bound of the optional expansion radius, records
    std::uint64_t band_below { 0 }; ///< records below the folder's record in the local band
    std::uint64_t band_above { 0 }; ///< records above it
    std::uint64_t workers { 0 }; ///< paged-phase threads; 1 or less: single-threaded
    std::uint64_t vicinity_radius { 0 }; ///< base radius of the directory vicinity phase, records
    std::uint64_t max_vicinity_dirs { 0 }; ///< most directories the directory vicinity phase visits
    std::uint32_t page_records { 0 }; ///< records per page of the paged scan
    bool index_probe { false }; ///< after each scope directory's index, also read the records around it
    bool expand { false }; ///< run the optional expansion steps of the directory index phase
    bool paged { false }; ///< run the paged phase
    bool local_band { false }; ///< run phase 1b, the local band
    bool logfile { false }; ///< run the $LogFile recent-delete pass
    bool delayed_retry { false }; ///< run the delayed record retry after it
    bool use_cache { false }; ///< the phases read records through the per-call record cache
    bool volume_mode { false }; ///< the volume arrangement and numbering of the phases
    bool vicinity { false }; ///< run phase 1a, the vicinity of the folder's record
    bool dir_vicinity { false }; ///< run phase 3, the vicinity of every scope directory
    bool keep_orphans { false }; ///< the record parser's keep_orphans switch
    bool noise_mode { false }; ///< the record parser's noise_mode switch
    bool whole_folder { false }; ///< run phase 2b, whole-folder deletion
    /// Set only by the thorough volume preset; no phase reads it.
    bool volume_extra { false };
    bool paged_last { false }; ///< in volume mode, run the paged phase last instead of first

    friend bool operator==(const MftScanOptions&, const MftScanOptions&) = default;
};

/// Reported hardware threads clamped to 2..8; 4 for a report of 0 (the system cannot tell).
[[nodiscard]] std::uint64_t worker_count_for(unsigned reported);

/// worker_count_for the system's own report.
[[nodiscard]] std::uint64_t default_worker_count();

/// The volume presets.
[[nodiscard]] MftScanOptions mft_options_quick();
[[nodiscard]] MftScanOptions mft_options_thorough();
/// The folder presets.
[[nodiscard]] MftScanOptions mft_options_folder(bool thorough);

/// The root directory's record number.
constexpr std::uint64_t root_directory_frn = 5;

/// The directories a phased scan works on.
struct DirectoryScope {
    /// The folder path unchanged (the root for a volume).
    std::string path;
    /// Directory record numbers inside the scope, in the order found.
    OrderedFrnSet dir_frns;
    /// dir_frns plus the folder's record number and its full reference, masked and unmasked.
    FrnSet parent_match_frns;
    /// Names and parents of known directories; the folder itself has an empty name and parent 5.
    DirectoryMap dir_map;
    /// Scope directories whose record is not in use.
    OrderedFrnSet deleted_dirs;
    std::uint64_t folder_frn { 0 };
    std::uint64_t folder_file_id { 0 };
    /// Folder scopes: candidates are tested by parent_in_scope alone.
    bool strict { false };
    /// The relaxed mode of the noise filter.
    bool relaxed_noise { false };
};

/// A full copy of the scope.
[[nodiscard]] inline DirectoryScope clone_directory_scope(const DirectoryScope& scope)
{
    return scope;
}

/// Stores (name, parent masked) for frn. An existing name is replaced by a longer one, or by one without '~' when
/// it holds '~'. An entry whose parent is itself takes the new parent when frn differs from it.
void update_dir_map(DirectoryMap& map, std::uint64_t frn, std::uint64_t parent, const std::string& name);

struct MftPhaseStats {
    std::string folder;
    /// The final status text; empty while the phases run.
    std::string text;
    std::uint64_t dir_count { 0 };
    std::uint64_t mft_estimate { 0 };
    MftScanStats scan;
    std::uint64_t expand_radius { 0 };
    std::uint64_t elapsed_ms { 0 };
    std::uint32_t index { 0 };
    std::uint32_t deleted_dir { 0 };
    std::uint32_t local_band { 0 };
    std::uint32_t expand { 0 };
    std::uint32_t usn { 0 };
    std::uint32_t paged { 0 };
    std::uint32_t logfile { 0 };
    std::uint32_t retry { 0 };
    std::uint32_t pending { 0 };
    std::uint32_t cache_reads { 0 };
    std::uint32_t cache_hits { 0 };
    std::uint32_t filtered { 0 };
};

struct MftPhaseResult {
    /// Accepted candidates in acceptance order.
    std::vector<DeletedEntry> items;
    MftPhaseStats stats;
};

/// How the scan threads report: each text goes out as progress on the scan's channel, and the fraction is dropped
/// (the scan pipeline places the texts of an NTFS scan on the task's bar itself); a counted report keeps its step
/// and total. A receiver that is gone is ignored.
class ScanChannelProgress final : public devices::ScanProgressSink {
public:
    explicit ScanChannelProgress(NtfsScanSender& sender)
        : m_sender(sender)
    {
    }

    void emit_scan_progress(double fraction, std::string_view message) override;
    void emit_scan_step(std::uint64_t done, std::uint64_t total, std::string_view message) override;

private:
    NtfsScanSender& m_sender;
};

/// The scan threads' progress sink on sender.
[[nodiscard]] ScanChannelProgress send_progress_closure(NtfsScanSender& sender);

/// "MFT Audit: folder=... FRN=<dir_count> $MFT≈... ... {elapsed}ms {text}".
[[nodiscard]] std::string audit_line(const MftPhaseStats& stats);

} // namespace quillmar::ntfs
