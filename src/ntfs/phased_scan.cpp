// Options presets, the directory map rule, the channel progress sink and the audit line.
#include "ntfs/phased_scan.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace quillmar::ntfs {

// For example, 1 becomes 2, 6 stays 6 and 16 becomes 8. Zero is handled first, since the clamp
// would make it 2 instead of 4.
std::uint64_t worker_count_for(unsigned reported)
{
    if (reported == 0)
        return 4;
    return std::clamp<std::uint64_t>(reported, 2, 8);
}

std::uint64_t default_worker_count()
{
    return worker_count_for(std::thread::hardware_concurrency());
}

namespace {

// The base of every preset. Switches not set here keep their false default, so a preset names only
// what it adds or changes. No preset turns on local_band or expand.
MftScanOptions common_options()
{
    MftScanOptions options;
    options.max_expand_radius = 32768;
    options.band_below = 512;
    options.band_above = 4096;
    options.workers = default_worker_count();
    options.vicinity_radius = 1024;
    options.max_vicinity_dirs = 384;
    options.page_records = 4096;
    options.paged = true;
    options.logfile = true;
    options.delayed_retry = true;
    options.use_cache = true;
    return options;
}

} // namespace

// With paged_last left false, the driver runs the paged phase first.
MftScanOptions mft_options_quick()
{
    MftScanOptions options = common_options();
    options.volume_mode = true;
    options.dir_vicinity = true;
    return options;
}

// Compared with the quick preset, the base radius is halved from 1024 to 512 records, but up to
// 4096 directories are visited instead of 384.
MftScanOptions mft_options_thorough()
{
    MftScanOptions options = common_options();
    options.vicinity_radius = 512;
    options.max_vicinity_dirs = 4096;
    options.volume_mode = true;
    options.dir_vicinity = true;
    options.keep_orphans = true;
    options.noise_mode = true;
    options.whole_folder = true;
    options.volume_extra = true;
    options.paged_last = true;
    return options;
}

// volume_mode stays false, which selects the driver's folder order. The thorough variant keeps the
// base radius of 1024 and raises the directory limit from 384 to 512.
MftScanOptions mft_options_folder(bool thorough)
{
    MftScanOptions options = common_options();
    options.vicinity = true;
    if (thorough) {
        options.max_vicinity_dirs = 512;
        options.index_probe = true;
        options.dir_vicinity = true;
        options.keep_orphans = true;
        options.noise_mode = true;
        options.whole_folder = true;
    }
    return options;
}

// Merges what several records say about one directory. Only the parent is masked; frn is used as
// the key exactly as passed, so callers must pass it in the form they look it up by.
void update_dir_map(DirectoryMap& map, std::uint64_t frn, std::uint64_t parent, const std::string& name)
{
    std::uint64_t const masked_parent = frn_of(parent);
    auto found = map.find(frn);
    if (found == map.end()) {
        map.emplace(frn, DirectoryMapEntry { masked_parent, name });
        return;
    }
    DirectoryMapEntry& stored = found->second;
    // Lets a name without '~' win even when it is shorter: "Data" replaces "PROGRA~1".
    const bool stored_is_short = stored.name.find('~') != std::string::npos && name.find('~') == std::string::npos;
    if (stored.name.size() < name.size() || stored_is_short)
        stored.name = name;
    // Only a self-reference is repaired. If 40 is stored with parent 40, a new parent 12 replaces
    // it, and a later parent 77 changes nothing. The root, 5 with parent 5, stays as it is.
    if (frn != masked_parent && stored.parent_frn == frn)
        stored.parent_frn = masked_parent;
}

void ScanChannelProgress::emit_scan_progress(double, std::string_view message)
{
    send_scan_progress_text(m_sender, std::string(message));
}

void ScanChannelProgress::emit_scan_step(std::uint64_t done, std::uint64_t total, std::string_view message)
{
    (void)m_sender.send(NtfsProgress { std::string(message), done, total });
}

// The sink keeps a reference to sender, which must outlive it.
ScanChannelProgress send_progress_closure(NtfsScanSender& sender)
{
    return ScanChannelProgress(sender);
}

// The arguments fill the placeholders by position, so both lists must change together. cache_hits
// and expand_radius are not printed.
std::string audit_line(const MftPhaseStats& s)
{
    return fmt::format("MFT Audit: folder={} FRN={} $MFT\u2248{} index={} deleted-dir={} local-band={} expand={} "
                       "USN={} paged={} LogFile={} retry={} pending={} cache-read={} filtered-cross-dir={} "
                       "block{}/{} thread{} {}ms {}",
        s.folder, s.dir_count, s.mft_estimate, s.index, s.deleted_dir, s.local_band, s.expand, s.usn, s.paged,
        s.logfile, s.retry, s.pending, s.cache_reads, s.filtered, s.scan.done, s.scan.total, s.scan.workers,
        s.elapsed_ms, s.text);
}

} // namespace quillmar::ntfs
