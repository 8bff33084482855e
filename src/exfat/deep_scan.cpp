// The exFAT deep scan's entry, its driver and the order of its passes.
#include "exfat/deep_scan.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/cluster_profiles.h"
#include "exfat/deleted_subdirs.h"
#include "exfat/driver_passes.h"
#include "exfat/final_selection.h"
#include "exfat/folder_expansion.h"
#include "exfat/free_cluster_search.h"
#include "exfat/inferred_chains.h"
#include "exfat/item_room.h"
#include "exfat/lost_chains.h"
#include "exfat/lost_directories.h"
#include "exfat/residues.h"
#include "exfat/root_filters.h"
#include "exfat/root_neighbour.h"
#include "exfat/scope_expansion.h"
#include "index/volume_paths.h"
#include "platform/device_paths.h"

namespace quillmar::exfat {

namespace {

// Runs the deep scan as a fixed table of passes over one ExfatDeepScanState. The volume is opened,
// its geometry read and the deadlines set; run_passes then takes the rows in order, asks a row's
// test and does its work when the test holds. Passes hand knowledge on through that state: the
// bitmap, the item list, the known directory clusters and their paths. Early rows feed later ones,
// so the bitmap has to be loaded before the tests that ask for it. After the last row the final
// selection reduces the list, the summary counts it and it is moved out to the caller.
constexpr std::size_t subdir_phase_item_limit = 5000;
constexpr std::size_t trace_search_item_limit = 4999;
// Added to the root's cluster number to form the bound given to keep_named_root_folders: a root at
// cluster 5 gives 21.
constexpr std::uint32_t root_folder_reach = 16;

// Strict: at the very instant of the deadline the answer is already false.
bool before(const ExfatDeepScanState& state, ExfatTimePoint deadline)
{
    return !state.has_passed(deadline);
}

// Compares a with the room left above b, a subtraction that cannot wrap. With a = 0xFFFFFFF8 and b
// = 16 the room ends at 0xFFFFFFEF, so the result is the maximum; a plain sum would wrap to 8 and
// turn a high bound into a tiny one.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b)
{
    return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// Steps through the 32-byte directory slots and looks at the type byte alone; 0x81 is an
// allocation bitmap entry in use. A trailing part of a slot is ignored, and a zero type byte does
// not end the search, so an entry behind blanked slots is still found.
bool holds_bitmap_entry(core::Bytes directory)
{
    for (std::size_t at = 0; at + 32 <= directory.size(); at += 32) {
        if (directory[at] == 0x81)
            return true;
    }
    return false;
}

// The root walk records the allocation structures its directory names. When the root has lost its entries, the
// first cluster that still names the bitmap (where the bitmap was loaded from) tells where they lie.
void mark_structures_of_a_blank_root(ExfatDeepScanState& state)
{
    const ExfatGeometry& geometry = state.geometry;
    const auto root = read_exfat_cluster(geometry, state.volume, geometry.root_cluster, exfat_probe_bytes);
    if (root && holds_bitmap_entry(*root))
        return;
    // Heap clusters are numbered from 2, so the exclusive end is cluster_count + 2, formed in 64
    // bits so that a huge count cannot wrap. 100 clusters give 102; a million give 1024, which
    // limits the search to clusters 2 to 1023.
    std::uint64_t const end = std::min<std::uint64_t>(std::uint64_t { geometry.cluster_count } + 2, 1024);
    for (std::uint64_t c = 2; c < end; ++c) {
        const auto data = read_exfat_cluster(geometry, state.volume, static_cast<std::uint32_t>(c), exfat_probe_bytes);
        if (c == geometry.root_cluster || !data || !holds_bitmap_entry(*data))
            continue;
        // The first cluster that qualifies ends the search, so the structures are taken from one
        // directory only.
        mark_allocation_structures(*data, geometry, state.volume, state.bitmap_bytes(), state.dir.targets());
        return;
    }
}

// Pass 1.
void load_bitmap(ExfatDeepScanState& state)
{
    // A bitmap that cannot be loaded does not stop the scan. state.bitmap stays absent, which
    // later skips passes 4, 12 and 13 and the free-cluster search inside pass 5.
    auto bitmap = load_exfat_bitmap(state.geometry, state.volume);
    if (!bitmap)
        return;
    // Stored before the blank-root handling below, because that hands state.bitmap_bytes() on.
    state.bitmap = std::move(*bitmap);
    mark_structures_of_a_blank_root(state);
    state.report(0.04, "Analyzing disk space usage...");
}

// Pass 3: the located scope folder joins the queue, then the live tree is rebuilt breadth-first. A blank root names
// none of the live folders below it: they are found by their clusters and walked all the same, so that their
// content is known as live and their deleted entries keep the paths below them.
void rebuild_tree_with_scope(ExfatDeepScanState& state)
{
    if (const auto scope
        = locate_scope_dir_cluster(state.geometry, state.volume, state.base_path, state.scope, state.items())) {
        // The path is recorded even when the folder is queued already; only the queue entry is
        // guarded, so that the same cluster is not queued twice.
        state.dir.dir_paths[scope->first_cluster] = scope->path;
        const auto& queue = state.dir.dir_queue;
        const bool queued = std::any_of(queue.begin(), queue.end(),
            [&](const ExfatQueuedDir& entry) { return entry.first_cluster == scope->first_cluster; });
        if (!queued)
            state.dir.dir_queue.push_back(ExfatQueuedDir { scope->first_cluster, scope->path });
    }
    // Runs after the scope folder has been queued, so that the rebuild can start from it as well
    // as from what the root walk left in the queue.
    rebuild_directory_tree(state);
    if (exfat_root_is_blank(state))
        walk_lost_directories(state);
    cap_deep_scan_items(state);
}

// Pass 4: free clusters around everything the live tree showed.
void search_free_clusters_after_tree(ExfatDeepScanState& state)
{
    const bool root_blank = exfat_root_is_blank(state);
    state.report(0.40, "Scanning free clusters for deleted directory entries...");
    // Seeds come from three sources: the directory cluster set, the directories with a known path
    // and the first clusters of the items found so far. A cluster known to more than one source is
    // listed more than once.
    std::vector<std::uint32_t> seeds = ascending_clusters(state.dir.dir_cluster_set);
    for (const auto& [cluster, path] : state.dir.dir_paths)
        seeds.push_back(cluster);
    for (const ExfatFoundItem& item : state.items())
        seeds.push_back(item.first_cluster);
    search_free_clusters(state, root_blank, seeds, 0.40, 0.18);
}

// Room for the deleted-subdirectory work: fewer than 5000 items and 4500 named deleted files the final selection
// could keep.
bool has_subdirectory_room(ExfatDeepScanState& state)
{
    // This can change the item list, so the function is more than a question. Its callers put it
    // last in their conditions, where short-circuiting spares the list when the deadline or the
    // bitmap already rules the work out.
    make_item_room(state, subdir_phase_item_limit - 1);
    return !deep_pass_item_limit_reached(state.items());
}

// Pass 5, steps 2 to 5: the tree repair, the root-level filters and the cap.
void repair_subdirectories(ExfatDeepScanState& state, bool root_blank)
{
    scan_exfat_subdirs_deep(state.geometry, state.volume, state.items(), state.base_path, root_blank);
    const ExfatNameSet names = root_neighbour_names(state.geometry, state.volume, root_blank);
    // Runs even when no names are known, unlike the filter of root children below.
    keep_named_root_folders(
        state.items(), state.base_path, names, saturating_add(state.geometry.root_cluster, root_folder_reach));
    // An empty set means that no names could be learned, not that no child may stay, so the filter
    // is left out.
    if (!names.empty())
        keep_named_root_children(state.items(), state.base_path, names);
    cap_deep_scan_items(state);
}

// Pass 5.
void scan_deleted_subdirectories(ExfatDeepScanState& state)
{
    // Read once for the whole pass, because the question reads the root directory from the volume
    // again.
    const bool root_blank = exfat_root_is_blank(state);
    // Repair and expansion alternate: the second repair works on the whole list, including what
    // the first expansion added, and the second expansion then starts from the corrected paths.
    repair_subdirectories(state, root_blank);
    state.report(0.48, "Scanning deleted subdirectories in depth...");
    expand_deleted_folders(state, root_blank, state.deadlines.main_deadline);
    repair_subdirectories(state, root_blank);
    expand_deleted_folders(state, root_blank, state.deadlines.main_deadline);
    // Ordered by cost and effect: the bitmap and the clock are asked first, and the list is
    // touched only when both allow the search.
    if (state.bitmap && before(state, state.deadlines.main_deadline) && has_subdirectory_room(state))
        search_free_clusters(state, root_blank);
    // The cleanup follows the free-cluster search so that it covers that search's items too, and
    // it runs even when the search was skipped.
    drop_shadowed_exfat_items(state.items(), state.base_path);
    rebase_lost_file_paths(state.items(), state.base_path);
    cap_deep_scan_items(state);
}

// Pass 10.
void infer_lost_content(ExfatDeepScanState& state)
{
    state.report(0.72, "Inferring cluster allocation semantics...");
    // The profiles made here feed the naming, the chain rebuild and the emission below, so this
    // step comes first. The pass may start only before the main deadline, but the inference is
    // given the final one.
    const ExfatInference inference = infer_cluster_semantics(state, state.deadlines.final_deadline);
    name_clusters_from_content(state, inference.profiles);
    const auto chains = rebuild_exfat_chains(inference.profiles, state.geometry);
    const ChainMatches matches = match_chain_names(state, inference.candidates, chains);
    // Receives the clusters matched by name along with the chains, so the matching has to be
    // finished before the chains are emitted.
    emit_coil_chains(state, chains, matches.clusters, inference.profiles);
    state.report(0.82,
        fmt::format("Cluster semantic inference completed: analyzed {} clusters, rebuilt {} chains, matched {} names",
            inference.profiles.size(), chains.size(), matches.names.size()));
}

// Pass 13: every free cluster beside the known directories, without strictness.
void search_free_space_traces(ExfatDeepScanState& state)
{
    state.report(0.88, "Searching for file traces in disk free space...");
    const auto seeds = ascending_clusters(state.dir.dir_cluster_set);
    // Base 0.88 and span 0.06 add up to 0.94, the same value that is given for a timeout. The stop
    // count of 32768 lies far above the 5000 items of the cap.
    run_free_cluster_search(state,
        ExfatFreeSearchPlan { .candidates = collect_free_cluster_candidates(
                                  state.geometry, state.bitmap_bytes(), state.dir.dir_cluster_set, seeds, 0, false),
            .deadline = state.deadlines.final_deadline,
            .progress_base = 0.88,
            .progress_span = 0.06,
            .timeout_value = 0.94,
            .stop_at_items = 32768,
            .strict = false,
            .fresh_parser_paths = true });
}

// Counts by using the status value as an index into four slots, so the status values have to stay
// within 0 to 3; a further status needs a larger array. It runs after the final selection and so
// describes the list the caller receives.
void report_summary(const ExfatDeepScanState& state)
{
    std::size_t counts[4] = {};
    for (const ExfatFoundItem& item : state.dir.found.items)
        ++counts[static_cast<std::size_t>(item.status)];
    // The progress rule holds 1.0 down to 0.98, so the last message is sent at 0.82 + 0.06 x 0.98
    // = 0.8788.
    state.report(1.0,
        fmt::format("Scan completed: {} deleted (directory entries); {} extra found (RAW); {} inferred chains; {} "
                    "broken chains",
            counts[static_cast<std::size_t>(ExfatItemStatus::Del)],
            counts[static_cast<std::size_t>(ExfatItemStatus::Lost)],
            counts[static_cast<std::size_t>(ExfatItemStatus::Coil)],
            counts[static_cast<std::size_t>(ExfatItemStatus::Broken)]));
}

void run_first_residue_pass(ExfatDeepScanState& state)
{
    state.report(0.52, "Scanning directory cluster history residues...");
    scan_known_directory_residues(state, { state.deadlines.main_deadline, 0.52, 0.08, 0.60 });
}

// Starts only before the main deadline but may work until the final one. With a budget of 180 s it
// has to start within 120 s and can then use the remaining 60 s as well. The first residue pass
// stops at the main deadline instead.
void run_second_residue_pass(ExfatDeepScanState& state)
{
    state.report(0.74, "Scanning directory cluster history residues...");
    scan_known_directory_residues(state, { state.deadlines.final_deadline, 0.66, 0.06, 0.72 });
}

void rebuild_lost_chains(ExfatDeepScanState& state)
{
    state.report(0.74, "Rebuilding lost file chains...");
    scan_lost_chains(state, state.deadlines.final_deadline);
}

// Dereferences the bitmap without a check of its own. The entry test extended_with_bitmap
// guarantees that it is there, so the two must stay paired in the table.
void crosscheck_free_space(ExfatDeepScanState& state)
{
    state.report(0.84, "Cross-checking free space areas...");
    (void)crosscheck_exfat_bitmap(state, *state.bitmap, state.deadlines.final_deadline); // what it found stays
}

void expand_scope(ExfatDeepScanState& state)
{
    state.report(0.88, "Expanding scope directory subtrees (src / build etc.)...");
    expand_scope_subtree(state);
}

// Takes the state only to fit the table's function type.
bool always(ExfatDeepScanState&)
{
    return true;
}

// An invalid root cluster skips the root walk alone; the tree rebuild of pass 3 still runs and can
// start from the scope folder.
bool root_is_valid(ExfatDeepScanState& state)
{
    return exfat_cluster_is_valid(state.geometry, state.geometry.root_cluster);
}

// The clock is read when the pass's turn comes. Passes 4 to 13 all depend on this test, so once
// the main deadline is over the scan goes straight to passes 14 and 15.
bool before_main(ExfatDeepScanState& state)
{
    return before(state, state.deadlines.main_deadline);
}

// Differs from before_main only for budgets over 120 s. With shorter ones both deadlines are the
// same instant, and passes 14 and 15 are skipped along with the rest.
bool before_final(ExfatDeepScanState& state)
{
    return before(state, state.deadlines.final_deadline);
}

bool bitmap_before_main(ExfatDeepScanState& state)
{
    return state.bitmap && before_main(state);
}

bool subdirectories_worth_it(ExfatDeepScanState& state)
{
    return before_main(state) && has_subdirectory_room(state);
}

bool directories_known(ExfatDeepScanState& state)
{
    return before_main(state) && !state.dir.dir_paths.empty();
}

bool extended_with_bitmap(ExfatDeepScanState& state)
{
    return state.extended && bitmap_before_main(state);
}

// The item limit is asked last, after the extended flag, the bitmap and the clock.
bool traces_worth_it(ExfatDeepScanState& state)
{
    return extended_with_bitmap(state) && !ExfatItemLimit(trace_search_item_limit).exceeded(state);
}

// One pass of the table: its number, its entry test and its work. A pass whose test fails is skipped silently; a
// test that counts items makes room first.
struct DeepPass {
    // Only passed to the observer; it has no influence on the order.
    int number;
    bool (*may_start)(ExfatDeepScanState&);
    void (*run)(ExfatDeepScanState&);
};

// The array order is the running order. The bitmap row has to stay ahead of the rows that test for
// the bitmap, and the root and tree walks ahead of pass 6, which needs known directory paths.
constexpr DeepPass deep_passes[] = {
    { 1, always, load_bitmap },
    { 2, root_is_valid, walk_root_directory },
    { 3, always, rebuild_tree_with_scope },
    { 4, bitmap_before_main, search_free_clusters_after_tree },
    { 5, subdirectories_worth_it, scan_deleted_subdirectories },
    { 6, directories_known, run_first_residue_pass },
    { 7, before_main, scan_raw_volume_bytes },
    { 8, before_main, scan_raw_clusters },
    { 9, before_main, run_second_residue_pass },
    { 10, before_main, infer_lost_content },
    { 11, before_main, rebuild_lost_chains },
    { 12, extended_with_bitmap, crosscheck_free_space },
    { 13, traces_worth_it, search_free_space_traces },
    { 14, before_final, scan_known_directory_slack },
    { 15, before_final, expand_scope },
};

void select_final_items(ExfatDeepScanState& state)
{
    // Joins the directories with a known path and the folders among the items; the set removes
    // clusters found in both. It is complete before the selection starts to change the list.
    std::unordered_set<std::uint32_t> directory_clusters;
    for (const auto& [cluster, path] : state.dir.dir_paths)
        directory_clusters.insert(cluster);
    for (const ExfatFoundItem& item : state.items()) {
        if (item.is_dir)
            directory_clusters.insert(item.first_cluster);
    }
    select_final_exfat_items(state.items(),
        ExfatSelectionContext { item_test_context(state), state.volume, state.base_path, directory_clusters });
}

void run_passes(ExfatDeepScanState& state, const ExfatPassObserver& observer)
{
    for (const DeepPass& pass : deep_passes) {
        if (!pass.may_start(state))
            continue;
        // Taken after the entry test, so time spent making room for items is not counted as the
        // pass's own.
        const ExfatTimePoint start = state.progress.now();
        pass.run(state);
        // An empty std::function throws when called, hence the test.
        if (observer)
            observer(pass.number, state.progress.now() - start, state.dir.found.items);
    }
    // Runs whatever was skipped and however late it is, so a scan that ran out of time still
    // returns a selected list.
    select_final_items(state);
    report_summary(state);
}

} // namespace

core::Result<std::vector<ExfatFoundItem>> scan_exfat_volume_deep(platform::RandomAccessReader& volume,
    std::string_view root_path, std::string_view scope, bool extended, std::chrono::nanoseconds budget,
    devices::ScanProgressSink& progress, const ExfatClock& clock, const ExfatPassObserver& observer)
{
    // The one step here that can fail the scan; its error is returned before any pass starts.
    const ExfatGeometry geometry = TRY(read_exfat_geometry(volume));
    progress.emit_scan_progress(0.8218,
        fmt::format("Volume geometry: sector {} bytes, cluster {} bytes, {} clusters, root directory cluster {}",
            geometry.sector_size, geometry.cluster_size, geometry.cluster_count, geometry.root_cluster));
    ExfatDeepProgress reporting { progress, clock };
    // The budget starts now, after the open and the geometry read, so a slow open does not shorten
    // the passes.
    const auto deadlines = ExfatDeepDeadlines::from_budget(reporting.now(), budget);
    ExfatDeepScanState state(volume, geometry, root_path, scope, extended, deadlines, reporting);
    run_passes(state, observer);
    // items() returns a reference, so without the move the whole list would be copied out of the
    // local state.
    return std::move(state.items());
}

core::Result<std::vector<ExfatFoundItem>> exfat_deep_scan_driver(std::string_view device_path,
    std::string_view root_path, std::string_view scope, bool extended, std::chrono::nanoseconds budget,
    devices::ScanProgressSink& progress, const ExfatDeepScanEnvironment& environment)
{
    progress.emit_scan_progress(0.8206, fmt::format("Direct scanning volume {} ...", device_path));
    // Held in a local because the reader borrowed from it has to last until the scan returns.
    const ipc::OpenedVolume volume = TRY(environment.opener.open(device_path));
    return scan_exfat_volume_deep(
        volume.reader(), root_path, scope, extended, budget, progress, environment.clock, environment.observer);
}

core::Result<std::vector<ExfatFoundItem>> deep_scan_exfat_volume(char drive_letter, std::string_view scope,
    bool extended, std::chrono::nanoseconds budget, devices::ScanProgressSink& progress,
    const ExfatDeepScanEnvironment& environment)
{
    const char letter = core::ascii_upper(drive_letter);
    // The cast drops fractions of a second: 89.9 s counts as 89 and does not reach the limit of
    // 90, while exactly 90 s does.
    const bool long_budget = std::chrono::duration_cast<std::chrono::seconds>(budget) >= exfat_extended_budget;
    // A long budget can only switch the extended passes on; it does not override a caller who
    // asked for them with a short one. Letter d gives the root path "D:\".
    return exfat_deep_scan_driver(platform::volume_device_path_of(letter), fmt::format("{}:\\", letter), scope,
        extended || long_budget, budget, progress, environment);
}

} // namespace quillmar::exfat
