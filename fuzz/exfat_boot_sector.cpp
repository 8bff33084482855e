// The exFAT boot region read: the input is the volume from its first byte.
#include "exfat/volume.h"
#include "platform/random_access_reader.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::MemoryReader volume(fuzz::input_bytes(data, size));
    const auto geometry = exfat::read_exfat_geometry(volume);
    if (!geometry)
        return 0;
    (void)exfat::read_exfat_fat_entry(*geometry, volume, geometry->root_cluster);
    (void)exfat::follow_exfat_chain(
        *geometry, volume, geometry->root_cluster, exfat::exfat_dir_cluster_limit(*geometry));
    return 0;
}
