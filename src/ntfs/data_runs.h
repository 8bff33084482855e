// Run lists (mapping pairs) of non-resident attributes: where a stream's clusters lie on the volume.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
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

/// The decoded runs of one stream and the stream's sizes in bytes (as the attribute records them).
struct DataRunList {
    std::uint64_t data_size { 0 };
    std::vector<DataRun> runs;
    /// How much of the stream was ever written; absent when the attribute's header is too short to hold it.
    std::optional<std::uint64_t> initialized_size {};

    /// The bytes of the stream that hold its data: the initialized size, never more than the data size (all of it
    /// when the initialized size is absent). The file system reads the rest as zeros, whatever its clusters hold.
    std::uint64_t initialized_bytes() const
    {
        return initialized_size ? std::min(*initialized_size, data_size) : data_size;
    }
};

/// Decodes the mapping pairs that pairs holds and appends their runs to runs. pairs covers the bytes from the
/// attribute's mapping-pairs offset to the attribute's end; its base offset places them in the record, so messages
/// give record offsets. The list ends at a zero header byte or at the end of the bytes. Runs of length 0 move the
/// LCN but are not listed, nor is a length with its top bit set. A damaged pair ends the list with an error that
/// names its offset: Truncated for a pair that does not fit, Corrupt for a field wider than 8 bytes, Overflow where
/// the running VCN or LCN would overflow, OutOfRange where the LCN would go below 0. The runs before it stay in
/// runs, so a stream whose run list is damaged part-way is still read as far as it is known.
[[nodiscard]] core::Result<void> decode_mapping_pairs(core::ByteReader pairs, std::vector<DataRun>& runs);

/// The first stream cluster after the last run (0 for no runs): how many clusters the runs describe.
[[nodiscard]] std::uint64_t run_list_end_vcn(const std::vector<DataRun>& runs);

} // namespace quillmar::ntfs
