// A buffer of exFAT directory bytes through the entry-set decoders at every position and through the buffer
// residue scans. The leading input byte holds the aligned scan's flags.
#include "exfat/dir_content.h"
#include "exfat/entry_decode.h"
#include "exfat/residues.h"
#include "support/fuzz_support.h"

using namespace quillmar;

namespace {

enum Option : std::uint8_t {
    exhaustive = 1,
    phased = 2,
    root_directory = 4,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::split_options(data, size);
    const core::Bytes buffer = input.rest;
    // Declared outside the loop, so the calls at rising positions share one object.
    exfat::ExfatZeroScan zeros;
    // The bound includes buffer.size(), so the decoders also meet a position with no bytes left,
    // and an empty buffer still gets one pass.
    for (std::size_t pos = 0; pos <= buffer.size(); ++pos) {
        (void)exfat::decode_exfat_entry_set(buffer, pos, zeros);
        (void)exfat::decode_residue_at(buffer, pos);
        if (const auto slot = exfat::exfat_slot_at(buffer, pos))
            (void)exfat::exfat_stream_qualifies(*slot);
    }
    (void)exfat::decode_deleted_entry_sets(buffer);
    (void)exfat::decode_after_zero_run(buffer);
    (void)exfat::decode_file_entry_set(buffer);
    (void)exfat::cluster_has_entry_residue(buffer);

    // Filled in by hand, with no boot sector read, so any input reaches the scans: 1024 clusters
    // of 4096 bytes make a 4 MiB heap.
    exfat::ExfatGeometry geometry;
    geometry.cluster_size = 4096;
    geometry.heap_base = 4096;
    geometry.cluster_count = 1024;
    geometry.root_cluster = 4;
    exfat::ExfatFoundItems found;
    const exfat::ExfatResidueTarget target { "E:\\Dir", std::nullopt, found };
    exfat::scan_buffer_entry_sets(buffer, target, geometry,
        exfat::ExfatBufferScanFlags { input.has(exhaustive), input.has(phased), input.has(root_directory) });
    exfat::scan_buffer_residues_bytewise(buffer, target);
    // The remainder is 0 to 31 and reuses the flag bits: options 37 sets exhaustive and
    // root_directory and passes 5 here.
    exfat::scan_utf16_name_residues(buffer, target, input.options % 32);
    exfat::scan_stream_residues(buffer, target);
    return 0;
}
