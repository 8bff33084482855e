// A Recycle Bin "$I" file through its decoder.
#include "ntfs/recycle_info.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)ntfs::decode_recycle_info(fuzz::input_bytes(data, size));
    return 0;
}
