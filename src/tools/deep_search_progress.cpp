// The deep-search progress hook. The curve eases in and out so the bar moves visibly early on and slows towards
// the end of the expected run without ever reaching its band's end.
#include "tools/deep_search_progress.h"

#include <algorithm>

#include "tools/carved_files.h"
#include "tools/carved_import.h"

namespace quillmar::tools {

namespace {

void periodic_import(DeepSearchProgress& context)
{
    const auto folders = context.results.folders();
    CarvedCollection collection = collect_carved_files_below(context.results.task_folder(), folders,
        context.drive_prefix ? std::optional<std::string_view>(*context.drive_prefix) : std::nullopt);
    const std::vector<CarvedFile> fresh
        = extend_deduplicated(std::move(collection.files), context.seen_paths, context.fingerprints);
    if (fresh.empty())
        return;
    // A listing holding the lock is never kept waiting: the records stay unseen and a later import takes them.
    (void)try_add_carved_files(context.store, context.task_id, fresh, context.seen_paths);
}

} // namespace

double deep_search_fraction(
    double elapsed_seconds, double expected_duration_seconds, double band_start, double band_width)
{
    // A run with no expected length is taken as one at its end.
    const double ratio = expected_duration_seconds > 0.0 ? elapsed_seconds / expected_duration_seconds : 1.0;
    const double t = std::clamp(ratio, 0.0, 0.99);
    const double eased = t < 0.5 ? 2.0 * t * t : 1.0 - (2.0 - 2.0 * t) * (2.0 - 2.0 * t) / 2.0;
    return (eased * 0.9 + 0.02) * band_width + band_start;
}

void report_deep_search_progress(DeepSearchProgress& context, std::chrono::nanoseconds elapsed)
{
    const double elapsed_seconds = std::chrono::duration<double>(elapsed).count();
    const double fraction = deep_search_fraction(
        elapsed_seconds, context.expected_duration_seconds, context.band_start, context.band_width);
    const std::string seconds
        = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(std::max(elapsed, elapsed.zero())).count());
    const std::size_t found = context.seen_paths.size();
    const std::string text = found > 0 ? devices::format_msg("deepSearchProgress", { seconds, std::to_string(found) })
                                       : devices::format_msg("deepSearchProgressNoFiles", { seconds });
    context.progress.emit_scan_progress(fraction, text);

    if (!context.import_enabled)
        return;
    const auto since_last = elapsed > context.last_import ? elapsed - context.last_import : elapsed.zero();
    if (since_last < context.import_interval)
        return;
    context.last_import = elapsed;
    periodic_import(context);
}

} // namespace quillmar::tools
