// The run-list (mapping pairs) decoder.
#include "ntfs/data_runs.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto runs = ntfs::decode_mapping_pairs(fuzz::input_bytes(data, size));
    (void)ntfs::run_list_end_vcn(runs);
    return 0;
}
