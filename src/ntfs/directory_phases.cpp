// Directory-driven phases of the phased $MFT scan.
#include "ntfs/directory_phases.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "ntfs/candidate_filter.h"
#include "ntfs/index_root.h"
#include "ntfs/record_names.h"

namespace quillmar::ntfs {

namespace {

// Turns record numbers from the directory scope and the change-journal hints into deleted-entry
// candidates. The phases share one PhaseContext: each picks its record numbers, has them read and
// checked, and lets what passes be merged into context.accepted. Counters in context.stats grow
// either by the growth of context.accepted or by the count fetch_candidate_records returns.
// Running out of time is not an error here: a phase stops early and keeps what it has merged so
// far.
constexpr std::uint64_t vicinity_half_width = 8192;
constexpr std::uint64_t index_probe_radius = 512;
constexpr std::uint64_t first_expand_radius = 1024;
constexpr std::uint64_t dir_vicinity_cap = 4096;

std::uint64_t distance(std::uint64_t a, std::uint64_t b)
{
    // Subtracts the smaller from the larger, because an unsigned 5 - 9 would wrap to a huge
    // distance instead of giving 4.
    return a > b ? a - b : b - a;
}

void merge(PhaseContext& context, std::optional<std::vector<DeletedEntry>> entries)
{
    if (entries)
        merge_phase_candidates(context, std::move(*entries));
}

std::uint32_t accepted_since(const AcceptedCandidates& accepted, std::size_t before)
{
    // The subtraction is valid only while the accepted set never shrinks between the caller's
    // size() snapshot and this call.
    return static_cast<std::uint32_t>(accepted.size() - before);
}

// The hinted record numbers in a repeatable order (the hint map itself is hashed).
std::vector<std::uint64_t> hinted_records(const RecordHints& hints)
{
    std::vector<std::uint64_t> frns = hint_record_numbers(hints);
    std::sort(frns.begin(), frns.end());
    return frns;
}

} // namespace

std::vector<std::uint64_t> sorted_by_distance(std::vector<std::uint64_t> frns, std::uint64_t centre)
{
    // Stability makes ties repeatable: around centre 100, an ascending input holding 98 and 102
    // keeps 98 first, since both are 2 away.
    std::stable_sort(frns.begin(), frns.end(),
        [&](std::uint64_t a, std::uint64_t b) { return distance(a, centre) < distance(b, centre); });
    return frns;
}

void phase_directory_index(PhaseContext& context)
{
    const DirectoryScope& scope = context.scope;
    const std::vector<std::uint64_t> directories = scope.dir_frns.members();
    std::uint64_t const total = std::max<std::uint64_t>(directories.size(), 1);
    const char* const label = context.options.volume_mode ? "Phase 2" : "Phase 1";
    FrnSet seen;
    for (std::size_t i = 0; i < directories.size(); ++i) {
        std::uint64_t const d = directories[i];
        if (!context.time_left()) {
            context.stats.text = "Time limit reached (index phase)";
            break;
        }
        context.progress.emit_scan_step(i, total, fmt::format("{} Directory index FRN={}", label, d));
        const auto record = context.mft.read_record_checked(d);
        if (!record)
            continue;
        std::size_t const before = context.accepted.size();
        // The index entry's name is offered as a fallback for every entry of d, but use_fallback
        // is set only when d is among the scope's parent-match numbers.
        const bool use_fallback = in_parent_match_frns(scope, d);
        for (const IndexRootEntry& entry :
            read_index_root_names(*record, d, scope.deleted_dirs.contains(d), scope.dir_frns.lookup())) {
            if (!context.time_left())
                break;
            // Recorded before the read, so a number whose record cannot be read also counts as
            // seen when the probe and the expansion below receive this set.
            seen.insert(entry.frn);
            const auto bytes = context.mft.read_record(entry.frn);
            if (!bytes)
                continue;
            merge(context,
                parse_file_record(*bytes, entry.frn, context.parse_context(entry.name, use_fallback, d, false)));
        }
        // Counted before the probe runs: the probe reports its own acceptances, and taking the
        // growth afterwards would count them twice.
        context.stats.index += accepted_since(context.accepted, before);
        if (context.options.index_probe) {
            context.stats.index
                += static_cast<std::uint32_t>(fetch_candidate_records(context, d, 0, index_probe_radius, seen));
        }
    }
    if (!context.options.expand || !context.time_left())
        return;
    // Searches rings of doubling radius around every directory: 512 to 1024 first, then 1024 to
    // 2048, and so on. Each ring starts where the previous one ended, and the first starts at the
    // index probe's radius. The seen set carries over from the index pass and from ring to ring.
    for (std::uint64_t radius = first_expand_radius;;) {
        context.stats.expand_radius = radius;
        if (radius > context.options.max_expand_radius || !context.time_left())
            break;
        context.progress.emit_scan_progress(
            0.0, fmt::format("Optional expansion \u00b1{} (strict parent FRN)", radius));
        std::uint64_t accepted = 0;
        for (std::uint64_t d : directories)
            accepted += fetch_candidate_records(context, d, radius / 2, radius, seen);
        context.stats.expand += static_cast<std::uint32_t>(accepted);
        // One ring without a single acceptance around any directory ends the expansion, even if
        // larger radii are still allowed.
        if (accepted == 0)
            break;
        // A doubling that overflows becomes the largest 64-bit value, so the radius cannot wrap
        // round to a small one and restart the search.
        radius = core::checked_mul<std::uint64_t>(radius, 2).value_or(~std::uint64_t { 0 });
    }
}

void phase_vicinity(PhaseContext& context)
{
    if (!context.options.vicinity || !context.time_left())
        return;
    std::uint64_t const folder = context.scope.folder_frn;
    // Saturation keeps the range within valid numbers near the ends: folder 5 gives 0..8197 rather
    // than a wrapped lower bound.
    std::uint64_t const lo = core::saturating_sub(folder, vicinity_half_width);
    std::uint64_t const hi = core::saturating_add(folder, vicinity_half_width);
    context.progress.emit_scan_progress(0.0,
        fmt::format(
            "Phase 1a Directory vicinity FRN {}..{} (includes recently deleted IN_USE, MFT confirmed)", lo, hi));
    std::size_t const before = context.accepted.size();
    // The range includes hi, and the loop leaves from inside before the increment. A condition f
    // <= hi would never turn false if hi were the largest 64-bit value.
    for (std::uint64_t f = lo; context.time_left(); ++f) {
        merge(context, fetch_one_candidate(context, f, std::nullopt, false, 0, true));
        if (f == hi)
            break;
    }
    context.stats.local_band += accepted_since(context.accepted, before);
}

void phase_local_band(PhaseContext& context)
{
    if (!context.options.local_band || !context.time_left())
        return;
    std::vector<std::uint64_t> frns;
    if (context.hints != nullptr)
        frns = hinted_records(*context.hints);
    // The band around the folder is a substitute used when there are no hinted records. It
    // excludes its end: folder 1000 with 10 below and 20 above yields 990..1019.
    if (frns.empty()) {
        std::uint64_t const folder = context.scope.folder_frn;
        std::uint64_t const end = core::saturating_add(folder, context.options.band_above);
        for (std::uint64_t f = core::saturating_sub(folder, context.options.band_below); f < end; ++f)
            frns.push_back(f);
    }
    context.progress.emit_scan_progress(0.0, fmt::format("Phase 1b Local MFT band ({} FRNs, raw)", frns.size()));
    std::size_t const before = context.accepted.size();
    for (std::uint64_t f : frns) {
        if (!context.time_left())
            break;
        merge(context, fetch_one_candidate(context, f, std::nullopt, false, 0, true));
    }
    context.stats.local_band += accepted_since(context.accepted, before);
}

void phase_usn_hints(PhaseContext& context)
{
    if (context.hints == nullptr || context.hints->names_by_record.empty())
        return;
    const RecordHints& hints = *context.hints;
    context.progress.emit_scan_progress(0.0,
        fmt::format("{} USN hint FRNs ({} items, MFT validated)", context.options.volume_mode ? "Phase 4" : "Phase 2",
            hints.names_by_record.size()));
    std::size_t const before = context.accepted.size();
    // Nearest to the folder first, so that a time limit cuts off the most distant hints. The
    // hinted numbers arrive in ascending order, which settles ties.
    for (std::uint64_t n : sorted_by_distance(hinted_records(hints), context.scope.folder_frn)) {
        if (!context.time_left())
            break;
        const auto parent_found = hints.parent_by_record.find(n);
        const bool has_parent = parent_found != hints.parent_by_record.end();
        std::uint64_t const parent = has_parent ? parent_found->second : 0;
        // Without a known parent, 0 is passed on as a placeholder and the fallback stays off, so
        // the 0 is never matched against the scope.
        const bool use_fallback = has_parent && in_parent_match_frns(context.scope, parent);
        std::optional<std::string> fallback_name;
        const auto& names = hints.names_by_record.at(n);
        // A record may carry several journal names; taking the smallest makes the choice
        // independent of the order in which they are stored.
        if (!names.empty())
            fallback_name = *std::min_element(names.begin(), names.end());
        merge(context, fetch_one_candidate(context, n, std::move(fallback_name), use_fallback, parent, false));
    }
    context.stats.usn += accepted_since(context.accepted, before);
}

void phase_dir_vicinity_confirmed(PhaseContext& context)
{
    if (!context.options.dir_vicinity || !context.time_left())
        return;
    const DirectoryScope& scope = context.scope;
    // The cap bounds live directories from above and deleted ones from below. A vicinity_radius of
    // 1000 gives 1000 for live and 4096 for deleted directories; a radius of 10000 gives 4096 and
    // 10000.
    std::uint64_t const base = std::min(context.options.vicinity_radius, dir_vicinity_cap);
    std::vector<std::uint64_t> others;
    others.reserve(std::max<std::size_t>(4, scope.dir_frns.size()));
    for (std::uint64_t d : scope.dir_frns) {
        // The folder itself is left out because phase_vicinity handles its surroundings.
        if (d != scope.folder_frn)
            others.push_back(d);
    }
    const std::vector<std::uint64_t> ordered = sorted_by_distance(std::move(others), scope.folder_frn);
    // Applied after sorting, so the directories dropped by max_vicinity_dirs are the ones farthest
    // from the folder.
    std::size_t const visited
        = static_cast<std::size_t>(std::min<std::uint64_t>(context.options.max_vicinity_dirs, ordered.size()));
    std::uint64_t const total = std::max<std::uint64_t>(visited, 1);
    // One set serves all directories, since the ranges around neighbouring record numbers overlap.
    FrnSet seen;
    std::uint64_t accepted = 0;
    for (std::size_t i = 0; i < visited; ++i) {
        if (!context.time_left())
            break;
        std::uint64_t const d = ordered[i];
        std::uint64_t const radius
            = scope.deleted_dirs.contains(d) ? std::max(context.options.vicinity_radius, dir_vicinity_cap) : base;
        context.progress.emit_scan_step(
            i, total, fmt::format("Phase 3 Directory vicinity FRN={} \u00b1{} (MFT confirmed)", d, radius));
        accepted += fetch_candidate_records(context, d, 0, radius, seen);
    }
    context.stats.local_band += static_cast<std::uint32_t>(accepted);
}

} // namespace quillmar::ntfs
