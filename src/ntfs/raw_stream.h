// Reads of non-resident streams through their run lists, below the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "ntfs/data_runs.h"
#include "ntfs/volume_data.h"
#include "platform/random_access_reader.h"

namespace quillmar::ntfs {

/// Where raw records and clusters are read: a volume handle (base_offset 0) or a whole disk with the
/// partition's first byte as base_offset. The handle belongs to whoever made the source.
struct RawMftSource {
    platform::RandomAccessReader* reader { nullptr };
    NtfsGeometry geometry;
    std::uint64_t base_offset { 0 };
};

/// Fills out with the bytes [start, start + out.size()) of a stream located by runs (clusters of bytes_per_cluster
/// bytes). Sparse runs and ranges no run covers read as zeros. Fails on any read failure, a short read at the end
/// of the device included (the error names the stream range and its disk offset), with Overflow when a run's disk
/// offset overflows, and with InvalidArgument without a reader or with a cluster size of 0; out is then
/// unspecified.
[[nodiscard]] core::Result<void> read_runs_into(const RawMftSource& source, std::uint64_t bytes_per_cluster,
    const std::vector<DataRun>& runs, std::uint64_t start, std::span<std::uint8_t> out);

/// As read_runs_into, into a new buffer of exactly length bytes. Length 0 reads nothing.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_runs_range(const RawMftSource& source,
    std::uint64_t bytes_per_cluster, const std::vector<DataRun>& runs, std::uint64_t start, std::uint64_t length);

/// The first min(data size, max_bytes) bytes of the record's non-resident $DATA stream, in stream order; holes and
/// parts no run covers read as zeros. The errors of decode_data_runs (NotFound without a non-resident $DATA) and of
/// read_runs_range.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_stream_prefix(
    const RawMftSource& source, core::Bytes record, std::uint64_t max_bytes);

/// The last min(data size, max_bytes) bytes of the record's non-resident $DATA stream, read from a volume handle;
/// none when the record has no runs, a read fails, or nothing could be read. Sparse runs add no bytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_stream_tail(
    std::uint64_t bytes_per_cluster, platform::RandomAccessReader& reader, core::Bytes record, std::uint64_t max_bytes);

} // namespace quillmar::ntfs
