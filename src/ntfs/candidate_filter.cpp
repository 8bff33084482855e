// Candidate tests, merges, record fetches, phase 2b and deleted-folder name completion.
#include "ntfs/candidate_filter.h"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "ntfs/file_record.h"
#include "ntfs/index_root.h"
#include "ntfs/noise_filter.h"
#include "ntfs/parallel_slices.h"
#include "ntfs/parent_map_paths.h"
#include "ntfs/scope_path.h"

namespace quillmar::ntfs {

namespace {

// Decides which deleted entries parsed from $MFT records belong to a scope, and fetches the
// records they come from. Fetched entries go through merge_phase_candidates to merge_candidates,
// which tests them against the scope and appends the new ones to the context's accepted list.
// Phase 2b drives this from the scope's deleted directories and takes its order and names from the
// directory map. complete_deleted_folder_names extends sets and a map of those same kinds from
// directory indexes. The phase polls the time limit between records, so it can end with partial
// results.
constexpr std::uint64_t band_cap_records = 512;
constexpr std::uint64_t whole_folder_band_radius = 2048;
// Bounds the walk up the parent chain, so that a chain that loops back on itself still ends.
constexpr std::uint64_t depth_step_limit = 64;
constexpr std::size_t completion_limit = 8192;

// The last component of a candidate path when it is a usable name: present, valid UTF-8, not empty.
std::optional<std::string_view> usable_last_component(const std::string& path)
{
    std::string_view const name = core::path_file_name(path);
    if (name.empty() || !core::is_valid_utf8(name))
        return std::nullopt;
    return name;
}

bool is_directory_record(core::Bytes record)
{
    // The size test comes first because the flags lie inside the first 24 bytes of the record
    // header.
    return record.size() >= 24 && has_file_signature(record) && (record_flags(record) & record_flag_directory) != 0;
}

bool is_in_use(core::Bytes record)
{
    // There is no size test here: call it only on a record that is_directory_record has accepted,
    // as complete_deleted_folder_names does.
    return (record_flags(record) & record_flag_in_use) != 0;
}

} // namespace

bool in_parent_match_frns(const DirectoryScope& scope, std::uint64_t frn)
{
    // The set is asked for the bare record number and then for the value as given, so a set
    // holding full references, sequence number included, matches too.
    return scope.parent_match_frns.contains(frn_of(frn)) || scope.parent_match_frns.contains(frn);
}

std::optional<std::string> candidate_full_path(
    const DirectoryScope& scope, std::uint64_t parent, const std::string& name)
{
    // A separator inside the name would add a level to the rebuilt path and make it name some
    // other place.
    if (name.find_first_of("\\/") != std::string::npos || !in_parent_match_frns(scope, parent))
        return std::nullopt;
    const RecordNameEntry entry { name, parent, 0, 0 };
    return build_path_from_parent_map(entry, scope.path, scope.folder_frn, scope.dir_map, false);
}

namespace {

// The scope path as path_is_under compares it.
std::string scope_comparison_form(const DirectoryScope& scope)
{
    return normalize_scope_path(core::trim_white_space(scope.path));
}

// The comparison forms of one candidate against one scope, each computed once: the scope test of path_is_under
// and the equality tests of parent_in_scope would otherwise normalise the same texts several times.
struct CandidateForms {
    CandidateForms(std::string_view scope_comparison_form, const DeletedEntry& candidate)
        : scope_form(scope_comparison_form)
        , under_form(candidate_comparison_form(candidate.path))
        // The two forms of a path that has nothing to strip and is valid UTF-8 are the same text.
        , under_form_is_normalized(strip_verbatim_prefix(candidate.path).size() == candidate.path.size()
              && core::is_valid_utf8(candidate.path))
    {
    }

    // path_is_under (candidate, scope) on the forms.
    bool is_under() const
    {
        if (scope_form.empty() || under_form.empty())
            return false;
        // The character after the prefix must be a separator, or sibling folders would match. With
        // the scope form d:\docs (7 characters), d:\docs\a.txt has a backslash at index 7 and is
        // under it, while d:\docs2\a.txt has a 2 there and is not.
        return under_form == scope_form
            || (under_form.size() > scope_form.size() && under_form.starts_with(scope_form)
                && under_form[scope_form.size()] == '\\');
    }

    const std::string& normalized(const DeletedEntry& candidate)
    {
        if (under_form_is_normalized)
            return under_form;
        // Computed on the first call and kept, since many candidates are rejected before this form
        // is needed. The argument must be the candidate the object was built from, as the cached
        // text is not checked against it.
        if (!normalized_form)
            normalized_form = normalize_scope_path(candidate.path);
        return *normalized_form;
    }

    // normalize_scope_path(path) == normalized(candidate): equal texts have equal forms.
    bool names_candidate(std::string_view path, const DeletedEntry& candidate)
    {
        return path == candidate.path || normalize_scope_path(path) == normalized(candidate);
    }

    // Only a view: the caller's scope text has to outlive this object, and merge_candidates shares
    // one such text among all its tests.
    std::string_view scope_form;
    std::string under_form;
    bool under_form_is_normalized;
    std::optional<std::string> normalized_form;
};

bool parent_in_scope_with(const DirectoryScope& scope, const DeletedEntry& candidate, CandidateForms& forms)
{
    std::uint64_t const parent = frn_of(candidate.parent_frn);
    if (!scope.parent_match_frns.contains(parent) || !forms.is_under())
        return false;
    const auto name = usable_last_component(candidate.path);
    if (!name)
        return false;
    // The path rebuilt from the parent chain must equal the candidate's own. A path that lies
    // under the scope but names another folder than its parent record does is a mismatch and fails
    // here.
    if (const auto expected = candidate_full_path(scope, parent, std::string(*name));
        expected && forms.names_candidate(*expected, candidate))
        return true;
    // Directly below the scope folder the path is simply the scope path plus the name, so such a
    // candidate can pass even when the directory map yields no path.
    return parent == scope.folder_frn && forms.names_candidate(core::path_join(scope.path, *name), candidate);
}

bool accept_deleted_candidate_with(
    const DirectoryScope& scope, const DeletedEntry& candidate, const LivePathProbe& path_exists, CandidateForms& forms)
{
    if (!forms.is_under())
        return false;
    // A path that still exists is not reported as deleted. An empty probe skips this test.
    if (path_exists && path_exists(candidate.path))
        return false;
    const auto name = usable_last_component(candidate.path);
    // A name stays only when is_build_artifact_path answers true for it; false rejects the
    // candidate, as does a missing or invalid name.
    if (!name || !is_build_artifact_path(*name, scope.relaxed_noise))
        return false;
    if (parent_in_scope_with(scope, candidate, forms))
        return true;
    if (scope.strict)
        return false;
    std::uint64_t const parent = frn_of(candidate.parent_frn);
    // For a path with a lost-folder name, a parent known only as a deleted directory is enough.
    // Other paths need the parent in parent_match_frns, but here, unlike in a strict scope, the
    // path need not agree with the parent chain.
    if (contains_lost_folder_name(candidate.path))
        return in_parent_match_frns(scope, parent) || scope.deleted_dirs.contains(parent);
    return in_parent_match_frns(scope, parent);
}

// The merge's test: the noise filter on the candidate's name, then the scope's own test.
bool passes_merge_tests(const DirectoryScope& scope, std::string_view scope_form, const DeletedEntry& candidate,
    const LivePathProbe& path_exists)
{
    // A candidate without a usable name is let through here because both scope tests below reject
    // it. In a strict scope path_exists is never asked.
    const auto name = usable_last_component(candidate.path);
    if (name && !is_build_artifact_path(*name, scope.relaxed_noise))
        return false;
    CandidateForms forms(scope_form, candidate);
    return scope.strict ? parent_in_scope_with(scope, candidate, forms)
                        : accept_deleted_candidate_with(scope, candidate, path_exists, forms);
}

} // namespace

bool parent_in_scope(const DirectoryScope& scope, const DeletedEntry& candidate)
{
    std::string const scope_form = scope_comparison_form(scope);
    CandidateForms forms(scope_form, candidate);
    return parent_in_scope_with(scope, candidate, forms);
}

bool accept_deleted_candidate(
    const DirectoryScope& scope, const DeletedEntry& candidate, const LivePathProbe& path_exists)
{
    std::string const scope_form = scope_comparison_form(scope);
    CandidateForms forms(scope_form, candidate);
    return accept_deleted_candidate_with(scope, candidate, path_exists, forms);
}

void merge_candidates(const DirectoryScope& scope, MftPhaseStats& stats, AcceptedCandidates& accepted,
    FrnSet* seen_frns, std::vector<DeletedEntry> candidates, const LivePathProbe& path_exists, std::uint64_t workers)
{
    // Each candidate's test reads only the candidate, the scope and the live view, so the tests may run in parallel;
    // the list is then taken in order, as the keys and counters need.
    std::string const scope_form = scope_comparison_form(scope);
    // One byte per candidate lets threads write neighbouring results independently;
    // std::vector<bool> packs them into shared words, and parallel writes would race.
    std::vector<std::uint8_t> passed(candidates.size());
    // With several workers path_exists may be called from more than one thread at a time, so a
    // probe passed in must allow that.
    for_each_slice(candidates.size(), workers, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            passed[i] = passes_merge_tests(scope, scope_form, candidates[i], path_exists) ? 1 : 0;
    });
    accepted.reserve(accepted.size() + candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (passed[i] == 0) {
            ++stats.filtered;
            continue;
        }
        // Read before the move below, which may leave the candidate emptied.
        std::uint64_t const frn = candidates[i].frn;
        if (accepted.append_if_new(std::move(candidates[i])) && seen_frns != nullptr)
            seen_frns->insert(frn);
    }
}

void merge_phase_candidates(PhaseContext& context, std::vector<DeletedEntry> candidates)
{
    merge_candidates(
        context.scope, context.stats, context.accepted, &context.seen_frns, std::move(candidates), context.path_exists);
}

std::optional<std::vector<DeletedEntry>> fetch_one_candidate(PhaseContext& context, std::uint64_t frn,
    std::optional<std::string> fallback_name, bool use_fallback, std::uint64_t fallback_parent, bool check_live_path)
{
    const RecordParseContext parse
        = context.parse_context(std::move(fallback_name), use_fallback, fallback_parent, check_live_path);
    if (!context.options.use_cache)
        return read_record_cached(context.mft, frn, parse);
    // The cache counts reads over its lifetime, so only this call's difference is added: 10 before
    // and 11 after adds 1, and a hit adds 0. The hit count is copied as the running total instead.
    std::uint32_t const before = context.cache.reads;
    auto entries = mft_record_cache_get(context.cache, context.mft, frn, parse);
    context.stats.cache_reads += context.cache.reads >= before ? context.cache.reads - before : 0;
    context.stats.cache_hits = context.cache.hits;
    return entries;
}

std::uint64_t fetch_candidate_records(
    PhaseContext& context, std::uint64_t centre, std::uint64_t inner, std::uint64_t radius, FrnSet& seen)
{
    std::uint64_t const reach = std::min(radius, band_cap_records);
    std::vector<std::uint64_t> band;
    std::uint64_t const inner_plus_one = core::saturating_add<std::uint64_t>(inner, 1);
    // Guards the subtraction in the loop bound: with centre 0 and inner 0 there is no lower half,
    // and 0 - 1 would wrap to a huge number. For centre 100, inner 0 and radius 2048 the reach is
    // 512, so the halves are 0 to 99 and 101 to 612.
    if (centre >= inner_plus_one) {
        for (std::uint64_t f = core::saturating_sub(centre, reach); f <= centre - inner_plus_one; ++f)
            band.push_back(f);
    }
    std::uint64_t const upper_end = core::saturating_add(centre, reach);
    // The test f > centre matters when the additions saturate: for a centre at the largest 64-bit
    // value f equals centre, and the half stays empty.
    for (std::uint64_t f = core::saturating_add(centre, inner_plus_one); f <= upper_end && f > centre; ++f) {
        band.push_back(f);
        // Leaves before the increment, which would wrap to 0 if upper_end were the largest 64-bit
        // value.
        if (f == upper_end)
            break;
    }
    std::size_t const before = context.accepted.size();
    for (std::uint64_t f : band) {
        if (!context.time_left())
            break;
        // Marked before the fetch, so a record that cannot be read is not tried again with the
        // same set.
        if (!seen.insert(f).second)
            continue;
        if (auto entries = fetch_one_candidate(context, f, std::nullopt, false, 0, true))
            merge_phase_candidates(context, std::move(*entries));
    }
    return context.accepted.size() - before;
}

std::uint64_t deleted_dir_depth(const DirectoryScope& scope, std::uint64_t frn)
{
    std::uint64_t current = frn_of(frn);
    if (scope.dir_map.empty())
        return current == 0 || current == scope.folder_frn ? 0 : depth_step_limit;
    // The results fall into three ranges that sort in this order: 0 to 63 for a chain that reaches
    // the folder or record 0, 64 to 127 for one that leaves the map (lost after 3 steps gives 67),
    // and 128 for one still running after 64 steps.
    for (std::uint64_t steps = 0; steps < depth_step_limit; ++steps) {
        if (current == scope.folder_frn || current == 0)
            return steps;
        const auto found = scope.dir_map.find(current);
        if (found == scope.dir_map.end())
            return steps + depth_step_limit;
        current = frn_of(found->second.parent_frn);
    }
    return 2 * depth_step_limit;
}

void phase_whole_folder_deletion(PhaseContext& context)
{
    const DirectoryScope& scope = context.scope;
    if (!context.options.whole_folder || scope.deleted_dirs.empty() || !context.time_left())
        return;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> by_depth;
    for (std::uint64_t d : scope.deleted_dirs)
        by_depth.emplace_back(deleted_dir_depth(scope, d), d);
    // Stable, so directories of equal depth keep the order of deleted_dirs and the scan order is
    // repeatable.
    std::stable_sort(by_depth.begin(), by_depth.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint64_t const total = std::max<std::uint64_t>(by_depth.size(), 1);
    // Shared by all directories of this phase, so neighbouring directories with overlapping bands
    // do not read the same record twice.
    FrnSet seen;
    std::size_t const before = context.accepted.size();
    for (std::size_t i = 0; i < by_depth.size(); ++i) {
        std::uint64_t const d = by_depth[i].second;
        if (!context.time_left()) {
            context.stats.text = "Time limit reached (deleted directory phase)";
            break;
        }
        const auto named = scope.dir_map.find(d);
        context.progress.emit_scan_progress(devices::progress_fraction(i, total),
            fmt::format("Phase 2b Whole-folder deletion Directory FRN={} ({})", d,
                named == scope.dir_map.end() ? std::string() : named->second.name));
        // An unreadable directory record is passed over together with the band around it.
        const auto record = context.mft.read_record_checked(d);
        if (!record)
            continue;
        const bool use_fallback = in_parent_match_frns(scope, d);
        for (const IndexRootEntry& entry : read_index_root_names(*record, d, true, scope.dir_frns.lookup())) {
            if (!context.time_left())
                break;
            // The result of the insert is ignored on purpose: a record that an earlier band read
            // is parsed again, now with the name and parent from the index. The merge drops
            // repeats, and the band below skips what was read here.
            seen.insert(entry.frn);
            auto entries
                = read_record_cached(context.mft, entry.frn, context.parse_context(entry.name, use_fallback, d, false));
            if (entries)
                merge_phase_candidates(context, std::move(*entries));
        }
        // The requested radius of 2048 is cut to 512 inside, so at most 1024 neighbours are read
        // per directory.
        fetch_candidate_records(context, d, 0, whole_folder_band_radius, seen);
    }
    context.stats.deleted_dir += static_cast<std::uint32_t>(context.accepted.size() - before);
}

void complete_deleted_folder_names(const MftReader& mft, std::uint64_t folder_frn, OrderedFrnSet& dir_frns,
    DirectoryMap& dir_map, OrderedFrnSet& deleted_dirs, devices::ScanProgressSink& progress)
{
    progress.emit_scan_progress(0.0, "Completing deleted folder names from directory index (whole-folder deletion)...");
    // Taken once, before dir_frns grows: 300 known directories allow 300 visits however many are
    // found on the way, and an empty set allows none.
    std::size_t const limit = std::min(dir_frns.size(), completion_limit);
    // The folder goes first and the known deleted directories follow. They are copied into the
    // queue because the walk below inserts into deleted_dirs.
    std::deque<std::uint64_t> queue { folder_frn };
    for (std::uint64_t d : deleted_dirs) {
        if (d != folder_frn)
            queue.push_back(d);
    }
    FrnSet visited;
    while (!queue.empty()) {
        std::uint64_t const f = queue.front();
        queue.pop_front();
        // Once the limit is reached the rest of the queue drains without a read. The visited set
        // also ends loops between directories that list each other.
        if (visited.size() >= limit || !visited.insert(f).second)
            continue;
        const auto record = mft.read_record_checked(f);
        if (!record || !is_directory_record(*record))
            continue;
        // The record's own flag decides, so a directory queued as live or deleted is filed by its
        // present state.
        const bool deleted = !is_in_use(*record);
        if (deleted) {
            deleted_dirs.insert(f);
            dir_frns.insert(f);
        }
        for (const IndexRootEntry& entry : read_index_root_names(*record, f, deleted, dir_frns.lookup())) {
            // The root directory of an NTFS volume lists itself as ".", which would make it its
            // own child in the map.
            if (!entry.name || entry.name->empty() || *entry.name == "." || *entry.name == "..")
                continue;
            // Done before the child is read, so a name is passed on even when the child's record
            // is unreadable or no directory. Only readable directories go on to the sets and the
            // queue.
            update_dir_map(dir_map, entry.frn, f, *entry.name);
            const auto child = mft.read_record_checked(entry.frn);
            if (!child || !is_directory_record(*child))
                continue;
            dir_frns.insert(entry.frn);
            if (!is_in_use(*child))
                deleted_dirs.insert(entry.frn);
            if (visited.size() < limit)
                queue.push_back(entry.frn);
        }
    }
}

} // namespace quillmar::ntfs
