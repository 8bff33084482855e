// One file's data read from the raw volume in order and in pieces: its clusters one after another, along its FAT
// chain, or over the free clusters after a chain that deletion cleared. Only the format and the volume bound a read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "exfat/volume.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// The most bytes one read of the volume moves; a caller that streams a file moves its pieces in this size too.
constexpr std::uint64_t exfat_read_piece_bytes = 0x400000;

/// Where a file's data starts and how its clusters follow each other.
struct ExfatDataStart {
    std::uint32_t first_cluster { 0 };
    std::uint32_t offset { 0 }; ///< bytes of the first cluster before the data
    bool no_fat_chain { false };
};

/// The clusters of one file's data, in order, found one at a time. Contiguous (no_fat_chain): the first cluster and
/// those after it, to the heap's end. Chained: the FAT chain, which ends at a value that names no cluster of the heap,
/// at a self-link or before a cluster would repeat, so it never outgrows the heap. With a bitmap, a chain that
/// deletion cleared (the first cluster's FAT value is 0) goes on over the clusters after it that the bitmap calls free,
/// to the heap's end. Holds one bit per heap cluster the volume holds (the repeat check, chained walks only) and a
/// window of the FAT.
class ExfatFileClusters {
public:
    ExfatFileClusters(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t first_cluster,
        bool no_fat_chain, std::optional<core::Bytes> bitmap);

    /// The next cluster; none once they end (a contiguous walk that starts outside the heap has none). "cluster {}
    /// out of range" (OutOfRange) when a chained walk starts outside the heap; FAT read errors.
    [[nodiscard]] core::Result<std::optional<std::uint32_t>> next();

private:
    enum class Walk { Contiguous, Chain, FreeClusters };

    [[nodiscard]] core::Result<std::optional<std::uint32_t>> first();
    [[nodiscard]] core::Result<std::optional<std::uint32_t>> next_in_chain(std::uint32_t cluster);
    [[nodiscard]] std::optional<std::uint32_t> next_free_after(std::uint32_t cluster) const;
    [[nodiscard]] core::Result<std::uint32_t> fat_entry(std::uint32_t cluster);
    [[nodiscard]] bool seen_before(std::uint32_t cluster);

    const ExfatGeometry& m_geometry;
    platform::RandomAccessReader& m_volume;
    std::uint32_t m_first_cluster;
    std::optional<core::Bytes> m_bitmap;
    Walk m_walk;
    std::optional<std::uint32_t> m_current;
    bool m_ended { false };
    std::vector<bool> m_seen;
    std::vector<std::uint8_t> m_fat_window;
    std::uint64_t m_fat_window_offset { 0 };
};

/// Reads at most size_bytes of one file's data, the clusters of ExfatFileClusters in order, the first offset bytes
/// of the first cluster skipped. An offset of a whole cluster or more ends a contiguous read there (no data) and
/// skips the first cluster of a chained one. Runs of adjacent clusters are read at once, at most
/// exfat_read_piece_bytes at a time, and only the sectors that hold wanted bytes.
class ExfatFileReader {
public:
    ExfatFileReader(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, ExfatDataStart start,
        std::uint64_t size_bytes, std::optional<core::Bytes> bitmap);

    /// Replaces out with the next bytes of the data, at most max_bytes; out is empty once the data is read or its
    /// clusters end first. Errors: those of ExfatFileClusters::next and of the volume's reads.
    [[nodiscard]] core::Result<void> read(std::uint64_t max_bytes, std::vector<std::uint8_t>& out);

private:
    /// The run of adjacent clusters being read and how many of its bytes are used up.
    struct Run {
        std::uint32_t first_cluster { 0 };
        std::uint64_t clusters { 0 };
        std::uint64_t used_bytes { 0 };
    };

    [[nodiscard]] core::Result<bool> start_run(std::uint64_t wanted_bytes);
    [[nodiscard]] core::Result<void> append_from_run(std::uint64_t count, std::vector<std::uint8_t>& out);
    std::uint64_t run_bytes() const { return m_run.clusters * m_geometry.cluster_size; }

    const ExfatGeometry& m_geometry;
    platform::RandomAccessReader& m_volume;
    ExfatDataStart m_start;
    ExfatFileClusters m_clusters;
    std::uint64_t m_remaining_bytes;
    bool m_started { false };
    Run m_run;
    std::optional<std::uint32_t> m_pending;
};

} // namespace quillmar::exfat
