// Deadlines, the progress rule, the item cap and the run's state of the exFAT deep scan.
#include "exfat/deep_scan_state.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/windows_path.h"

namespace quillmar::exfat {

namespace {

using std::chrono::nanoseconds;

// Turns a budget into deadlines, maps pass progress into a narrow band, cuts the item list to its
// cap and sets up the state the passes share. The deadlines are made first from a start time and
// the budget; the state's constructor copies their start and length into its progress object, so
// messages and time limits are measured from the same instant. The remaining functions are small
// reads and counts that passes call on the volume, the bitmap and the list.
constexpr double band_low = 0.82;
constexpr double band_span = 0.06;
constexpr double value_ceiling = 0.98;
// Elapsed time alone lifts the progress to at most 0.98 x 0.88 = 0.8624; anything above that has
// to come from a pass's own value.
constexpr double time_share = 0.88;

// Compares the offset with the distance left to the clock's maximum, so the sum is formed only
// when it fits.
ExfatTimePoint saturating_after(ExfatTimePoint start, nanoseconds offset)
{
    if (offset > ExfatTimePoint::max() - start)
        return ExfatTimePoint::max();
    return start + offset;
}

// What the cap keeps first: deleted files with names of their own, then the other deleted files, then folders.
std::size_t cap_rank(const ExfatFoundItem& item)
{
    // Folders rank last whatever their name. The ranks 0 to 2 are also the indexes of the room
    // table in cap_exfat_items, so a new rank needs a larger table.
    if (item.is_dir)
        return 2;
    return item.named && !item.nameless ? 0 : 1;
}

} // namespace

ExfatDeepDeadlines ExfatDeepDeadlines::from_budget(ExfatTimePoint start, nanoseconds budget)
{
    // Zero, negative and very short budgets become one second, which also keeps total_seconds from
    // being a zero divisor.
    const nanoseconds total = std::max<nanoseconds>(budget, std::chrono::seconds(1));
    // Over 120 s the last third is kept back for late passes: 150 s gives a main deadline at 100 s
    // and a final one at 150 s. At 120 s or less both coincide.
    const nanoseconds main_offset = total > std::chrono::seconds(120) ? total - total / 3 : total;
    ExfatDeepDeadlines deadlines;
    deadlines.start = start;
    deadlines.final_deadline = saturating_after(start, total);
    deadlines.main_deadline = saturating_after(start, main_offset);
    deadlines.total_seconds = std::max(std::chrono::duration<double>(total).count(), 1.0);
    return deadlines;
}

ExfatTimePoint ExfatDeepDeadlines::rebuild_deadline() const
{
    // For 7 ns the two parts are 7 / 5 x 3 = 3 and 2 x 3 / 5 = 1, together 4, the same as 21 / 5
    // rounded down.
    const nanoseconds main_offset = main_deadline - start;
    // Three fifths without forming 3 x main_offset, which overflows for budgets near the clock's range.
    return start + main_offset / 5 * 3 + main_offset % 5 * 3 / 5;
}

double ExfatDeepProgress::elapsed_seconds() const
{
    return std::chrono::duration<double>(now() - start).count();
}

double deep_scan_fraction(double value, double elapsed_seconds, double total_seconds)
{
    const double t = std::min(elapsed_seconds / total_seconds, value_ceiling) * time_share;
    // A value that is not a number carries no floor: the time estimate alone counts.
    const double floor = std::isnan(value) ? 0.0 : value;
    // After 60 of 120 s, t is 0.5 x 0.88 = 0.44. A value of 0.40 is then overtaken, p is 0.44 and
    // the fraction 0.8464. NaN is replaced on both sides beforehand, because comparisons with it
    // would let it through the clamp.
    const double p = std::clamp(std::max(floor, std::isnan(t) ? 0.0 : t), 0.0, value_ceiling);
    return band_low + band_span * p;
}

void report_deep_scan_progress(const ExfatDeepProgress& progress, double value, std::string_view text)
{
    progress.sink.emit_scan_progress(
        deep_scan_fraction(value, progress.elapsed_seconds(), progress.total_seconds), text);
}

bool buffer_is_all_zero(core::Bytes buffer)
{
    return std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; });
}

std::size_t named_deleted_count(const std::vector<ExfatFoundItem>& items)
{
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const ExfatFoundItem& item) {
        return item.status == ExfatItemStatus::Del && item.named && !item.nameless;
    }));
}

void cap_exfat_items(std::vector<ExfatFoundItem>& items)
{
    if (items.size() <= exfat_item_cap)
        return;
    // Often enough by itself; the ranking below is needed only when the deleted items alone exceed
    // the cap.
    std::erase_if(items, [](const ExfatFoundItem& item) { return item.status != ExfatItemStatus::Del; });
    if (items.size() <= exfat_item_cap)
        return;
    // Room is given out by rank. With 3000 named files, 2500 other files and 100 folders the
    // shares are 3000, 2000 and 0.
    std::array<std::size_t, 3> left {};
    std::size_t room = exfat_item_cap;
    for (std::size_t rank = 0; rank < left.size(); ++rank) {
        std::size_t const of_rank = static_cast<std::size_t>(std::count_if(
            items.begin(), items.end(), [rank](const ExfatFoundItem& item) { return cap_rank(item) == rank; }));
        left[rank] = std::min(of_rank, room);
        room -= left[rank];
    }
    // The predicate uses up its rank's share as it goes, so the earliest items of a rank stay. The
    // shares are captured by reference, so a copy of the predicate made by the algorithm counts on
    // the same numbers.
    std::erase_if(items, [&left](const ExfatFoundItem& item) {
        std::size_t& room_of_rank = left[cap_rank(item)];
        if (room_of_rank == 0)
            return true;
        --room_of_rank;
        return false;
    });
}

double cluster_walk_share(const ExfatGeometry& geometry, std::uint64_t cluster)
{
    // Guards the division and the unsigned subtraction, which would wrap for clusters 0 and 1.
    // Cluster 52 of 100 gives 0.5.
    if (geometry.cluster_count == 0 || cluster < 2)
        return 0.0;
    return static_cast<double>(cluster - 2) / static_cast<double>(geometry.cluster_count);
}

std::vector<std::uint8_t> read_cluster_whole(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster)
{
    // Checked before the offset is computed, since a number outside the heap has no place on the
    // volume.
    if (!exfat_cluster_is_valid(geometry, cluster))
        return {};
    auto data = read_exfat_aligned(geometry.sector_size, geometry.end_bound, volume,
        exfat_cluster_offset(geometry, cluster), geometry.cluster_size);
    return data ? std::move(*data) : std::vector<std::uint8_t> {};
}

ExfatDeepScanState::ExfatDeepScanState(platform::RandomAccessReader& volume_, const ExfatGeometry& geometry_,
    std::string_view root_path, std::string_view scope_, bool extended_, ExfatDeepDeadlines deadlines_,
    ExfatDeepProgress progress_)
    : volume(volume_)
    , geometry(geometry_)
    , base_path(root_path)
    , lost_folder(core::path_join(root_path, "Lost Files"))
    , scope(scope_)
    , extended(extended_)
    , deadlines(deadlines_)
    , progress(std::move(progress_))
{
    // Replaces whatever start and length the caller's progress object carried, so that the time
    // estimate follows the deadlines.
    progress.start = deadlines.start;
    progress.total_seconds = deadlines.total_seconds;
    dir.dir_cluster_set.insert(geometry.root_cluster);
}

std::optional<core::Bytes> ExfatDeepScanState::bitmap_bytes() const
{
    // An absent bitmap is passed on as absent rather than as empty bytes, so that callees can tell
    // the two apart.
    if (!bitmap)
        return std::nullopt;
    return core::Bytes(*bitmap);
}

bool exfat_root_is_blank(const ExfatDeepScanState& state)
{
    if (state.geometry.root_cluster < 2)
        return false;
    // Nothing is remembered between calls: the directory is read again each time, so callers keep
    // the answer in a local.
    const auto root = read_exfat_dir_data(state.geometry, state.volume, state.geometry.root_cluster);
    return !root || buffer_is_all_zero(*root);
}

} // namespace quillmar::exfat
