// The FAT deleted-file scan, orphan phase included, over a virtual disk, then the export of what it found.
#include <algorithm>

#include "fat/fat_export.h"
#include "fat/fat_scan.h"
#include "support/fuzz_support.h"
#include "support/virtual_disk.h"

using namespace quillmar;

namespace {

constexpr std::size_t exported_items = 8;
constexpr std::uint64_t exported_bytes = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto disk = fuzz::VirtualDisk::from_input(fuzz::input_bytes(data, size));
    fat::FatScanOptions options;
    options.orphan_scan = true;
    // A clock that never moves: the scan ends by its own limits, never by the time an input happens to take.
    options.clock = [] { return std::chrono::steady_clock::time_point {}; };
    fuzz::NullProgress progress;
    const auto items = fat::scan_fat_volume(disk, fat::FatScanRun { "E:\\", std::nullopt, {} }, options, progress);
    if (!items)
        return 0;
    for (std::size_t i = 0; i < std::min(items->size(), exported_items); ++i) {
        const fat::FatFoundItem& item = (*items)[i];
        fuzz::CountingSink sink;
        (void)fat::export_fat32_from_volume(disk, item.first_cluster, std::min(item.size, exported_bytes), sink);
    }
    return 0;
}
