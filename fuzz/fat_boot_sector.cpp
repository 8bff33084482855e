// The FAT boot sector (BPB) decoder, with the volume size taken from the input's first eight bytes.
#include "fat/fat_geometry.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    std::uint64_t volume_size = 0;
    for (std::size_t i = 0; i < 8; ++i)
        volume_size |= std::uint64_t { data[i] } << (8 * i);
    const auto geometry = fat::decode_fat_bpb(fuzz::input_bytes(data + 8, size - 8), volume_size);
    if (!geometry)
        return 0;
    (void)geometry->root_region_bytes();
    (void)geometry->cluster_offset(geometry->root_cluster);
    return 0;
}
