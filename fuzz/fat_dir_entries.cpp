// A buffer of FAT directory entries: decoded, then taken into a scan's state (items, queue and claimed clusters)
// on a small FAT16 volume whose FAT is the input itself.
#include "fat/fat_dir_entries.h"
#include "fat/fat_dir_decode.h"
#include "platform/random_access_reader.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const core::Bytes entries = fuzz::input_bytes(data, size);
    (void)fat::decode_fat_dir_entries(entries);

    fat::FatGeometry geometry;
    geometry.fat_type = fat::FatType::Fat16;
    geometry.bytes_per_sector = 512;
    geometry.sectors_per_cluster = 1;
    geometry.sectors_per_fat = 8;
    geometry.cluster_size = 512;
    geometry.cluster_count = 2048;
    geometry.data_offset = 4096;
    platform::MemoryReader volume(entries);
    fat::FatScanState state;
    for (const auto scope : { std::optional<std::string_view> {}, std::optional<std::string_view> { "E:\\A" } }) {
        const fat::FatDirContext context { geometry, volume, nullptr, scope, true };
        fat::parse_fat_dir_entries(entries, geometry.data_offset, "E:\\A", 1, context, state);
    }
    return 0;
}
