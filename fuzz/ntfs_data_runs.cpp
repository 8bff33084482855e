// The run-list (mapping pairs) decoder.
#include <vector>

#include "ntfs/data_runs.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The decoder's result is ignored, so run_list_end_vcn also runs on whatever a failed decode
    // left here, even nothing.
    std::vector<ntfs::DataRun> runs;
    (void)ntfs::decode_mapping_pairs(core::ByteReader(fuzz::input_bytes(data, size)), runs);
    (void)ntfs::run_list_end_vcn(runs);
    return 0;
}
