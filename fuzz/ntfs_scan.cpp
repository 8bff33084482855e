// The NTFS engine over a virtual disk: the boot sector and the $MFT's own record opened, the live view built from
// every record, then the paged $MFT scan of deleted entries below the root. The leading input byte holds the
// options of the scan's parse context.
#include <memory>

#include "ntfs/live_view.h"
#include "ntfs/mft_scan.h"
#include "ntfs/scan_environment.h"
#include "support/fuzz_support.h"
#include "support/virtual_disk.h"

using namespace quillmar;

namespace {

constexpr std::uint64_t root_frn = 5;
constexpr std::uint32_t piece_records = 256;

enum Option : std::uint8_t {
    include_live = 1,
    noise_mode = 2,
    keep_orphans = 4,
    check_live_path = 8,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::split_options(data, size);
    auto disk = std::make_unique<fuzz::VirtualDisk>(fuzz::VirtualDisk::from_input(input.rest));
    auto volume = ntfs::read_opened_volume(std::move(disk), "E:");
    if (!volume)
        return 0;
    const ntfs::MftReader& mft = *volume->mft;

    const auto view = ntfs::LiveVolumeView::build(mft, 'E');
    (void)view->list(root_frn);
    const ntfs::LivePathProbe path_exists = [&view](const std::string& path) { return view->exists(path); };

    const ntfs::FrnSet scope { root_frn };
    const ntfs::DirectoryMap directories { { root_frn, ntfs::DirectoryMapEntry { root_frn, "" } } };
    ntfs::MftScanArgs args;
    args.context.volume_letter = 'E';
    args.context.scope_path = "E:\\";
    args.context.scope_frn = root_frn;
    args.context.scope_set = &scope;
    args.context.directories = &directories;
    args.context.keep_orphans = input.has(keep_orphans);
    args.context.check_live_path = input.has(check_live_path);
    args.context.path_exists = &path_exists;
    args.piece_records = piece_records;
    // A clock that never moves: the scan ends by its own limits, never by the time an input happens to take.
    args.deadline
        = ntfs::ScanDeadline { {}, std::chrono::hours(1), [] { return std::chrono::steady_clock::time_point {}; } };
    args.include_live = input.has(include_live);
    args.noise_mode = input.has(noise_mode);
    ntfs::MftScanStats stats;
    fuzz::NullProgress progress;
    (void)ntfs::mft_page_scan(mft, args, stats, progress);
    return 0;
}
