// Run lists (mapping pairs) of non-resident attributes: where a stream's clusters lie on the volume.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_reader.h"

namespace quillmar::ntfs {

/// One extent of a stream: length_clusters clusters starting at stream cluster vcn. lcn is the volume cluster of
/// the first one, or -1 for a sparse run (no clusters on disk, reads as zeros).
struct DataRun {
    std::uint64_t vcn { 0 };
    std::int64_t lcn { 0 };
    std::uint64_t length_clusters { 0 };

    bool is_sparse() const { return lcn < 0; }
    friend bool operator==(const DataRun&, const DataRun&) = default;
};

/// The decoded runs of one stream and the stream's data size in bytes (as the attribute records it).
struct DataRunList {
    std::uint64_t data_size { 0 };
    std::vector<DataRun> runs;
};

/// Decodes mapping pairs. The list ends at a zero header byte, at a pair that does not fit in the bytes, at a
/// length or offset field wider than 8 bytes, and where the running VCN or LCN would overflow or the LCN would
/// go below 0. Runs of length 0 move the LCN but are not listed; a length with its top bit set is not listed.
[[nodiscard]] std::vector<DataRun> decode_mapping_pairs(core::Bytes pairs);

/// The first stream cluster after the last run (0 for no runs): how many clusters the runs describe.
[[nodiscard]] std::uint64_t run_list_end_vcn(const std::vector<DataRun>& runs);

} // namespace quillmar::ntfs
