// The NTFS boot sector decoder.
#include "ntfs/volume_data.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // geometry_of runs only on a volume the decoder accepted; a rejected sector ends the input
    // here.
    if (const auto volume = ntfs::decode_ntfs_boot_sector(fuzz::input_bytes(data, size)))
        (void)ntfs::geometry_of(*volume);
    return 0;
}
