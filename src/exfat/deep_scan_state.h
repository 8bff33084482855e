// What one run of the exFAT deep scan owns and lends to its passes, one pass at a time: the volume and its
// geometry and bitmap, the item list with the sets and maps that carry knowledge from pass to pass, the paths and
// deadlines derived from the inputs, the progress rule and the item cap.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "devices/scan_progress.h"
#include "exfat/dir_pass.h"
#include "exfat/entries.h"
#include "exfat/volume.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

using ExfatTimePoint = std::chrono::steady_clock::time_point;
/// The monotonic clock every deadline of the scan is read from; empty means the steady clock.
using ExfatClock = std::function<ExfatTimePoint()>;

/// The scan's time windows, fixed right after the geometry is read.
struct ExfatDeepDeadlines {
    ExfatTimePoint start;
    ExfatTimePoint final_deadline; ///< start + total, total being the budget and at least 1 s
    ExfatTimePoint main_deadline; ///< final_deadline - total / 3 when total is over 120 s, else final_deadline
    double total_seconds { 1.0 }; ///< total in seconds, at least 1.0

    /// The windows of a budget (negative budgets count as 0). Deadlines beyond the clock's range saturate.
    [[nodiscard]] static ExfatDeepDeadlines from_budget(ExfatTimePoint start, std::chrono::nanoseconds budget);
    /// start + (main_deadline - start) x 3 / 5: when the directory rebuild stops.
    [[nodiscard]] ExfatTimePoint rebuild_deadline() const;
};

/// Where the scan's messages go, and the clock they are timed by.
struct ExfatDeepProgress {
    devices::ScanProgressSink& sink;
    ExfatClock clock;
    ExfatTimePoint start {};
    double total_seconds { 1.0 };

    [[nodiscard]] ExfatTimePoint now() const { return clock ? clock() : std::chrono::steady_clock::now(); }
    /// Whether the clock has reached the deadline ("before D" is now < D).
    [[nodiscard]] bool has_passed(ExfatTimePoint deadline) const { return now() >= deadline; }
    [[nodiscard]] double elapsed_seconds() const;
};

/// The progress rule: t = min(elapsed / total, 0.98) x 0.88; p = max(value, t) held in 0 .. 0.98 (a value that is
/// not a number counts as 0); the fraction is 0.82 + 0.06 x p, so it lies in 0.82 .. 0.8788.
[[nodiscard]] double deep_scan_fraction(double value, double elapsed_seconds, double total_seconds);

/// Sends text at the rule's fraction for value.
void report_deep_scan_progress(const ExfatDeepProgress& progress, double value, std::string_view text);

/// Whether every byte is 0 (an empty buffer is).
[[nodiscard]] bool buffer_is_all_zero(core::Bytes buffer);

/// Items of status del that are named and not nameless.
[[nodiscard]] std::size_t named_deleted_count(const std::vector<ExfatFoundItem>& items);

/// How many items the cap keeps.
constexpr std::size_t exfat_item_cap = 5000;

/// The 5000-item cap: at 5001 items or more the items that are not del go; when 5001 or more remain, 5000 stay:
/// named deleted files first, then the other deleted files, then folders, each in list order. Kept items keep their
/// order.
void cap_exfat_items(std::vector<ExfatFoundItem>& items);

/// The share of the cluster heap a walk in ascending cluster order has passed at cluster c: (c - 2) / cluster_count.
[[nodiscard]] double cluster_walk_share(const ExfatGeometry& geometry, std::uint64_t cluster);

/// The whole of one cluster; empty for an invalid cluster or a failed read.
[[nodiscard]] std::vector<std::uint8_t> read_cluster_whole(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster);

/// The run's state. The driver makes it once; the passes read and extend it.
struct ExfatDeepScanState {
    /// root_cluster is the first member of dir_cluster_set; lost_folder is root_path joined with "Lost Files".
    ExfatDeepScanState(platform::RandomAccessReader& volume, const ExfatGeometry& geometry, std::string_view root_path,
        std::string_view scope, bool extended, ExfatDeepDeadlines deadlines, ExfatDeepProgress progress);

    platform::RandomAccessReader& volume;
    ExfatGeometry geometry;
    std::optional<std::vector<std::uint8_t>> bitmap; ///< absent when it could not be loaded
    ExfatDirState dir; ///< the item list, exfat_item_keys, dir_cluster_set, dir_paths and dir_queue
    std::string base_path; ///< "X:\"
    std::string lost_folder; ///< "X:\Lost Files"
    std::string scope;
    bool extended { false };
    ExfatDeepDeadlines deadlines;
    ExfatDeepProgress progress;
    /// Whether the walk of the live tree saw all of it: a readable root that is not blank, every directory read,
    /// the rebuild done before its deadline. Until then, and when it did not, the bitmap tells live data too.
    bool live_walk_whole { false };

    std::vector<ExfatFoundItem>& items() { return dir.found.items; }
    /// What holds live data: the clusters the live walk met, and those the bitmap marks in use unless the walk was
    /// whole.
    [[nodiscard]] ExfatLiveClusters live_clusters() const
    {
        return ExfatLiveClusters(dir.live_runs, live_walk_whole ? std::nullopt : bitmap_bytes());
    }
    [[nodiscard]] std::optional<core::Bytes> bitmap_bytes() const;
    [[nodiscard]] std::optional<std::string_view> scope_view() const { return std::string_view(scope); }
    [[nodiscard]] bool has_passed(ExfatTimePoint deadline) const { return progress.has_passed(deadline); }
    void report(double value, std::string_view text) const { report_deep_scan_progress(progress, value, text); }
};

/// Whether the root directory is unreadable or blank: false for a root cluster below 2; otherwise true when reading
/// the root directory fails or gives only zero bytes.
[[nodiscard]] bool exfat_root_is_blank(const ExfatDeepScanState& state);

} // namespace quillmar::exfat
