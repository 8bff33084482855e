// Folder and volume deleted scans.
#include "ntfs/deleted_scans.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "foundation/log.h"
#include "ntfs/candidate_filter.h"
#include "ntfs/directory_scope.h"
#include "ntfs/parent_map_paths.h"
#include "ntfs/path_order.h"
#include "ntfs/phase_driver.h"
#include "ntfs/scope_path.h"
#include "ntfs/usn_pass.h"
#include "platform/device_paths.h"

namespace quillmar::ntfs {

namespace {

// Runs one deleted-file scan, of a folder or of a whole volume, and returns its result as a single
// message. Both scans open the volume once, settle which directories are in scope, and keep the
// change-journal entries that pass the scope's test. If budget is left, they run the $MFT phases
// with the journal's hints and append what those find. A thorough scan then places orphans in the
// lost folder and filters once more before the final sort. Early failures end the scan with a
// text, while a failure of the $MFT phases only fills the note. The thread functions at the end
// send the message and close the channel.
constexpr std::string_view log_target = "quillmar::ntfs::deleted_scans";
using Clock = std::chrono::steady_clock;

// The reason takes the slot where a finished scan puts its journal outcome, with no entries and no
// note, so a stopped scan and a finished one yield the same message type.
FolderScanOutput early_stop(std::string text)
{
    return FolderScanOutput { {}, std::move(text), std::nullopt };
}

// Never negative: 10 s of budget with 4 s spent leaves 6 s, and with 12 s spent leaves 0. Callers
// read the clock once to check the budget and again to compute the rest, so the budget can run out
// between the two readings.
std::chrono::nanoseconds remaining_of(std::chrono::nanoseconds budget, Clock::duration elapsed)
{
    const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    return spent >= budget ? std::chrono::nanoseconds::zero() : budget - spent;
}

// The $MFT stage's entries follow the change journal's, each record number and path once among them: the two
// stages' keys have different forms and never equal each other.
void append_mft_items(std::vector<DeletedEntry>& accepted, std::vector<DeletedEntry> items)
{
    // Only the new items are compared with each other; the entries already in accepted went
    // through append_if_new.
    keep_first_of_each_record_path(items, default_worker_count());
    if (accepted.empty()) {
        accepted = std::move(items);
        return;
    }
    accepted.reserve(accepted.size() + items.size());
    std::move(items.begin(), items.end(), std::back_inserter(accepted));
}

// The final filter of a thorough scan: keeps the accepted entries that pass test. Every entry passed that very test
// against the same scope when it was accepted, unless the scope took its candidates by another one; so when
// tested_on_acceptance is set only the entries whose path the lost-folder placement changed are tested again.
// Returns how many were removed.
template <typename Test>
std::size_t keep_passing(
    std::vector<DeletedEntry>& accepted, const std::vector<std::size_t>& placed, bool tested_on_acceptance, Test&& test)
{
    std::size_t const before = accepted.size();
    if (!tested_on_acceptance) {
        std::erase_if(accepted, [&](const DeletedEntry& entry) { return !test(entry); });
        return before - accepted.size();
    }
    // Failures are marked first and removed afterwards, because placed holds positions in accepted
    // that an early removal would shift. Entries not in placed keep false and stay untested.
    std::vector<bool> failed(accepted.size(), false);
    bool any_failed = false;
    for (std::size_t position : placed) {
        failed[position] = !test(accepted[position]);
        any_failed = any_failed || failed[position];
    }
    if (!any_failed)
        return 0;
    // Closes the gaps in one pass and keeps the order. With five entries and position 3 failed,
    // entry 4 moves to slot 3, the size becomes 4 and 1 is returned.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        if (failed[i])
            continue;
        // Before the first gap both positions are equal, and moving an entry onto itself could
        // lose its contents.
        if (kept != i)
            accepted[kept] = std::move(accepted[i]);
        ++kept;
    }
    accepted.resize(kept);
    return before - kept;
}

// An exception that left a thread's function would terminate the process, so both handlers turn it
// into a log entry. In that case no result message is sent, but the channel is closed just as
// after a success.
template <typename Scan> void run_scan_thread(Scan&& scan, NtfsScanSender& sender)
{
    try {
        NtfsScanMessage message = scan();
        (void)sender.send(std::move(message));
    } catch (const std::exception& error) {
        foundation::log_error(log_target, "NTFS scan thread failed: {}", error.what());
    } catch (...) {
        foundation::log_error(log_target, "NTFS scan thread failed with an unknown exception");
    }
    sender.close();
}

} // namespace

// A thorough scan gets 420 s whatever the budget. Otherwise the budget is held between 8 s and 20
// s: 5 s gives 8 s, 12 s stays 12 s, 60 s gives 20 s. The index may thus be granted more than the
// whole budget, and the $MFT phases are skipped if it uses that up.
std::chrono::nanoseconds volume_index_budget(std::chrono::nanoseconds budget, bool thorough)
{
    if (thorough)
        return std::chrono::seconds(420);
    return std::clamp<std::chrono::nanoseconds>(budget, std::chrono::seconds(8), std::chrono::seconds(20));
}

NtfsScanMessage scan_folder_deleted(const std::string& path, std::chrono::nanoseconds budget, bool thorough,
    NtfsScanSender& sender, const NtfsScanEnvironment& environment)
{
    const auto letter = platform::drive_letter_of_path(path);
    if (!letter)
        return early_stop("Cannot identify drive letter");
    // The clock starts before the volume is opened, so opening, scope building and the journal
    // query all count against the budget.
    Clock::time_point const start = environment.now();
    send_scan_progress_text(sender, "Locating directory...");
    // The one open of this scan: the scope, the phases, their workers and the live view all read through it.
    const auto volume = environment.open_volume(*letter);
    if (!volume)
        return early_stop(fmt::format("Cannot locate directory: {}", volume.error().message));
    const auto id = query_folder_file_id(environment, *volume, path);
    if (!id)
        return early_stop(fmt::format("Cannot locate directory: {}", id.error().message));

    send_scan_progress_text(sender, "Building directory tree FRN scope...");
    // A failure here does not end the scan. With scope left empty, the journal pass gets the
    // folder's own record number as its only scope entry, its results are judged by path, and the
    // $MFT stage tries to build the map again.
    auto built_scope = build_dir_frn_map(path, *volume, environment);
    std::optional<DirectoryScope> scope;
    if (built_scope)
        scope = std::move(*built_scope);
    if (scope)
        send_scan_progress_text(sender,
            fmt::format("Directory FRN={}, scope {} folders, querying USN...", id->frn, scope->dir_frns.size()));
    else
        send_scan_progress_text(
            sender, fmt::format("Directory FRN={} ref={:#x}, querying USN...", id->frn, id->file_ref));

    FrnSet scope_frns;
    if (scope)
        scope_frns = scope->dir_frns.lookup();
    else
        scope_frns.insert(id->frn);
    AcceptedCandidates usn_accepted;
    UsnOutcome outcome = query_usn_deletions(*volume,
        UsnPassContext { path, id->file_ref, id->frn, &scope_frns, scope ? &scope->dir_map : nullptr, false },
        environment);
    for (DeletedEntry& entry : outcome.entries) {
        // With a scope, the entry's parent decides; without one, only its path can be compared
        // with the folder.
        if (scope ? parent_in_scope(*scope, entry) : path_is_under(entry.path, path))
            usn_accepted.append_if_new(std::move(entry));
    }
    std::vector<DeletedEntry> accepted = usn_accepted.take_items();
    const std::string outcome_text
        = environment.wording.usn_outcome ? environment.wording.usn_outcome(outcome) : usn_outcome_text(outcome);
    send_scan_progress_text(sender, outcome_text);

    // The phases below receive scope itself, so the final filter works on this copy, which keeps
    // the scope as it stood before they ran.
    const std::optional<DirectoryScope> scope_copy = scope;
    std::optional<std::string> note;
    // Once the budget is spent the $MFT stage is left out: the journal's entries are still
    // returned, and the note stays empty.
    if (environment.now() - start < budget) {
        std::chrono::nanoseconds const remaining = remaining_of(budget, environment.now() - start);
        send_scan_progress_text(sender, "MFT phased scan (index \u2192 FRN proximity \u2192 USN \u2192 pagination)...");
        MftScanOptions options = mft_options_folder(thorough);
        if (environment.available_parallelism)
            options.workers = worker_count_for(environment.available_parallelism());
        // Both branches yield a phase result. The second also builds a scope, but only the result
        // is taken from the pair, so scope_copy stays empty and the final filter below does not
        // run. The hints are passed by address and stay valid because outcome lives until the scan
        // returns.
        core::Result<MftPhaseResult> phases = scope
            ? run_mft_phases(*scope, *volume, remaining, &outcome.hints, options, sender, environment)
            : build_dir_frn_map_then_scan(*volume, path, remaining, &outcome.hints, options, sender, environment)
                  .map([](auto&& built) { return std::move(built.second); });
        if (phases) {
            note = audit_line(phases->stats);
            append_mft_items(accepted, std::move(phases->items));
        } else {
            // The journal's entries survive this failure; it is reported only in the note.
            note = fmt::format("MFT failed: {}", phases.error().message);
        }
    }

    if (thorough && scope_copy) {
        // The returned positions refer to accepted in its present order, so nothing may be added,
        // removed or sorted until keep_passing has used them.
        const std::vector<std::size_t> placed
            = place_orphans_in_lost_folder(accepted, path, scope_copy->folder_frn, scope_copy->dir_map);
        // Strict scopes take the journal's and the phases' candidates by parent_in_scope.
        std::size_t const removed = keep_passing(accepted, placed, scope_copy->strict,
            [&](const DeletedEntry& entry) { return parent_in_scope(*scope_copy, entry); });
        if (removed > 0)
            send_scan_progress_text(sender,
                fmt::format("Filtered {} false positives across directories (parent FRN/path mismatch)", removed));
    }
    sort_by_path(accepted, default_worker_count());
    return FolderScanOutput { std::move(accepted), outcome_text, std::move(note) };
}

NtfsScanMessage scan_volume_deleted(const std::string& path, std::chrono::nanoseconds budget, bool thorough,
    NtfsScanSender& sender, const NtfsScanEnvironment& environment)
{
    const auto path_letter = platform::drive_letter_of_path(path);
    // For a path such as D:\data the root becomes D:\. A path without a drive letter is kept as it
    // is, and the next lookup then stops the scan.
    std::string const root = path_letter ? fmt::format("{}:\\", *path_letter) : std::string(path);
    const auto letter = platform::drive_letter_of_path(root);
    if (!letter)
        return early_stop("Cannot identify drive letter");
    Clock::time_point const start = environment.now();
    send_scan_progress_text(sender, "Opening volume (read-only)...");
    std::chrono::nanoseconds const index_budget = volume_index_budget(budget, thorough);

    // The one open of this scan: the index, the phases, their workers and the live view all read through it.
    auto opened = environment.open_device(*letter);
    if (!opened)
        return early_stop(fmt::format("Cannot open volume: {}", opened.error().message));
    const auto volume = read_ntfs_volume(std::move(*opened), *letter);
    if (!volume)
        return early_stop(fmt::format("Volume info failed: {}", volume.error().message));
    ScanChannelProgress progress = send_progress_closure(sender);
    DirectoryScope index
        = build_volume_dir_index(root, *volume, index_budget, thorough, thorough, thorough, progress, environment);

    send_scan_progress_text(sender,
        fmt::format("Volume directory FRN index completed ({} directories, {} deleted directories), querying USN...",
            index.dir_frns.size(), index.deleted_dirs.size()));
    // Taken before the phases receive index, so that the final filter tests against the
    // directories as they were indexed.
    const DirectoryScope index_copy = clone_directory_scope(index);
    const LivePathProbe path_exists = environment.path_probe(*volume);

    // The index's own values serve as the fallback. Both are replaced together when the root can
    // be queried, and a failed query does not stop this scan, unlike in the folder scan.
    std::uint64_t folder_ref = index.folder_file_id;
    std::uint64_t folder_frn = index.folder_frn;
    if (const auto id = query_folder_file_id(environment, *volume, root)) {
        folder_ref = id->file_ref;
        folder_frn = id->frn;
    }
    const FrnSet quick_scope = index.dir_frns.lookup();
    AcceptedCandidates usn_accepted;
    // A thorough scan passes no scope set to the journal pass and relies on the acceptance test
    // below to narrow the entries; a quick one passes the indexed directories.
    UsnOutcome outcome = query_usn_deletions(*volume,
        UsnPassContext { root, folder_ref, folder_frn, thorough ? nullptr : &quick_scope, &index.dir_map, thorough },
        environment);
    for (DeletedEntry& entry : outcome.entries) {
        // The index's strict flag selects the test, and the final filter has to know which one was
        // used.
        const bool keep
            = index.strict ? parent_in_scope(index, entry) : accept_deleted_candidate(index, entry, path_exists);
        if (keep)
            usn_accepted.append_if_new(std::move(entry));
    }
    std::vector<DeletedEntry> accepted = usn_accepted.take_items();
    send_scan_progress_text(sender, usn_outcome_text(outcome));

    std::optional<std::string> note;
    if (environment.now() - start < budget) {
        std::chrono::nanoseconds const remaining = remaining_of(budget, environment.now() - start);
        send_scan_progress_text(sender, "Volume MFT phased scan (read-only)...");
        const MftScanOptions options = thorough ? mft_options_thorough() : mft_options_quick();
        auto phases = run_mft_phases(index, *volume, remaining, &outcome.hints, options, sender, environment);
        if (phases) {
            note = audit_line(phases->stats);
            append_mft_items(accepted, std::move(phases->items));
        } else {
            note = fmt::format("MFT failed: {}", phases.error().message);
        }
    }

    if (thorough) {
        const std::vector<std::size_t> placed
            = place_orphans_in_lost_folder(accepted, root, index_copy.folder_frn, index_copy.dir_map);
        // Volume scopes take the journal's and the phases' candidates by accept_deleted_candidate.
        std::size_t const removed = keep_passing(accepted, placed, !index_copy.strict,
            [&](const DeletedEntry& entry) { return accept_deleted_candidate(index_copy, entry, path_exists); });
        if (removed > 0)
            send_scan_progress_text(
                sender, fmt::format("Filtered {} false positives across directories/without parent FRN", removed));
    }
    // Sorting comes last because it would invalidate the positions in placed.
    sort_by_path(accepted, default_worker_count());
    return FolderScanOutput { std::move(accepted), usn_outcome_text(outcome), std::move(note) };
}

// The parameters are taken by value so that the thread owns them. The lambda may refer to them
// because run_scan_thread calls it before this function returns.
void run_folder_scan_thread(NtfsScanSender sender, std::string path, std::chrono::nanoseconds budget, bool thorough,
    NtfsScanEnvironment environment)
{
    run_scan_thread([&] { return scan_folder_deleted(path, budget, thorough, sender, environment); }, sender);
}

void run_volume_scan_thread(NtfsScanSender sender, std::string path, std::chrono::nanoseconds budget, bool thorough,
    NtfsScanEnvironment environment)
{
    run_scan_thread([&] { return scan_volume_deleted(path, budget, thorough, sender, environment); }, sender);
}

} // namespace quillmar::ntfs
