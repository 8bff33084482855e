// The one record the phases of one phased $MFT scan share: the $MFT, the scope, the options, the budget and the
// progress sink they read, and the candidates, sets, statistics and record cache they build up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/scan_progress.h"
#include "ipc/opened_volume.h"
#include "ntfs/candidate_keys.h"
#include "ntfs/deleted_entries.h"
#include "ntfs/mft_scan.h"
#include "ntfs/phased_scan.h"
#include "ntfs/record_access.h"
#include "ntfs/scan_wording.h"

namespace quillmar::ntfs {

/// One per run_mft_phases call; every phase takes it and nothing else.
struct PhaseContext {
    const MftReader& mft;
    /// The opened volume the paged phase's workers open their own handles on.
    const ipc::OpenedVolume& volume;
    char letter { 0 };
    ScanDeadline deadline;
    const RecordHints* hints { nullptr };
    const DirectoryScope& scope;
    const MftScanOptions& options;
    /// True when a path still exists on the live volume.
    const LivePathProbe& path_exists;
    /// Where the phases report their texts; the fraction is the share of the reporting phase done.
    devices::ScanProgressSink& progress;
    /// Written by the phases.
    MftPhaseStats& stats;
    /// Accepted candidates in acceptance order, each candidate key once.
    AcceptedCandidates accepted {};
    /// Record numbers of the accepted candidates; the paged phase skips them.
    FrnSet seen_frns {};
    /// Records read by the phases, each at most once (when the options say so).
    MftRecordCache cache {};
    /// How the delayed retry waits between its attempts; empty: the thread sleeps.
    std::function<void(std::chrono::nanoseconds)> sleep {};
    /// How the late stages announce themselves.
    ScanWording wording {};

    [[nodiscard]] bool time_left() const { return !deadline.passed(); }

    /// The record parser's inputs for this scope and options, with the given per-record choices.
    [[nodiscard]] RecordParseContext parse_context(std::optional<std::string> fallback_name, bool use_fallback,
        std::uint64_t fallback_parent, bool check_live_path) const
    {
        RecordParseContext context;
        context.volume_letter = letter;
        context.scope_path = scope.path;
        context.scope_frn = scope.folder_frn;
        context.scope_set = &scope.parent_match_frns;
        context.directories = &scope.dir_map;
        context.hints = hints;
        context.fallback_name = std::move(fallback_name);
        context.use_fallback = use_fallback;
        context.fallback_parent = fallback_parent;
        context.check_live_path = check_live_path;
        context.keep_orphans = options.keep_orphans;
        context.noise_mode = options.noise_mode;
        context.path_exists = &path_exists;
        return context;
    }
};

} // namespace quillmar::ntfs
