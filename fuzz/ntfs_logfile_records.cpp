// $LogFile bytes through the recent-delete search: the record pages and the whole stream, with and without a map
// of pending records. The leading input byte holds the options.
#include "ntfs/logfile_records.h"
#include "support/fuzz_support.h"

using namespace quillmar;

namespace {

constexpr std::uint64_t folder_frn = 64;

enum Option : std::uint8_t {
    with_pending = 1,
    small_clusters = 2,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::split_options(data, size);
    const ntfs::FrnSet directories { folder_frn, folder_frn + 2 };
    const ntfs::PendingRecordMap pending { { 70, {} }, { 80, {} } };
    (void)ntfs::logfile_candidates(input.rest, input.has(small_clusters) ? 512 : 4096, 1024, directories,
        input.has(with_pending) ? &pending : nullptr);
    return 0;
}
