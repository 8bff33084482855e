// The NTFS volume scan over a virtual disk: the boot sector and the $MFT's own record opened, the volume's directory
// index built, the change-journal pass, then the phased $MFT scan of the quick or the thorough preset (with the
// $LogFile pass and the delayed retry) on one thread. The leading input byte holds the options.
#include <memory>

#include "ntfs/directory_scope.h"
#include "ntfs/phase_driver.h"
#include "ntfs/scan_environment.h"
#include "ntfs/usn_pass.h"
#include "support/fuzz_support.h"
#include "support/virtual_disk.h"

using namespace quillmar;

namespace {

constexpr std::chrono::hours budget { 1 };

enum Option : std::uint8_t {
    thorough = 1,
    include_deleted_dirs = 2,
    relaxed_noise = 4,
};

ipc::OpenedVolume open_virtual_volume(core::Bytes input)
{
    platform::DeviceAddress address;
    address.device_text = "\\\\.\\E:";
    address.letter = 'E';
    address.root_name = "E:\\";
    return ipc::OpenedVolume(
        std::move(address), std::make_unique<fuzz::VirtualDisk>(fuzz::VirtualDisk::from_input(input)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::split_options(data, size);
    const auto volume = ntfs::read_ntfs_volume(open_virtual_volume(input.rest), 'E');
    if (!volume)
        return 0;
    ntfs::NtfsScanEnvironment environment;
    // A clock that never moves: the scan ends by its own limits, never by the time an input happens to take.
    environment.clock = [] { return std::chrono::steady_clock::time_point {}; };
    // The retry's pauses cost an input time and find nothing new on a disk that does not change.
    environment.sleep = [](std::chrono::nanoseconds) {};
    fuzz::NullProgress progress;
    const ntfs::DirectoryScope index = ntfs::build_volume_dir_index("E:\\", *volume, budget,
        input.has(include_deleted_dirs), false, input.has(relaxed_noise), progress, environment);

    const ntfs::UsnOutcome journal = ntfs::query_usn_deletions(
        *volume, ntfs::UsnPassContext { "E:\\", 5, 5, nullptr, &index.dir_map, input.has(thorough) }, environment);

    ntfs::MftScanOptions options = input.has(thorough) ? ntfs::mft_options_thorough() : ntfs::mft_options_quick();
    options.workers = 1;
    // Progress texts go to a receiver that is already gone.
    auto sender = core::make_channel<ntfs::NtfsScanMessage>(1).first;
    (void)ntfs::run_mft_phases(index, *volume, budget, &journal.hints, options, sender, environment);
    return 0;
}
