// The clusters the live tree holds: the data of every live file and folder the directory walk met, kept as merged
// runs, and the one test every pass that makes items without a directory entry asks before it reads a cluster as
// lost data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "exfat/volume.h"

namespace quillmar::exfat {

/// Clusters first .. first + count - 1.
struct ExfatClusterRun {
    std::uint32_t first { 0 };
    std::uint64_t count { 0 };
};

/// A set of clusters kept as disjoint, merged runs: a live file of a million clusters costs one entry.
class ExfatClusterRuns {
public:
    /// Adds the run; a count of 0 adds nothing. Runs that touch or overlap merge.
    void add(ExfatClusterRun run);
    void add(std::span<const std::uint32_t> clusters);
    [[nodiscard]] bool holds(std::uint32_t cluster) const;
    /// Whether any cluster of the run is held.
    [[nodiscard]] bool holds_any(ExfatClusterRun run) const;
    [[nodiscard]] bool empty() const { return m_runs.empty(); }

private:
    std::map<std::uint64_t, std::uint64_t> m_runs; // first cluster -> one past the last
};

/// The data of a live entry stored without a FAT chain: the run from its first cluster over as many clusters as its
/// size fills, never past the heap's end, ending before the first cluster after the first that the bitmap marks
/// free (a length that runs on into free space is not the entry's). A count of 0 for an invalid first cluster.
[[nodiscard]] ExfatClusterRun exfat_contiguous_extent(const ExfatGeometry& geometry, std::optional<core::Bytes> bitmap,
    std::uint32_t first_cluster, std::uint64_t size_bytes);

/// The data of a live entry along its walked FAT chain: the chain cut to as many clusters as the size fills and
/// before the first cluster after the first that the bitmap marks free, as runs.
[[nodiscard]] std::vector<ExfatClusterRun> exfat_chain_extent(const ExfatGeometry& geometry,
    std::optional<core::Bytes> bitmap, std::span<const std::uint32_t> chain, std::uint64_t size_bytes);

/// Whether a cluster holds live data: the walk of the live tree met a file or folder there or, when that walk could
/// not see the whole tree (a blank root, a directory it could not read, its deadline), the bitmap marks it in use.
class ExfatLiveClusters {
public:
    /// allocation: the bitmap when it is to decide too, none when the walk saw the whole tree or there is no bitmap.
    ExfatLiveClusters(const ExfatClusterRuns& walked, std::optional<core::Bytes> allocation)
        : m_walked(walked)
        , m_allocation(allocation)
    {
    }

    [[nodiscard]] bool holds(std::uint32_t cluster) const;
    /// Whether any cluster of the run holds live data.
    [[nodiscard]] bool holds_any(ExfatClusterRun run) const;
    /// How many clusters of the list come before the first one that holds live data.
    [[nodiscard]] std::size_t count_before_live(std::span<const std::uint32_t> clusters) const;

private:
    const ExfatClusterRuns& m_walked;
    std::optional<core::Bytes> m_allocation;
};

} // namespace quillmar::exfat
